#include "app/end_of_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/copy_to_folder.h"
#include "app/growing_image.h"
#include "app/image_ledger.h"
#include "app/stamp_journal_reader.h"
#include "app/time_stamp_files.h"
#include "camera/temperature.h"
#include "core/calc_time_date.h"
#include "core/my_time_date.h"
#include "core/messages.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_handle.h"
#include "imagefiles/file_info.h"
#include "imagefiles/settings_to_header.h"
#include "platform/paths.h"

namespace {

bool FolderReady(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return !ec;
}

// The settings' line time of the image kinds that read lines at a line
// time, put back when the header and the settings file beside the image
// are written.
class TReadLineTime {
public:
    TReadLineTime(TSetting& s, const core::TimeDate& clock)
        : s_(s), secPerLine_(s.SecPerLine), speckle_(s.ReadOutTimeSpeckle)
    {
        TakeReadLineTime(s, StampSteps(clock));
        if (s.SecPerLine != secPerLine_)
            read_ = s.SecPerLine;
        else if (s.ReadOutTimeSpeckle != speckle_)
            read_ = s.ReadOutTimeSpeckle;
    }
    // The line time the lines came at where it is not the one asked for;
    // 0 when they came as asked.
    long double Read() const { return read_; }
    ~TReadLineTime() { Restore(); }
    TReadLineTime(const TReadLineTime&) = delete;
    TReadLineTime& operator=(const TReadLineTime&) = delete;
    void Restore()
    {
        s_.SecPerLine = secPerLine_;
        s_.ReadOutTimeSpeckle = speckle_;
    }

private:
    TSetting& s_;
    double secPerLine_;
    long double speckle_;
    long double read_ = 0;
};

void EndStepDone(const std::string& fileName)
{
    if (ImageEndStepDone) ImageEndStepDone(fileName);
}

} // namespace

std::function<void(const std::string&)> ImageEndStepDone;

void TEndOfImage::TakeJournal(TGrowingImage& growing)
{
    StampJournal = growing.Active() ? growing.JournalName() : std::string();
    GrowingFile = growing.Active() ? growing.GrowingName() : std::string();
    ReplacesFile = growing.ReplacesFile();
    JournalLock = growing.FinishForEnd();
}

std::vector<long double> StampSteps(const core::TimeDate& clock)
{
    const std::size_t count = std::min<std::size_t>(std::max(clock.StampCount, 0), clock.LineStamps.size());
    std::vector<long double> steps;
    if (count > 1) steps.reserve(count - 1);
    for (std::size_t i = 1; i < count; ++i) steps.push_back(clock.LineStamps[i] - clock.LineStamps[i - 1]);
    return steps;
}

long double StampedLineInterval(std::vector<long double> steps, int linesPerStamp)
{
    if (steps.size() < 2 || linesPerStamp < 1) return 0;
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle / linesPerStamp;
}

void TakeReadLineTime(TSetting& s, const std::vector<long double>& stampSteps)
{
    const int kind = s.KindOfImage;
    const bool scan = (kind == 1 && s.AsFastScan == 0) || kind == 10;
    // A speckle image's frames are read at the line time with pauses between
    // them: with three lines or more a frame, most steps are the line time.
    const bool speckle = kind == 6 && s.HeightSubArray >= 3;
    if (!scan && kind != 7 && !speckle) return;
    const int linesPerStamp = scan && s.ColorCCD && s.ColorImage ? 2 : 1;
    const long double read = StampedLineInterval(stampSteps, linesPerStamp);
    const long double asked = scan ? static_cast<long double>(s.SecPerLine) : s.ReadOutTimeSpeckle;
    if (!(read > 0) || std::fabs(read - asked) <= kLineTimeTolerance * asked) return;
    if (scan)
        s.SecPerLine = static_cast<double>(read);
    else
        s.ReadOutTimeSpeckle = read;
}

std::string SecondImageFolder(const TSetting& s, const std::string& nightFolder)
{
    const std::string base = platform::UserPath(s.PathTo);
    if (s.CreateNewDir == 0 || nightFolder.empty()) return base;
    const std::string daily = platform::IncludeTrailingSeparator(base) + nightFolder;
    return FolderReady(daily) ? daily : base;
}

double MeasuredCCDTemperature(TTemperatureClass* cooler)
{
    if (cooler == nullptr) return -999.0;
    const double degrees = cooler->GetCCDTemperature();
    return degrees == TTemperatureClass::kFailedTemperature ? -999.0 : degrees;
}

