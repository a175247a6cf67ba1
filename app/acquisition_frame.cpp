#include "app/acquisition_frame.h"
#include "platform/file_door.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "app/image_file_names.h"
#include "app/image_ledger.h"
#include "app/silent_boxes.h"
#include "core/caller.h"
#include "core/whole_file.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/numbered_file_name.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/shared_ini_file.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/header_rewrite.h"
#include "imagefiles/sbig_fits_conversion.h"
#include "imagefiles/settings_to_header.h"
#include "imagefiles/world_coordinates.h"
#include "platform/notifier.h"
#include "platform/paths.h"

namespace {

// The readiness texts: what the box shows and what the error list gets.
const char* const kLineTooLong =
    " Number of Pixels for one line is too large, fatal error,                 maybe it is used a camera "
    "with >2500 pixels width, use binning, planetary mode  or contact me ";
const char* const kLineTooLongList =
    " Number of Pixels for one line is too large, fatal error,                     maybe it is used a camera "
    "with >2500 pixels width, use binning, planetary mode  or contact me ";
const char* const kDummyCamera =
    " CCD-Info is set to a dummy cam, \n this is only for              information,\n (check FOW "
    "...  in Settings or so ) \n               to take an exposure choose:  Camera, Establish Link \n      "
    "         and then: View, CCD-Info, Read CCD-Info again from the camera ";
const char* const kNoCamera =
    " No camera found, try to establish link first               if no link can be esteblished,    check "
    "cables, check Settings Computer , parallel prot ";

const char* const kSeriesOverwrite =
    " Auto Grab, will overwrite existing files, overwrite ? \n  You may press \"No\" and choose an other "
    "filename like \"image_b_\" ";

constexpr int kSpareCards = 8;
constexpr int kReadoutModesWithBinning[] = {3, 4, 5};

// A refusal: the box unless quiet; the error list gets `listText` (or, while
// quiet, the box text, so an unattended run still learns why).
int Refuse(const std::string& boxText, const std::string& listText)
{
    if (!core::Quiet()) platform::CurrentNotifier().Message(boxText, "Tarvelo", platform::DialogKind::Information);
    if (!listText.empty())
        core::AddInterpreterError(listText);
    else if (core::Quiet())
        core::AddInterpreterError(boxText);
    return 1;
}

// The whole path: in a fresh program folder not even images/ exists yet.
bool MakeFolder(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return !ec;
}

bool IsFolder(const std::string& folder)
{
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name)
{
    return platform::IncludeTrailingSeparator(folder) + name;
}

} // namespace

int CheckLineBounds(int start, int length, int columns)
{
    if (length >= kLineBufferPixels) return Refuse(kLineTooLong, kLineTooLongList);
    if (length < 1) {
        const std::string text = " Number of Pixels for one line is " + core::FormatInt(length) +
                                 ", it must be at least 1, check the planetary mode in Settings ";
        return Refuse(text, text);
    }
    if (start < 0) {
        const std::string text = " First pixel of the line is " + core::FormatInt(start) +
                                 ", it must not be below 0, check the planetary mode in Settings ";
        return Refuse(text, text);
    }
    if (columns > 0 && static_cast<long long>(start) + length > columns) {
        const std::string text = " First pixel + Number of Pixels for one line (" + core::FormatInt(start) + " + " +
                                 core::FormatInt(length) + ") is beyond the width of the readout mode (" +
                                 core::FormatInt(columns) + "), check the planetary mode in Settings ";
        return Refuse(text, text);
    }
    return 0;
}

