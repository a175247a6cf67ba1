// The header keys: one typed getter and one setter per key, each writing
// the key's fixed text format, so every header has the same number texts.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/messages.h"
#include "core/number_format.h"
#include "imagefiles/file_info.h"

namespace {

// Values of 740 and more are markers (1000: not known), never angles.
constexpr double UnknownAngleLimit = 740;
// Read in place of an empty Declination or Right_ascension. It lies above UnknownAngleLimit, so
// NormaliseRightAscension passes it through and a stored marker survives reading and writing.
constexpr double UnknownAngle = 1000;

// Strips spaces only, not tabs or line ends. A text of nothing but spaces becomes empty, which the
// raw.empty() tests in the getters below rely on.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// Has no default value: text that TextToFloat rejects throws HeaderNumberError, and key serves
// only to name the culprit in the message. Getters whose key may be empty must test for that
// before calling.
double ParseNumber(const std::string& key, const std::string& text) {
    const auto value = core::TextToFloat(text);
    if (!value) throw HeaderNumberError("'" + text + "' is not a valid floating point value (" + key + ")");
    return static_cast<double>(*value);
}

// Wraps an angle into 0 up to but not including 360: -30 gives 330 and 725 gives 5. The negated
// comparison returns markers from 740 up, and also NaN, unchanged.
double NormaliseRightAscension(double ra) {
    if (!(ra < UnknownAngleLimit)) return ra;
    double r = std::fmod(ra, 360.0);
    if (r < 0) r += 360.0;
    if (r >= 360.0) r -= 360.0;  // a tiny negative rounds up to 360
    return r;
}

} // namespace

// ---- conversion helpers ----

int TFileInfo::IntKey(const char* key, int fallback, bool trimmed) const {
    // An invalid object gives -1, not the fallback; the fallback is for a valid header whose text
    // does not read as an integer.
    if (!IsValid()) return -1;
    const std::string raw = RawValue(key);
    return core::TextToIntDef(trimmed ? Trim(raw) : raw, fallback);
}

// Unlike IntKey there is no fallback, so unreadable text ends in the exception from ParseNumber.
// Only an invalid object gives -1.
double TFileInfo::NumberKey(const char* key, bool trimmed) const {
    if (!IsValid()) return -1;
    const std::string raw = RawValue(key);
    return ParseNumber(key, trimmed ? Trim(raw) : raw);
}

// On an invalid object the value is dropped without a message, here and in PutFixed, so callers
// get no sign that nothing was written.
void TFileInfo::PutInt(const char* key, int value) {
    if (!IsValid()) return;
    PutValue(key, core::FormatInt(value));
}

void TFileInfo::PutFixed(const char* key, long double value, int precision, int digits) {
    if (!IsValid()) return;
    PutValue(key, core::FormatFixed(value, precision, digits));
}

// ---- integers ----

void TFileInfo::SetFileVersion(int value) { PutInt("File_version", value); }
void TFileInfo::SetDataVersion(int value) { PutInt("Data_version", value); }
int TFileInfo::GetExposure() const { return IntKey("Exposure", 0, false); }
void TFileInfo::SetExposure(int value) { PutInt("Exposure", value); }
// The fallbacks differ from key to key, and a caller cannot tell a stored 99 from an unreadable
// text. Changing one changes what callers see for damaged headers.
int TFileInfo::GetBackground() const { return IntKey("Background", 99, true); }
void TFileInfo::SetBackground(int value) { PutInt("Background", value); }
int TFileInfo::GetRange() const { return IntKey("Range", 999, true); }
void TFileInfo::SetRange(int value) { PutInt("Range", value); }
int TFileInfo::GetHeight() const { return IntKey("Height", 0, true); }
void TFileInfo::SetHeight(int value) { PutInt("Height", value); }
int TFileInfo::GetWidth() const { return IntKey("Width", 0, true); }
void TFileInfo::SetWidth(int value) { PutInt("Width", value); }
void TFileInfo::SetExposureState(int value) { PutInt("Exposure_state", value); }
int TFileInfo::GetNumberExposures() const { return IntKey("Number_exposures", 999, true); }
void TFileInfo::SetNumberExposures(int value) { PutInt("Number_exposures", value); }
int TFileInfo::GetEachExposure() const { return IntKey("Each_exposure", 999, true); }
void TFileInfo::SetEachExposure(int value) { PutInt("Each_exposure", value); }
int TFileInfo::GetPedestal() const { return IntKey("Pedestal", 999, true); }
void TFileInfo::SetPedestal(int value) { PutInt("Pedestal", value); }
void TFileInfo::SetReadoutMode(int value) { PutInt("Readout_mode", value); }
int TFileInfo::GetTrackTime() const { return IntKey("Track_time", 99, true); }
void TFileInfo::SetTrackTime(int value) { PutInt("Track_time", value); }
int TFileInfo::GetSatLevel() const { return IntKey("Sat_level", 99999, true); }
void TFileInfo::SetSatLevel(int value) { PutInt("Sat_level", value); }