bool DateScanStart(TFileInfo& info, const TSetting& settings, const std::string& origin, int extra)
{
    long double jd = 0;
    int decimals = 0;
    if (!recovery::IsoToJulianDay(origin, jd, decimals))
        return false;
    jd += (settings.MinutesAheadUT * 60.0L - extra * settings.SecPerLine) / 86400.0L;
    core::CalcTimeDateRecord start;
    long double seconds = 0;
    core::TimeUtility::CalendarOfJulianDay(jd, start.year, start.month, start.day, start.hour, start.minute, seconds);
    // Cut to the hundredth; a hair below one (the day's binary fraction)
    // is that hundredth.
    const long double hundredths = std::min(std::floor(seconds * 100 + 1e-5L), 5999.0L);
    start.second = static_cast<int>(hundredths / 100);
    start.hundredths = static_cast<int>(hundredths) % 100;
    std::string date, time, timeObs;
    core::TCalcTimeDate::FormatDateTimeHundredths(start, date, timeObs);
    start.hundredths = 0;
    core::TCalcTimeDate::FormatDateTime(start, date, time);
    info.SetMinutesAheadUT(settings.MinutesAheadUT);
    info.SetTimeObs(timeObs);
    info.SetTime(time);
    info.SetDate(date);
    return true;
}