int CheckReadyForImage(const TSetting& s, int dummyCamera, int cameraFound)
{
    if (CheckLineBounds(s.PlanetaryModePixelStart, s.PlanetaryModePixelLength, s.ReadoutColumns) != 0) return 1;
    if (!(s.SecPerLine > 0)) {
        const std::string text = " Seconds per line is " + core::FormatGeneral(s.SecPerLine) +
                                 ", it must be greater than 0, check Settings ";
        return Refuse(text, text);
    }
    // A line read-out (drift scan, its dark and flat lines, partial TDI)
    // reads NumberOfLinesToRead lines: none, or more than a scan can hold, is
    // no image.
    const bool lineReadout = s.KindOfImage == 1 || s.KindOfImage == 2 || s.KindOfImage == 3 ||
                             s.KindOfImage == 10;
    const TSettingKey* lines = FindSettingKey("NumberOfLinesToRead");
    if (lineReadout && (s.NumberOfLinesToRead < 1 || s.NumberOfLinesToRead > lines->maximum)) {
        const std::string text = " Number of lines to read is " + core::FormatInt(s.NumberOfLinesToRead) +
                                 ", it must be " + SettingRangeText(*lines) + ", check Settings ";
        return Refuse(text, text);
    }
    if ((s.KindOfImage == 5 || s.KindOfImage == 6 || s.KindOfImage == 11) && s.HeightSubArray < 1) {
        const std::string text = " Height of the sub array is " + core::FormatInt(s.HeightSubArray) +
                                 ", it must be at least 1, check Settings ";
        return Refuse(text, text);
    }
    // The fast focus cuts 20 pixels around each line's brightest one.
    if (s.KindOfImage == 9 && s.PlanetaryModePixelLength < 20) {
        const std::string text = " Number of Pixels for one line is " + core::FormatInt(s.PlanetaryModePixelLength) +
                                 ", fast focus needs at least 20, check the fast focus page in Settings ";
        return Refuse(text, text);
    }
    if (dummyCamera != 0) return Refuse(kDummyCamera, "");
    if (cameraFound != 0) return 0;
    return Refuse(kNoCamera, kNoCamera);
}

void SetReadoutParams(const TSetting& s, sbig::ReadoutLineParams& readout, sbig::EndReadoutParams& endReadout,
                      sbig::DumpLinesParams& dumpLines)
{
    std::uint16_t mode = s.ReadOutMode;
    if (std::find(std::begin(kReadoutModesWithBinning), std::end(kReadoutModesWithBinning), mode) !=
        std::end(kReadoutModesWithBinning))
        mode = static_cast<std::uint16_t>(mode + s.VerticalBinning * 256);
    readout.ccd = s.ImagingOrTrackingCCD;
    readout.readoutMode = mode;
    readout.pixelStart = static_cast<std::uint16_t>(s.PlanetaryModePixelStart);
    readout.pixelLength = static_cast<std::uint16_t>(s.PlanetaryModePixelLength);
    endReadout.ccd = s.ImagingOrTrackingCCD;
    dumpLines.ccd = s.ImagingOrTrackingCCD;
    dumpLines.readoutMode = mode;
}

int FitsHeaderSpaceFor(const TFileInfo& header, const TSetting& settings)
{
    int cards = 0;
    {
        TSilentBoxes silent;
        TFileInfo trial(header);
        trial.SetQuiet(1);
        CopyToFileInfo(settings, trial);
        trial.SetUser1("Tarvelo_2.33");
        TFitsFileInfo fits;
        TCxx cxx;
        SbigToFits(trial, fits, cxx);
        cards = fits.CardCount();
    }
    const int perBlock = TFitsFileInfo::CardsPerBlock;
    const int blocks = std::max(2, (cards + kSpareCards + perBlock - 1) / perBlock);
    return blocks * TFitsFileInfo::BlockBytes;
}

std::string HeaderSpaceBytes(bool fits, int fitsBytes, int lineLength)
{
    if (!fits) return std::string(TFileInfo::SbigHeaderBytes, '\0');
    const int block = TFitsFileInfo::BlockBytes;
    const int bytes = std::max(2 * block, (fitsBytes + block - 1) / block * block);
    std::string space(static_cast<std::size_t>(bytes), ' ');
    const std::pair<const char*, long long> cards[] = {
        {"BITPIX", 16}, {"NAXIS", 2}, {"NAXIS1", std::max(lineLength, 0)}, {"NAXIS2", 0}};
    space.replace(0, 30, "SIMPLE  =                    T");
    std::size_t at = TFitsFileInfo::CardBytes;
    for (const auto& [keyword, value] : cards) {
        char card[32];
        std::snprintf(card, sizeof card, "%-8s= %20lld", keyword, value);
        space.replace(at, 30, card);
        at += TFitsFileInfo::CardBytes;
    }
    space.replace(static_cast<std::size_t>(bytes - block), 3, "END");
    return space;
}

bool WriteLastFileName(const std::string& name)
{
    return KeepLastFileName(name);
}