// The ramp and chip keys are written by the end-of-image step whatever the
// object's state; an invalid object reads 0.
int TFileInfo::GetCCDHeight() const {
    // Tests only the magic, not IsValid, and reads the text untrimmed. 509 stands in for text that
    // is no integer, while a wrong magic gives 0 rather than the -1 of IntKey.
    return HasValidMagic() ? core::TextToIntDef(RawValue("CCDHeight"), 509) : 0;
}
void TFileInfo::SetCCDHeight(int value) { PutValue("CCDHeight", core::FormatInt(value)); }
int TFileInfo::GetRampStart() const {
    return HasValidMagic() ? core::TextToIntDef(RawValue("RampStart"), 0) : 0;
}
void TFileInfo::SetRampStart(int value) { PutValue("RampStart", core::FormatInt(value)); }
int TFileInfo::GetRampEnd() const {
    return HasValidMagic() ? core::TextToIntDef(RawValue("RampEnd"), 0) : 0;
}
void TFileInfo::SetRampEnd(int value) { PutValue("RampEnd", core::FormatInt(value)); }

// ---- numbers ----

double TFileInfo::GetFocalLength() const { return NumberKey("Focal_length", false); }
// The header keeps the number as text, so a later read returns the value as rounded by this key's
// precision and digits, not the exact double passed in.
void TFileInfo::SetFocalLength(double value) { PutFixed("Focal_length", value, 14, 3); }
double TFileInfo::GetAperture() const { return NumberKey("Aperture", false); }
void TFileInfo::SetAperture(double value) { PutFixed("Aperture", value, 14, 4); }
double TFileInfo::GetResponseFactor() const { return NumberKey("Response_factor", true); }
void TFileInfo::SetResponseFactor(double value) { PutFixed("Response_factor", value, 14, 3); }
double TFileInfo::GetTemperature() const { return NumberKey("Temperature", true); }
void TFileInfo::SetTemperature(double value) { PutFixed("Temperature", value, 14, 2); }
double TFileInfo::GetXPixelSize() const { return NumberKey("X_pixel_size", true); }
void TFileInfo::SetXPixelSize(double value) { PutFixed("X_pixel_size", value, 6, 4); }
double TFileInfo::GetYPixelSize() const { return NumberKey("Y_pixel_size", true); }
void TFileInfo::SetYPixelSize(double value) { PutFixed("Y_pixel_size", value, 6, 4); }
double TFileInfo::GetEGain() const { return NumberKey("E_gain", true); }
void TFileInfo::SetEGain(double value) { PutFixed("E_gain", value, 6, 2); }

// An empty key reads as 0 instead of throwing. GetSecondsPerLine depends on this: 0 sends it on to
// the Note.
double TFileInfo::GetShiftime() const {
    if (!IsValid()) return -1;
    const std::string raw = Trim(RawValue("Shiftime"));
    return raw.empty() ? 0 : ParseNumber("Shiftime", raw);
}

