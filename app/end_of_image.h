#pragma once
// The end of every image: the header brought up to date from the settings
// and the program clock and written into the image file (the ST-x header
// at offset 0 of the open file, or the FITS header into its reserved
// blocks), the folder and time-stamp file name of the image recorded, the
// settings file and the time-stamp files written beside the image when so
// set, a backup copy in a second folder when so set, and the script event
// "EndImage".

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/growing_image.h"

class FileHandle;
class TSetting;
class TFileInfo;
class TTemperatureClass;
class TTimeStampFiles;
namespace core {
class TimeDate;
}

struct TEndOfImage {
    TEndOfImage(TSetting& settings, core::TimeDate& clock, TFileInfo& fileInfo, TTimeStampFiles& timeStamps)
        : Settings(settings), Clock(clock), FileInfo(fileInfo), TimeStamps(timeStamps) {}

    TSetting& Settings;
    core::TimeDate& Clock;
    TFileInfo& FileInfo;
    // The time-stamp data the stamp files are saved through.
    TTimeStampFiles& TimeStamps;
    // The cooler whose CCD temperature goes into the settings (none: the
    // settings keep the last one).
    TTemperatureClass* Cooler = nullptr;
    // The drift scan's extra lines (the chip's extra lines in read-out
    // lines); the settings' binned dump-extra lines when not given.
    std::optional<int> ExtraLines;
    // The cooler's status text for the main window's label.
    std::function<void(const std::string&)> CoolerStatus;
    // Raises a script event ("EndImage") when the event list enables it.
    std::function<void(const std::string&)> RunScriptEvent;
    // The stamp journal the read-out kept beside the image (none: ""). It
    // is removed once the time-stamp files are written (or none are
    // wanted); when they cannot be written it stays, and a message says
    // where the stamps are.
    std::string StampJournal;
    // The lock of that journal, held from the read-out's end until this end
    // is gone: no other program's start takes the image for a killed one
    // while its files are written (see TEndLock).
    TEndLock JournalLock;
    // The journal of `growing`, whose read-out has ended, taken for this
    // end: its name and its lock, and the file's growing name.
    void TakeJournal(TGrowingImage& growing);
    // The name the image's file grows under ("" none: the file stands under
    // its name already): the end writes its header there, then names it.
    std::string GrowingFile;
    // The user agreed to replace a file of the image's name.
    bool ReplacesFile = false;
    // A note the header's comment cards and the settings file beside the
    // image carry for this image only ("" none), after the observer's own.
    std::string ClockNote;
    // How far the image got when it is not whole ("stopped at 124 of 400
    // lines: why", as StoppedText says it); "" for a whole image. The
    // ledger of the session's images keeps it.
    std::string Stopped;
};

// The note of a scan whose program clock SNTP was to set before its first
// line and did not.
constexpr const char* kClockNotSetNote = "Clock not set by SNTP before the first line";

// Lines that came more than this part off the line time asked for give
// the time they came at in the header and the settings file beside the
// image (drift scan, partial TDI, fast scan).
constexpr long double kLineTimeTolerance = 0.02L;

// The steps from each stamp of the clock's store to the next.
std::vector<long double> StampSteps(const core::TimeDate& clock);

// The time from line to line the `steps` between successive stamps give
// (`linesPerStamp` lines between two stamps): their median, so a line held
// up a moment while the others kept their times does not count as a
// changed line time. 0 below two steps.
long double StampedLineInterval(std::vector<long double> steps, int linesPerStamp = 1);

// The line time an image's header and the settings file beside it give, in
// the settings they are written from: the one its lines were read at (the
// `stampSteps` between its stamps) where that is more than
// kLineTimeTolerance off the one asked for, a drift scan's and partial
// TDI's SecPerLine (a colour image stamps every second line), a fast scan's
// and a speckle image's ReadOutTimeSpeckle (frames of three lines or more);
// their exposure follows from it. Other kinds, and
// stamps too few to measure, keep the one asked for. The end of an image
// and the recovery of one whose end never came both give it so.
void TakeReadLineTime(TSetting& settings, const std::vector<long double>& stampSteps);

// The program's name and version in the header's User_1.
constexpr const char* kHeaderUser1 = "Tarvelo_2.33";

// The second folder of the copy (CopyFiles): PathTo, or its folder of the
// night `nightFolder` (the image folder's name, "yymmdd" + "a"/"p") when new
// folders are made (PathTo itself when that cannot be made, or no night
// folder is given).
std::string SecondImageFolder(const TSetting& settings, const std::string& nightFolder);

// Called with the image's file name after each step of an end that writes
// or removes a file of the image (a test stops the end there: another
// start must leave the image to it, an end at once must name it).
extern std::function<void(const std::string&)> ImageEndStepDone;

// The start of a drift scan proper, `extra` lines of `settings.SecPerLine`
// before the stamps' origin (`origin`, "YYYY-MM-DDThh:mm:ss.ssssss" UT), as
// the header's date, time and TIME-OBS in the scan's display time, each cut
// (never rounded) as every time text of the program: the one dating of a
// scan's start, for its end and for its recovery alike. False (nothing
// set) when the origin does not read.
bool DateScanStart(TFileInfo& info, const TSetting& settings, const std::string& origin, int extra);

// Ends the image in `fileName`, whose file is still open in `imageFile`
// (closed afterwards): its header written (into its growing file), the file
// takes its name, then its side files are written. A failed copy to the
// second folder is reported, as is a name the file could not take.
void EndOfImage(TEndOfImage& end, FileHandle& imageFile, const std::string& fileName);

// The CCD temperature `cooler` measures now, or -999 (the mark of an
// unknown number: the header then carries no CCD-TEMP) when there is no
// cooler or it did not answer. An image's start puts it into the settings
// its start record keeps, so a recovery after a kill writes only a
// reading, never the settings' default or another image's.
double MeasuredCCDTemperature(TTemperatureClass* cooler);