// ---- TAcquisitionFrame ---------------------------------------------------------

TAcquisitionFrame::TAcquisitionFrame(TSetting& settings, core::TimeDate& clock, TFileInfo& fileInfo,
                                     TExtList& extList)
    : Settings(settings), Clock(clock), FileInfo(fileInfo), ExtList(extList)
{
    SaveDialog.FileName = "unnamed";
}

bool TAcquisitionFrame::NameInUse(const std::string& name, const std::string& ext) const
{
    if (FileExists(name) || ImageNameTaken(name + "." + ext)) return true;
    // A series is looked up by the names its members will get.
    return Settings.AutoGrabNumberOfImages > 1 && SeriesFileExists(name + "." + ext, Settings.AutoGrabNumberOfImages);
}

std::string TAcquisitionFrame::NextFreeName(std::string name, const std::string& ext) const
{
    const bool series = Settings.AutoGrabNumberOfImages > 1;
    for (int i = 0; i < 1000000 && NameInUse(name, ext); ++i)
        name = series ? AdvanceSeriesName(name) : IncrementFileName(name);
    return name;
}

int TAcquisitionFrame::ChooseName(int cameraType)
{
    // No folder chosen yet (a fresh program folder has no settings file
    // that would name one): the program's own image folder, never a folder
    // named after the marker in whatever the current directory is.
    std::string folder = FullImageFolder(Settings.InitialDir);
    if (Settings.CreateNewDir != 0) folder = Join(folder, Clock.GetDateDirectoryName());
    if (!folder.empty() && !IsFolder(folder) && !MakeFolder(folder)) core::ShowMessage(" Can not create directory: " + folder);
    SaveDialogInitialDir = folder;
    std::string name = "image000";
    if (Settings.AutoGrabNumberOfImages > 1) name += "_";

    if (Settings.AutoGrabNumberOfImages <= 1 || Settings.AutoGrabNumberOfImagesAreTaken == 0) {
        ReplaceAgreed = false;
        ExtList.SetFitsMode(Settings.UseFit);
        ExtList.SetExtension(ExtensionByCameraType(cameraType));
        ExtList.SetSaveDialog(&SaveDialog);
        const std::string ext = ExtList.GetExtension();
        if (!core::Quiet()) {
            name = NextFreeName(Join(folder, name), ext);
            platform::FileDialogRequest request;
            request.initialFolder = folder;
            request.filter = SaveDialog.Filter;
            request.fileName = name;
            request.defaultExtension = ext;
            const auto answer = platform::CurrentNotifier().SaveFile(request);
            if (!answer.ok) return 1;
            name = answer.fileName;
        } else {
            const std::string next = platform::UserPath(Settings.NextFileName);
            name = NextFreeName(Join(folder, next.empty() ? name : next), ext);
        }
        SaveDialog.FileName = name;
        SaveDialog.FileName = ExtList.GetFileNameWithExtension(SaveDialog);
    }

    if (Settings.AutoGrabNumberOfImages <= 1 && !core::Quiet()) {
        if (FileExists(SaveDialog.FileName)) {
            if (core::AskYesNoCancel(SaveDialog.FileName + " \n File exists, overwrite ?") != platform::IDYES)
                return 1;
            ReplaceAgreed = true;
        }
        core::ShowMessage(" Start Image \n FileName " + SaveDialog.FileName);
    }
    if (CheckSeriesOverwrite() != 0) return 1;
    return 0;
}

int TAcquisitionFrame::CheckSeriesOverwrite()
{
    const int count = Settings.AutoGrabNumberOfImages;
    // Later images of a series find the earlier ones: only the first asks.
    if (count <= 1 || Settings.AutoGrabNumberOfImagesAreTaken != 0) return 0;
    if (!SeriesFileExists(SaveDialog.FileName, count)) return 0;
    if (core::Quiet()) {
        SaveDialog.FileName = NextFreeSeriesName(SaveDialog.FileName, count);
        return 0;
    }
    if (core::AskYesNo(kSeriesOverwrite) != platform::IDYES) return 1;
    ReplaceAgreed = true;
    return 0;
}