void TFileInfo::SetShiftime(double value) {
    if (!IsValid()) return;
    // Headers of other programs have no Shiftime; they keep the line time
    // in the Note only.
    if (RawValue("Shiftime").empty()) return;
    PutValue("Shiftime", core::FormatFixed(value, 14, 14));
}

// Empty text gives the marker 1000, so callers must check for it before calculating. The value is
// returned as stored, without the wrapping that right ascension gets.
double TFileInfo::GetDeclination() const {
    if (!IsValid()) return -1;
    const std::string raw = Trim(RawValue("Declination"));
    return raw.empty() ? UnknownAngle : ParseNumber("Declination", raw);
}

void TFileInfo::SetDeclination(double value) { PutFixed("Declination", value, 10, 10); }

// Wraps on reading too, because the stored text need not have come from SetRightAscension. The -1
// of an invalid object is returned before the wrapping and so does not turn into 359.
double TFileInfo::GetRightAscension() const {
    if (!IsValid()) return -1;
    const std::string raw = Trim(RawValue("Right_ascension"));
    return raw.empty() ? UnknownAngle
                       : NormaliseRightAscension(ParseNumber("Right_ascension", raw));
}

// Wraps before formatting: -15 is stored as 345, while the marker 1000 is stored as 1000.
void TFileInfo::SetRightAscension(double value) {
    PutFixed("Right_ascension", NormaliseRightAscension(value), 10, 10);
}

// ---- texts ----

#define TEXT_KEY(Getter, Setter, Key)                                      \
    std::string TFileInfo::Getter() const {                                \
        return IsValid() ? RawValue(Key) : std::string("Error");           \
    }                                                                      \
    void TFileInfo::Setter(const std::string& value) {                     \
        if (IsValid()) PutValue(Key, value);                               \
    }

// Each line defines a getter and setter pair. An invalid object reads as the text "Error", which
// looks like any other value to the caller, and setting on it does nothing.
TEXT_KEY(GetNote, SetNote, "Note")
TEXT_KEY(GetHistory, SetHistory, "History")
TEXT_KEY(GetObserver, SetObserver, "Observer")
TEXT_KEY(GetUser1, SetUser1, "User_1")
TEXT_KEY(GetUser2, SetUser2, "User_2")
TEXT_KEY(GetUser3, SetUser3, "User_3")
TEXT_KEY(GetUser4, SetUser4, "User_4")
TEXT_KEY(GetFilter, SetFilter, "Filter")
TEXT_KEY(GetAnOtherNote, SetAnOtherNote, "An_other_note")
#undef TEXT_KEY

std::string TFileInfo::GetDate() const { return IsValid() ? RawValue("Date") : "Error"; }
std::string TFileInfo::GetTime() const { return IsValid() ? RawValue("Time") : "Error"; }

std::string TFileInfo::GetKindImg() const { return IsValid() ? RawValue("KindImg") : "Error"; }
void TFileInfo::SetKindImg(const std::string& value) { PutValue("KindImg", value); }

// Stores the date as given, then keeps the full year in User_4 in step with it. The year is taken
// by position from the trimmed text: "07/04/2003" yields "2003" and "07/04/03" yields "03", both
// of which become Y2KYear=2003.
void TFileInfo::SetDate(const std::string& value) {
    if (!IsValid()) return;
    PutValue("Date", value);
    // User_4 is rewritten only if it already carries the year mark; otherwise it may hold the
    // user's own text, which must stay. When rewritten, its whole content is replaced.
    if (RawValue("User_4").find("Y2KYear=") == std::string::npos) return;
    const std::string date = Trim(value);
    if (date.size() < 8) core::ShowMessage(" Error reading Date ");
    std::string yearText;
    if (date.size() > 8)
        yearText = date.substr(6);
    else if (date.size() > 6)
        yearText = date.substr(6, 2);
    PutValue("User_4", "Y2KYear=" + core::FormatInt(core::FullYearOfDateText(yearText)));
}

// Has a side effect: with a MinutesAheadUT other than 0, the whole of User_2 is replaced by that
// offset.
void TFileInfo::SetTime(const std::string& value) {
    if (!IsValid()) return;
    PutValue("Time", value);
    if (MinutesAheadUT != 0)
        PutValue("User_2", "MinutesAheadUT=" + core::FormatFixed(MinutesAheadUT, 12, 4));
}

