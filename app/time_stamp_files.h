#pragma once
// The time-stamp files beside each image, written from and read into the
// stamp store of a program clock:
//   raw file (".tsf"): "Shiftime=", "NumberOfLines=", "KindOfImage=",
//     "IsFastScan=" lines, then one stamp per line (seconds since the run
//     start, 12 significant digits, 12 decimals);
//   ISO file (raw name + ".txt"): the moment of each stamp as ISO text;
//   second-stamp file (raw name + ".t2t"): the run's start date and time,
//     then first and second stamp of each line (only when second stamps
//     exist).
// Lines end CR LF. The decimal separator of all three files and the column
// separator of the .t2t file come from set\TimeStamp.ini.
//
// TTimeStampFiles holds what the time-stamp window knows of the current
// image (the clock it shows, the kind of image, the frame geometry of
// speckle images, the auto-save flag and the range of lines); the window
// (app/time_stamp_form.h) shows it, the end of an image saves through it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace core {
class TimeDate;
}

// The separators of set\TimeStamp.ini ([Items] DecimalSeparatorCharNr,
// ColumnSeparatorCharNr; 46 and 32 when missing).
struct TTimeStampSeparators {
    char Decimal = '.';
    char Column = ' ';
};
TTimeStampSeparators ReadTimeStampSeparators();

// A value fixed-point with `precision` significant digits and `digits`
// decimals (exponent form when the integer part is longer), written with the
// given decimal separator: 3600.123456789 with 12, 12 and '.' gives
// "3600.123456790000".
std::string FormatStampNumber(long double value, int precision, int digits, char decimalSeparator);

// Reads a number written with '.' or ',' as decimal separator.
bool ReadStampNumber(const std::string& text, long double& value);

// Rows of the time-stamp table. Values come already scaled to the display
// unit and are written fixed-point with 8 significant digits and 4 decimals
// with the table's decimal separator, padded with leading blanks to their
// column; a text at or over its width is not cut.
std::string TimeStampHeaderText(const std::string& columnSeparator);
std::string TimeStampLineText(int line, long double time, long double difference, long double errorToMean,
                              long double errorToWhole, const std::string& columnSeparator, char decimalSeparator = '.');
std::string TimeStampPairText(int frame, long double time, long double difference, const std::string& columnSeparator,
                              char decimalSeparator = '.');

// How the table is written: separators and display unit.
struct TTimeStampTableStyle {
    std::string ColumnSeparator = "\t";
    char DecimalSeparator = '.';
    int ScaleFactor = 1;
    std::string UnitText;
};

// The table of the stamps, by kind of image: the line table (drift scans,
// fast scans), the begin/end table (sub-array, sub-frame), the speckle
// table; other kinds give no lines.
struct TTimeStampTable {
    std::vector<std::string> Lines;
    // " No time stamp information saved " when the store is empty.
    std::string Message;
    // Line and speckle tables show the clock's line interval (TimePerLine).
    bool ShowsLineInterval = false;
    long double LineInterval = 0;
    // The line table's error column is the error relative to the mean.
    bool ErrorRelativeToMean = false;
};

class TTimeStampFiles {
public:
    // The clock whose store is shown and saved; not owned.
    core::TimeDate* TimeDate2a = nullptr;
    int KindOfImage = 0;
    int IsFastScan = 0;
    int ExtraLinesPerFrame = 0;
    int LinesPerFrame = 0;
    // 1: the next save takes the default name without a dialog and
    // overwrites without asking. Every save sets it back to 0.
    int AutoSave = 0;
    // The line time the image's lines came at where it is not the clock's
    // (the one asked for): the raw file's Shiftime then, as the image's
    // header and settings file give it. 0: the clock's.
    long double LineIntervalRead = 0;
    // Inclusive range of stamp indexes shown and saved.
    int FirstLine = 0;
    int LastLine = 2000000000;

    // The stamps in use: the stamp count; for sub-array images the clock's
    // line count, for sub-frame images the line count + 1 (it is the index
    // of the last stamp); at most the capacity.
    int StampsInUse() const;

    // The table of the stamps in the range FirstLine..LastLine.
    TTimeStampTable TimeStampTable(const TTimeStampTableStyle& style) const;

    // Saves the store: with AutoSave the default name (TimeStampFileName),
    // else the name chosen in the save dialog; an existing raw file is
    // moved to its backup name first. 0 saved, 1 cancelled or declined,
    // -1 failed (after a message).
    int Saverawdatatofile();
    // The same, to a given raw name, without dialog or question.
    int SaveRawData(const std::string& rawName, const TTimeStampSeparators& separators);

    // Loads a raw file chosen in the open dialog. 0 loaded, 1 cancelled,
    // -1 failed (after a message).
    int Loadrawdataformfile();
    // Loads a raw file: the values read (with '.' or ',' as separator) up
    // to NumberOfLines become the stamps; a line "<line> <stamp>" (a stamp
    // journal's record) puts its stamp on its line, "missing" keeps a line's
    // place without a stamp (NaN); a value that is not a number ends the
    // load with a message, keeping the values before it. Stamp count and
    // line count are what was read. 0 loaded, -1 failed.
    // The file is loaded into a clock of this object's own, which the
    // window shows and saves from then on: the clock an image stamps (the
    // program's, a running image's) is never written by a load, nor read
    // while the image stamps it (a load asked meanwhile is made once the
    // image has ended; 0 then).
    int LoadRawData(const std::string& name);

    // The message every command gives without a clock.
    static const char* const NoClockText;

    // The kind of image and fast-scan flag of the stamps shown: the loaded
    // file's while its clock is shown, else KindOfImage and IsFastScan (an
    // image's, set at its start and read at its end, which a load leaves
    // alone).
    int Kind() const;
    int FastScan() const;

private:
    // The last file loaded (shared by copies of this object).
    struct Loaded {
        std::shared_ptr<core::TimeDate> clock;
        int kind = 6;
        int fastScan = 0;
    };
    Loaded loaded_;
};

// The names of the stamp files: the raw file is the image's base name with
// kRawStampExtension, the ISO and second-stamp files add their suffix to
// the raw name, and each is written under its name + kStampTempSuffix
// before it is renamed into place.
constexpr const char* kRawStampExtension = ".tsf";
constexpr const char* kIsoStampSuffix = ".txt";
constexpr const char* kPairStampSuffix = ".t2t";
constexpr const char* kStampTempSuffix = ".tmp~";
// What stands in a time-stamp file for the stamp of a line whose stamp was
// lost (a damaged journal record): its place is kept, so every other line
// keeps its own stamp. Loaded as no number (NaN).
constexpr const char* kMissingStampText = "missing";
// Every name the stamp files of an image can leave behind, as suffixes of
// the image's base name (".tsf", ".tsf.tmp~", ".tsf.txt", ...).
std::vector<std::string> TimeStampFileSuffixes();

// The time-stamp data of the program (the window shows this object).
extern TTimeStampFiles TimeStampData;

// Makes the time-stamp window show and save the stamps of this clock.
void SetTimeStampFormTimeDate(core::TimeDate* clock);