int CreateJournaledImageFile(const std::string& name, bool replace, TSetting& Settings, core::TimeDate& Clock,
                             TFileInfo& FileInfo, int stampKind, FileHandle& ImageFileHandle, TGrowingImage& Growing,
                             int& HeaderSpace, std::string& LastCreateError)
{
    const std::string path = platform::UserPath(name);
    errno = 0;
    const bool nullDevice = platform::IsNullDevice(name);
    const bool fits = TFileInfo::IsFitsFileName(name);
    HeaderSpace = fits ? FitsHeaderSpaceFor(FileInfo, Settings) : TFileInfo::SbigHeaderBytes;
    const std::string space = HeaderSpaceBytes(fits, HeaderSpace, Settings.PlanetaryModePixelLength);
    FileInfo.SetIsFits(fits ? 1 : 0);
    if (!nullDevice && !Growing.HoldsClaim(name)) {
        // The name first, before anything of the image is written: another
        // program in the folder may be about to take the same one.
        const TGrowingImage::Claim claim = Growing.ClaimNames(name, replace);
        if (claim == TGrowingImage::Claim::Taken) return kImageNameTaken;
        if (claim == TGrowingImage::Claim::Failed) {
            // The message names the file and why: the night's log is read later.
            core::ShowMessage("Can not create File " + path + ": " + std::strerror(errno != 0 ? errno : EIO));
            return 3;
        }
    }
    // The file grows under its growing name beside its own and takes its
    // own name only at its end, once whole: nobody watching the folder
    // finds a file under the image's name that is not whole, and a kill at
    // any moment leaves the file where the next start finds it by its
    // journal. The claimed journal keeps the name the image's meanwhile.
    const std::string file = nullDevice ? path : GrowingFileName(path);
    // Where no file stands: a growing file there (of a killed image of that
    // name) is emptied only when the user agreed to replace the image.
    ImageFileHandle = nullDevice || replace ? FileHandle::Create(file) : FileHandle::CreateNew(file);
    if (!ImageFileHandle.IsOpen() && errno == EEXIST && !nullDevice) {
        Growing.Finish(false);
        return kImageNameTaken;
    }
    // The message names the file and why: the night's log is read later.
    if (!ImageFileHandle.IsOpen()) {
        core::ShowMessage("Can not create File " + path + ": " + std::strerror(errno != 0 ? errno : EIO));
        Growing.Finish(false);
        return 3;
    }
    errno = 0;
    if (ImageFileHandle.WriteAt(0, space.data(), space.size()) < space.size() && !nullDevice) {
        const int error = errno != 0 ? errno : ENOSPC;
        ImageFileHandle.Close();
        std::remove(file.c_str());
        Growing.Finish(false);
        core::ShowMessage("Can not create File " + path + ": " + std::strerror(error));
        return 3;
    }
    if (nullDevice) return 0;
    // The header written now stands until the end rewrites it: an image cut
    // off before (a crash, a kill) keeps it, so it says when this image
    // began, not when the one before it did. The start's time stands in the
    // settings the start record keeps, for a recovery; the end sets it again.
    TFileInfo startHeader(FileInfo);
    const long double startSeconds = Clock.GetCounterSeconds();
    startHeader.SetMinutesAheadUT(Settings.MinutesAheadUT);
    startHeader.SetTimeObs(Clock.TimeStringHundredthsAt(startSeconds));
    startHeader.SetTime(Clock.TimeStringAt(startSeconds));
    startHeader.SetDate(Clock.DateStringAt(startSeconds));
    Settings.DateTimeStartImage = Clock.DateStringAt(startSeconds) + "T" + Clock.TimeStringHundredthsAt(startSeconds);
    // What the clock was set from at the start, for the start record: the
    // end writes it again, grown to the end.
    Settings.TimeSource = Clock.SettingText();
    if (!Growing.Begin(ImageFileHandle, name, HeaderSpace, startHeader, Settings, stampKind)) {
        // Not even the header fits (a full disk): no image rather than one
        // a crash would leave unreadable.
        LastCreateError = Growing.Error();
        ImageFileHandle.Close();
        Growing.Finish(false);
        std::remove(file.c_str());
        core::ShowMessage(LastCreateError + " ");
        return 3;
    }
    // The file grows, header and journal whole; its name is the image's.
    ImageLedger().Created(name, HeaderSpace, 2 * static_cast<std::int64_t>(Settings.PlanetaryModePixelLength));
    return 0;
}