// Without a TIME_OBS the plain Time is given zero hundredths, so "12:34:56" is returned as
// "12:34:56.00" and callers get one form from either key.
std::string TFileInfo::GetTimeObs() const {
    if (!IsValid()) return "Error";
    const std::string obs = RawValue("TIME_OBS");
    return obs.empty() ? RawValue("Time") + ".00" : obs;
}

// Keeps the exact text in TIME_OBS and derives Time from it, rounded to whole seconds. Time is
// therefore overwritten on every call.
void TFileInfo::SetTimeObs(const std::string& value) {
    if (!IsValid()) return;
    PutValue("TIME_OBS", value);
    core::CalcTimeDateRecord parsed;
    Calc.ParseDateTimeHundredths(parsed, RawValue("Date"), value);
    // Rounding works on a copy, since the unrounded record is needed again if the carry runs past
    // midnight.
    core::CalcTimeDateRecord rounded = parsed;
    // The carry climbs from second to minute to hour: 10:59:59 with 50 hundredths becomes
    // 11:00:00.
    if (rounded.hundredths >= 50) {
        rounded.hundredths = 0;
        if (++rounded.second >= 60) {
            rounded.second = 0;
            if (++rounded.minute >= 60) {
                rounded.minute = 0;
                ++rounded.hour;
            }
        }
    }
    rounded.hundredths = 0;
    // Time never moves to the next day: the date belongs to TIME_OBS.
    if (rounded.hour >= 24) {
        // 23:59:59 with 70 hundredths would round to hour 24; going back to the parsed record and
        // cutting the hundredths leaves 23:59:59.
        rounded = parsed;
        rounded.hundredths = 0;
    }
    std::string date, time;
    // FormatDateTime fills both texts, but only the time is used; the Date key stays as it was.
    core::TCalcTimeDate::FormatDateTime(rounded, date, time);
    // Written directly rather than through SetTime, so User_2 is not touched.
    PutValue("Time", time);
}

// ---- FITS-only keys ----

std::string TFileInfo::GetObject() const { return IsValid() ? FitsKeyValue("Object") : "Error"; }
void TFileInfo::SetObject(const std::string& value) { PutFitsKey("Object", value); }
std::string TFileInfo::GetTelescope() const {
    return IsValid() ? FitsKeyValue("Telescope") : "Error";
}
void TFileInfo::SetTelescope(const std::string& value) { PutFitsKey("Telescope", value); }
std::string TFileInfo::GetComment6() const {
    return IsValid() ? FitsKeyValue("Comment6") : "Error";
}
void TFileInfo::SetComment6(const std::string& value) { PutFitsKey("Comment6", value); }
std::string TFileInfo::GetDRIFTSCN() const {
    return IsValid() ? FitsKeyValue("DRIFTSCN") : "Error";
}
void TFileInfo::SetDRIFTSCN(const std::string& value) { PutFitsKey("DRIFTSCN", value); }

// 0 can mean no rotation, an empty key or a wrong magic. Text that is present but not a number
// still throws.
double TFileInfo::GetCROTA1() const {
    if (!HasValidMagic()) return 0;
    const std::string raw = Trim(FitsKeyValue("CROTA1"));
    return raw.empty() ? 0 : ParseNumber("CROTA1", raw);
}
void TFileInfo::SetCROTA1(long double value) {
    if (IsValid()) PutFitsKey("CROTA1", core::FormatFixed(value, 14, 12));
}
double TFileInfo::GetCROTA2() const {
    if (!HasValidMagic()) return 0;
    const std::string raw = Trim(FitsKeyValue("CROTA2"));
    return raw.empty() ? 0 : ParseNumber("CROTA2", raw);
}
void TFileInfo::SetCROTA2(long double value) {
    if (IsValid()) PutFitsKey("CROTA2", core::FormatFixed(value, 14, 12));
}

// ---- line time ----

