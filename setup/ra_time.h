#pragma once
// The telescope's reference position for drift scans and what is computed
// from it, without windows: the date and time texts of the RA forms, the
// entries and files of the RA, Dec and time list, the two files exchanged
// with the planetarium program (slew.dat read, slew_out.dat written) and
// the right ascension the still-standing telescope points at now.
//
// Years follow the program's one two-digit rule (core::FullYearOfTwoDigits),
// so a form shows the year its computations use.

#include <optional>
#include <string>

class TFileInfo;

namespace setup {

struct DateParts {
    int year = 0;   // full year
    int month = 0;
    int day = 0;
};

struct TimeParts {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// ---- date and time texts (character positions fixed; digits only) ----

// "yyyy-mm-dd"; false when a field is not digits.
bool ParseIsoDate(const std::string& text, DateParts& date);
// "mm/dd/yy"; the year by the program's rule (a stored "100" is 2000).
bool ParseDateMDY(const std::string& text, DateParts& date);
// "hh:mm:ss" with an optional fraction of at most three digits read as
// milliseconds (".5" is 500, ".15" is 150, none is 0).
bool ParseTimeHMS(const std::string& text, TimeParts& time);
// "mm/dd/yy" with the year's last two digits (2000 gives "00").
std::string FormatDateMDY(const DateParts& date);
// "hh:mm:ss.mmm".
std::string FormatTimeHMS(const TimeParts& time);
// "yyyy-mm-dd" and "hh:mm:ss.mmm" as a list entry holds them.
std::string FormatIsoDate(const DateParts& date);

// ---- list entries ----

// A number text brought to 11 characters with at least three places before
// the point: "12" -> "012.0000000", "-5.8" -> "-05.8000000" (the sign stays
// in front, so the text reads back as the same number).
std::string NormalizeListNumber(const std::string& text);
// A list number as written by earlier versions, "0-5.8000000", in the
// readable form "-05.8000000"; any other text unchanged.
std::string RepairListNumber(const std::string& text);

struct RaTimeEntry {
    std::string declination;  // as written in the entry
    std::string rightAscension;
    std::string isoDate;      // yyyy-mm-dd
    std::string time;         // hh:mm:ss.mmm
    std::string minutesAheadUT;
    std::string comment;
};

// "005.8000000R123.4560000D2004-02-10T00:00:00.000M0/position 1" from the
// form's texts and picked date and time.
std::string BuildListEntry(const std::string& declinationText, const std::string& raText,
                           const DateParts& date, const TimeParts& time,
                           const std::string& minutesText, const std::string& comment);
// Splits at the first R, D, T, M and "/" (the comment may hold any of
// them); nothing when a marker is missing or out of order.
std::optional<RaTimeEntry> SplitListEntry(const std::string& line);

// ---- planetarium exchange ----

// The folder of the planetarium program as typed: "" when empty or when it
// names no folder here (such as a Windows default "c:\Guide7"), else the
// folder with a trailing separator.
std::string GuideFolder(const std::string& text);

// slew.dat: RA text at bytes 1..10, Dec text at 19..28, each ending at the
// first zero byte and trimmed of blanks and control characters. False when
// the file cannot be read.
bool ReadSlewFile(const std::string& path, std::string& raText, std::string& decText);
// The same on the file's bytes (only the first 29 count).
void ParseSlewBytes(const std::string& bytes, std::string& raText, std::string& decText);
// The texts written to slew_out.dat for the edit texts and their values.
std::string SlewRaText(const std::string& raText, long double ra);
std::string SlewDecText(const std::string& decText, long double dec, long double ra);
// The 18 bytes: 9 of the RA text, 9 of the Dec text (a short text is
// followed by zero bytes).
std::string SlewOutBytes(const std::string& raField, const std::string& decField);
// Writes the 18 bytes at the start of the file, keeping what follows them
// in an existing file; false when it cannot be opened or written.
bool WriteSlewOutFile(const std::string& path, const std::string& bytes);

// ---- right ascension now ----

struct RaReference {
    long double rightAscension = 1000.0L;  // RightAscensionBegin
    std::string date;                      // RADate, mm/dd/yy
    std::string time;                      // RATime
    long double minutesAheadUT = 0.0L;     // RAMinAheadUT
    long double declination = 0.0L;        // Declination
};

// The right ascension (J2000, degrees) the telescope that pointed at the
// reference points at the clock's date and time, read `clockMinutesAheadUT`
// ahead of UT. Uses the reference declination; 999.999 for an invalid
// header object.
long double ComputeRANow(TFileInfo& header, const RaReference& reference,
                         const std::string& nowTime, const std::string& nowDate,
                         long double clockMinutesAheadUT);

} // namespace setup