void TAcquisitionFrame::NameAfterClash(std::string& name)
{
    // Another program took the name first: the next free one, never its
    // file. The first image of a series moves the whole series on.
    const int count = Settings.AutoGrabNumberOfImages;
    if (count > 1 && Settings.AutoGrabNumberOfImagesAreTaken == 0) {
        SeriesFirstName = NextFreeSeriesName(AdvanceSeriesName(SeriesFirstName), count);
        SaveDialog.FileName = SeriesFirstName;
        name = SeriesFirstName;
        core::MakeNumberedFileName(name, 0, count);
    } else {
        name = NextFreeImageName(name);
        if (count <= 1) SaveDialog.FileName = name;
    }
}

int TAcquisitionFrame::ClaimName(std::string& name)
{
    for (int tries = 0; tries < kNameTries; ++tries) {
        errno = 0;
        const TGrowingImage::Claim claim = Growing.ClaimNames(name, ReplaceAgreed);
        if (claim == TGrowingImage::Claim::Claimed) return 0;
        if (claim == TGrowingImage::Claim::Failed) {
            // The message names the file and why: the night's log is read later.
            core::ShowMessage("Can not create File " + platform::UserPath(name) + ": " +
                              std::strerror(errno != 0 ? errno : EIO));
            return 3;
        }
        NameAfterClash(name);
    }
    core::ShowMessage("Can not create File " + platform::UserPath(name) + ": " + std::strerror(EEXIST));
    return 3;
}

int TAcquisitionFrame::CreateFile(std::string& name, int stampKind)
{
    for (int tries = 0; tries < kNameTries; ++tries) {
        const int result = CreateJournaledImageFile(name, ReplaceAgreed, Settings, Clock, FileInfo, stampKind,
                                                    ImageFileHandle, Growing, HeaderSpace, LastCreateError);
        if (result != kImageNameTaken) return result;
        NameAfterClash(name);
    }
    core::ShowMessage("Can not create File " + platform::UserPath(name) + ": " + std::strerror(EEXIST));
    return 3;
}

int TAcquisitionFrame::CreateImageFile(int cameraType, int stampKind)
{
    LastCreateError.clear();
    std::string name;
    const bool focus = Settings.Focus != 0;
    if (focus) {
        // No image is stored: the rows go to the null device.
        if (SaveDialog.FileName != "nul") SavedFileName = SaveDialog.FileName;
        SaveDialog.FileName = "nul";
        name = "nul";
    } else {
        if (SaveDialog.FileName == "nul" && !SavedFileName.empty()) SaveDialog.FileName = SavedFileName;
        if (const int result = ChooseName(cameraType); result != 0) return result;
        name = SaveDialog.FileName;
        const int count = Settings.AutoGrabNumberOfImages;
        if (count > 1) {
            if (Settings.AutoGrabNumberOfImagesAreTaken == 0)
                SeriesFirstName = SaveDialog.FileName;
            else
                name = SeriesFirstName;
            core::MakeNumberedFileName(name, Settings.AutoGrabNumberOfImagesAreTaken, count);
        }
        // The name is claimed before anyone is told it: several programs
        // writing to one folder may have chosen the same name in the same
        // moment, and the one each is told is the one its file gets.
        if (const int result = ClaimName(name); result != 0) return result;
        // The name is the image's from here on (whoever waits for it goes
        // on); the clock is set after the questions about the name, right
        // before the file and its first line.
        if (Hooks.NameChosen) Hooks.NameChosen(name);
        if (Hooks.SNTPBeforeImage) Hooks.SNTPBeforeImage();
    }

    if (const int result = CreateFile(name, stampKind >= 0 ? stampKind : Settings.KindOfImage); result != 0)
        return result;
    // A last file name that cannot be kept is named (its path and why) by
    // the writer, and costs no image.
    WriteLastFileName(name);
    if (SharedIni != nullptr) SharedIni->WriteLastImageTarvelo(name);
    if (!focus && Hooks.SNTPImageOffsetFile) Hooks.SNTPImageOffsetFile(name);
    CurrentImageName = name;
    return 0;
}

void TAcquisitionFrame::RaiseStartImage()
{
    if (Hooks.RunScriptEvent) Hooks.RunScriptEvent("StartImage");
}