double TFileInfo::GetSecondsPerLine() const {
    // A positive Shiftime wins. Otherwise the number is read from the Note, and if that has none
    // either, the result is the Shiftime that was not positive, usually 0.
    if (!IsValid()) return -1;
    const double shiftime = GetShiftime();
    if (shiftime > 0) return shiftime;
    const std::string note = RawValue("Note");
    const auto pos = note.find("Sekunden");
    // 18 is the length of "Sekunden je Reihe ", the prefix written by SetSecondsPerLine: from
    // "Sekunden je Reihe 0.25" the rest is "0.25". Changing that wording means changing this
    // offset. Everything after the prefix must be one number, or ParseNumber throws.
    if (pos != std::string::npos && pos + 18 < note.size()) {
        const std::string rest = Trim(note.substr(pos + 18));
        if (!rest.empty()) return ParseNumber("Note", rest);
    }
    return shiftime;
}

void TFileInfo::SetSecondsPerLine(double seconds) {
    // Replaces the whole Note, including any text the user had there. It is written in every case
    // because SetShiftime skips headers without a Shiftime, and the Note is then the only place
    // holding the line time.
    SetNote("Sekunden je Reihe " + core::FormatGeneral(seconds));
    SetShiftime(seconds);
}

// ---- dates of the FITS header ----

std::string SbigDateToFitsDate(const std::string& date) {
    // Reads fields by position, so "07/04/03" becomes "2003-07-04"; the separators are not looked
    // at. The position test keeps substr from throwing its own out_of_range on a short date, so
    // the caller meets HeaderNumberError instead.
    auto field = [&](std::size_t pos, std::size_t len) {
        const std::string text = pos < date.size() ? date.substr(pos, len) : std::string();
        const auto value = core::TextToInt(text);
        if (!value) throw HeaderNumberError("'" + text + "' is not a valid integer value (Date)");
        return *value;
    };
    const int month = field(0, 2);
    const int day = field(3, 2);
    // The year by the program's one rule: a stored "100" is 2000, two
    // digits below 60 are 20yy.
    field(6, std::string::npos);
    // The field call just before is made for its check alone and its number is dropped: a year
    // that is no integer throws there, before it reaches FullYearOfDateText.
    const int year = core::FullYearOfDateText(date.substr(6));
    auto two = [](int v) {
        std::string s = core::FormatInt(v);
        return s.size() < 2 ? "0" + s : s;
    };
    return core::FormatInt(year) + "-" + two(month) + "-" + two(day);
}

std::string FitsDateToSbigDate(const std::string& date) {
    // A slash marks a date already in the target form, which is returned unchanged and unchecked.
    if (date.find('/') != std::string::npos) return date;
    // Gives nullopt instead of throwing, unlike the helper in SbigDateToFitsDate, because here a
    // bad date is replaced by a default.
    auto field = [&](std::size_t pos, std::size_t len) -> std::optional<std::int32_t> {
        if (pos >= date.size()) return std::nullopt;
        return core::TextToInt(date.substr(pos, len));
    };
    // Positions follow "2003-07-04", giving "07/04/03". Text after the tenth character, such as a
    // time of day, is ignored.
    const auto month = field(5, 2), day = field(8, 2), year = field(0, 4);
    // These defaults are the 2000-01-01 named in the message and come out as "01/01/00". One
    // unreadable field is enough to drop all three.
    int m = 1, d = 1, y = 0;
    if (!month || !day || !year) {
        core::ShowMessage(" Can not find DATE-OBS, set it to 2000-01-01 ");
    } else {
        m = *month;
        d = *day;
        // 2000 is written "00": every reader takes two digits by position.
        y = *year >= 2000 ? *year - 2000 : *year - 1900;
    }
    // The leading zero keeps the fields at fixed positions, which SetDate and SbigDateToFitsDate
    // count on: year 2003 gives 3 and is written "03".
    auto pad = [](int v) {
        std::string s = core::FormatInt(v);
        return s.size() < 2 ? "0" + s : s;
    };
    return pad(m) + "/" + pad(d) + "/" + pad(y);
}