void EndOfImage(TEndOfImage& end, FileHandle& imageFile, const std::string& fileName)
{
    TSetting& s = end.Settings;
    core::TimeDate& clock = end.Clock;
    TFileInfo& info = end.FileInfo;
    const bool nullDevice = platform::IsNullDevice(fileName);
    // The header and the settings file beside the image give the line time
    // the lines were read at (and the exposure of it) where it is not the
    // one asked for: a machine or a camera slower than asked stretches
    // every line. The settings keep what was asked for.
    TReadLineTime readLineTime(s, clock);

    info.SetMinutesAheadUT(s.MinutesAheadUT);
    // TIME_OBS first: it sets Time as well, which then gets the clock's own text.
    info.SetTimeObs(clock.GetUpdatedTimeStringHundredths());
    info.SetTime(clock.GetUpdatedTimeString());
    info.SetDate(clock.GetUpdatedDateString());
    clock.SetDecimals(s.NrOfDigitsSec);

    // DATE-OBS has hundredths; the stamps' origin to the microsecond goes
    // into the header's comment and the image's .ini, so UT(line n) =
    // StampOrigin + stamp n holds to the microsecond.
    s.StampOrigin = s.KindOfImage == 1 ? clock.StampOriginIsoString() : std::string();
    if (s.KindOfImage == 1 && s.AsFastScan == 0) {
        // The start of the scan is the first stored line's: the extra lines
        // before the origin, at this image's line period.
        info.SetSecondsPerLine(s.SecPerLine);
        DateScanStart(info, s, s.StampOrigin, end.ExtraLines.value_or(s.BinnedDumpExtra));
    }
    // Where the image's times came from: the clock's record with its bound
    // grown to the image's end, so it holds for every line before it, and a
    // set grown past its limit is written as no sync.
    s.TimeSource = clock.SettingText();
    info.SetUser1(kHeaderUser1);

    if (end.Cooler != nullptr) {
        // A failed query is no reading: the header then carries no CCD-TEMP
        // (-999, the mark of an unknown number) rather than the failure value.
        s.CCDTempIs = MeasuredCCDTemperature(end.Cooler);
        if (end.CoolerStatus) end.CoolerStatus(end.Cooler->ConfirmedErrorText());
    }
    s.DateTimeStartImage = clock.GetUpdatedDateString() + "T" + clock.GetUpdatedTimeStringHundredths();
    s.DateTimeEndImage = clock.GetLastStampDateString() + "T" + clock.GetLastStampTimeString();
    // This image's note goes with the observer's into the header and the
    // settings file beside it, and no further.
    struct NoteBack {
        TSetting& settings;
        std::string kept;
        ~NoteBack() { settings.ANote = kept; }
    } noteBack{s, s.ANote};
    if (!end.ClockNote.empty()) s.ANote = s.ANote.empty() ? end.ClockNote : s.ANote + "; " + end.ClockNote;
    // A step of the counter the clock found during the image, with its line.
    const std::string& stepped = clock.CounterStepNote();
    if (!stepped.empty()) s.ANote = s.ANote.empty() ? stepped : s.ANote + "; " + stepped;
    CopyToFileInfo(s, info);

    // The header model reports its own write failures; the end goes on.
    const std::string growing = nullDevice ? std::string() : end.GrowingFile;
    if (info.IsFits()) {
        imageFile.Close();
        if (!nullDevice) info.WriteFileInfo(fileName, 1, growing);
    } else {
        info.WriteFileInfoToHandle(imageFile);
        // Closed on every path, also when the header could not be written.
        imageFile.Close();
    }
    info.SetFileName(fileName);
    EndStepDone(fileName);
    if (!end.StampJournal.empty()) MarkEndHeaderWritten(end.StampJournal);
    EndStepDone(fileName);
    if (!growing.empty()) {
        // Whole now (the header is the end's, the rows fill whole blocks):
        // the file takes its name, and only now does anyone find it there.
        if (!NameGrownImage(growing, fileName, end.ReplacesFile)) {
            const std::string why = std::strerror(errno != 0 ? errno : EIO);
            core::ShowMessage(" Can not name the image " + growing + " as " + fileName + ": " + why + " ");
            ImageLedger().Failed(fileName, "it stays as " + growing + ", it could not take its name: " + why);
        }
        EndStepDone(fileName);
    }

    ImageFolder = platform::ExtractFilePath(fileName);
    TimeStampFileName = ImageFolder + info.GetFileNameWithoutExt() + kRawStampExtension;

    if (!nullDevice && s.SaveAlwaysIniFile != 0) {
        s.FrequencyCPU_Current = clock.GetFrequencyCPU();
        s.SaveImageIniFile(fileName);
        EndStepDone(fileName);
    }
    readLineTime.Restore();
    SetTimeStampFormTimeDate(&clock);
    end.TimeStamps.TimeDate2a = &clock;
    // Saved from a copy that names this image's clock: the window shares
    // the object and may show a file it loaded meanwhile.
    TTimeStampFiles stamps = end.TimeStamps;
    stamps.TimeDate2a = &clock;
    // The raw stamps' file gives the line time the header gives.
    stamps.LineIntervalRead = readLineTime.Read();
    bool stampsSaved = true;
    if (!nullDevice && s.SaveAlwaysTimeStampData != 0 && s.KindOfImage != 4) {
        stamps.AutoSave = 1;
        stampsSaved = stamps.Saverawdatatofile() == 0;
        EndStepDone(fileName);
    }
    // Named before its journals go: an end at once from here on finds it
    // named on stdout, before here its journals for the next start.
    ImageLedger().Ended(fileName, end.Stopped);
    if (!nullDevice && s.CopyFiles != 0) {
        // Made while the journals stand: an end cut before the copy leaves
        // it to the next start, which makes it or says why it cannot.
        const std::string folder = SecondImageFolder(s, clock.GetDateDirectoryName());
        if (CopyFileToFolder(folder, fileName) == 0) {
            core::ShowMessage(" Can not copy the image " + fileName + " to the second folder " + folder + " ");
            // The image is whole and keeps its line; the copy asked for is
            // not there, so the line that took it fails.
            ImageLedger().Failed(fileName, "its copy to the second folder " + folder + " was not made");
        } else if (!end.StampJournal.empty())
            MarkSecondFolderCopyMade(end.StampJournal);
        EndStepDone(fileName);
    }
    if (!end.StampJournal.empty()) {
        // The header is the end's own now (the record says so): a recovery
        // must not write the start's values over it. Stamps that could not
        // be written keep the record beside their journal, so the next start
        // knows this image ended and writes its side files then.
        if (stampsSaved) {
            // Said first, so a kill before the journals are gone leaves the
            // files as written here; the record goes last, as it says so.
            MarkEndStampFilesWritten(end.StampJournal);
            end.JournalLock.FilesWritten();
            EndStepDone(fileName);
            for (const std::string& file : {PairJournalOf(end.StampJournal), end.StampJournal,
                                            StartRecordOfJournal(end.StampJournal)})
                if (std::remove(file.c_str()) == 0) EndStepDone(fileName);
        } else {
            core::ShowMessage(" The time stamps of " + fileName + " stay in " + end.StampJournal + " ");
        }
    }
    if (end.RunScriptEvent) end.RunScriptEvent("EndImage");
}
