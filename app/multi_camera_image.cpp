#include "app/multi_camera_image.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "app/acquisition_display.h"
#include "app/acquisition_frame.h"
#include "app/end_of_image.h"
#include "app/image_file_names.h"
#include "app/image_run.h"
#include "app/time_stamp_files.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/link_control.h"
#include "camera/multi_camera.h"
#include "camera/temperature.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/numbered_file_name.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/shared_ini_file.h"
#include "imagefiles/file_info.h"
#include "liveview/control_image_window.h"
#include "platform/main_thread.h"
#include "platform/notifier.h"
#include "platform/paths.h"

namespace {

const char* const kSeriesOverwrite =
    " Auto Grab, will overwrite existing files, overwrite ? \n  You may press \"No\" and choose an other "
    "filename like \"image_b_\" ";
const char* const kNoCameraOpen =
    " No camera of the set is open, press \"Get Handles of all Cameras\" first ";
constexpr int kMaxLines = 10000;
// The journal and header follow the lines a few times a second, as the
// single-camera images do.
constexpr long double kJournalSeconds = 0.25L;
constexpr int kReadoutModesWithBinning[] = {3, 4, 5};

bool IsFolder(const std::string& folder)
{
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& folder)
{
    if (IsFolder(folder)) return true;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return !ec && IsFolder(folder);
}

std::string Join(const std::string& folder, const std::string& name)
{
    return platform::IncludeTrailingSeparator(folder) + name;
}

short Send(short command, void* params = nullptr, void* results = nullptr)
{
    return SBIGUnivDrvCommand(command, params, results);
}

// The camera's serial number as the driver's extended information gives it
// (10 characters at most).
std::string SerialOfCurrentCamera()
{
    sbig::GetCCDInfoParams params{2};
    sbig::GetCCDInfoResults2 results{};
    LastDriverResult = static_cast<uint16_t>(Send(sbig::CC_GET_CCD_INFO, &params, &results));
    if (LastDriverResult != 0) return "";
    return std::string(results.serialNumber, strnlen(results.serialNumber, sizeof results.serialNumber));
}

} // namespace

TMultiCameraImage::TMultiCameraImage(MultiCamera& cameras, TSetting& settings, core::TimeDate& clock,
                                     TFileInfo& fileInfo)
    : SharedIni(std::make_unique<TMyIniFile>()), Cameras(cameras), Settings(settings), Clock(clock), FileInfo(fileInfo)
{
}

TMultiCameraImage::~TMultiCameraImage()
{
    // The time-stamp window must not keep a clock of a camera that goes.
    for (int i = 0; i < Cameras.CameraCount(); ++i)
        if (TimeStampData.TimeDate2a == &Cameras.GetCamera(i).Clock()) SetTimeStampFormTimeDate(core::MainTimeDate);
}

std::vector<int> TMultiCameraImage::OpenCameras()
{
    std::vector<int> open;
    for (int i = 0; i < Cameras.CameraCount(); ++i)
        if (Cameras.GetCamera(i).Handle != sbig::kInvalidHandle) open.push_back(i);
    return open;
}

// ---- names ---------------------------------------------------------------------------

bool TMultiCameraImage::NameTaken(const std::string& folder, const std::string& name, const std::string& ext) const
{
    // The chosen folder and every camera's subfolder: an image of any of
    // them would be overwritten.
    const std::string base = platform::ExtractFileName(name);
    auto taken = [&](const std::string& path) { return FileExists(path) || ImageNameTaken(path + "." + ext); };
    if (taken(name)) return true;
    for (int i = 0; i < Cameras.CameraCount(); ++i)
        if (taken(Join(Join(folder, std::to_string(i)), base))) return true;
    return false;
}

std::string TMultiCameraImage::NextFreeName(const std::string& folder, std::string name, const std::string& ext) const
{
    for (int i = 0; i < 1000000 && NameTaken(folder, name, ext); ++i) name = IncrementFileName(name);
    return name;
}

bool TMultiCameraImage::SeriesTaken(const std::string& fileName) const
{
    const int count = Settings.AutoGrabNumberOfImages;
    if (SeriesFileExists(fileName, count)) return true;
    const std::string folder = platform::ExtractFilePath(fileName);
    const std::string base = platform::ExtractFileName(fileName);
    for (int i = 0; i < Cameras.CameraCount(); ++i)
        if (SeriesFileExists(Join(Join(folder, std::to_string(i)), base), count)) return true;
    return false;
}

int TMultiCameraImage::CheckAutoGrabOverwrite(TSaveDialog& dialog)
{
    if (Settings.AutoGrabNumberOfImages <= 1) return 0;
    if (!SeriesTaken(dialog.FileName)) return 0;
    if (core::Quiet()) {
        // Nobody to ask: the series moves on to names no folder holds.
        for (int i = 0; i < 1000000 && SeriesTaken(dialog.FileName); ++i)
            dialog.FileName = AdvanceSeriesName(dialog.FileName);
        return 0;
    }
    if (core::AskYesNo(kSeriesOverwrite) != platform::IDYES) return 1;
    replaceAgreed_ = true;
    return 0;
}

std::string TMultiCameraImage::NameAfterClash(TSaveDialog& dialog, const std::string& name)
{
    const int count = Settings.AutoGrabNumberOfImages;
    if (count > 1 && Settings.AutoGrabNumberOfImagesAreTaken == 0) {
        // The first image of a series moves the whole series on.
        for (int i = 0; i < kNameTries; ++i) {
            SeriesFirstName = AdvanceSeriesName(SeriesFirstName);
            if (!SeriesTaken(SeriesFirstName)) break;
        }
        dialog.FileName = SeriesFirstName;
        std::string first = SeriesFirstName;
        core::MakeNumberedFileName(first, 0, count);
        return first;
    }
    std::string base, ext;
    SplitImageFileName(name, base, ext);
    const std::string next = NextFreeName(platform::ExtractFilePath(name), IncrementFileName(base),
                                          ext.empty() ? ext : ext.substr(1)) +
                             ext;
    if (count <= 1) dialog.FileName = next;
    return next;
}

int TMultiCameraImage::ChooseName(TSaveDialog& dialog)
{
    std::string folder = FullImageFolder(Settings.InitialDir);
    if (Settings.CreateNewDir != 0) folder = Join(folder, Clock.GetDateDirectoryName());
    if (!MakeFolder(folder) && !core::Quiet()) core::ShowMessage(" Can not create directory: " + folder);
    std::string name = "image000";
    if (Settings.AutoGrabNumberOfImages > 1) name += "_";

    ExtList.SetFitsMode(Settings.UseFit);
    ExtList.SetExtension(CameraModelExtension(LinkCameraType));
    ExtList.SetSaveDialog(&dialog);
    const std::string ext = ExtList.GetExtension();
    replaceAgreed_ = false;
    if (!core::Quiet()) {
        name = NextFreeName(folder, Join(folder, name), ext);
        platform::FileDialogRequest request;
        request.initialFolder = folder;
        request.filter = dialog.Filter;
        request.fileName = name;
        request.defaultExtension = ext;
        const auto answer = platform::CurrentNotifier().SaveFile(request);
        if (!answer.ok) return 1;
        name = answer.fileName;
    } else {
        const std::string next = platform::UserPath(Settings.NextFileName);
        name = NextFreeName(folder, Join(folder, next.empty() ? name : next), ext);
    }
    dialog.FileName = name;
    dialog.FileName = ExtList.GetFileNameWithExtension(dialog);

    const std::string chosenFolder = platform::ExtractFilePath(dialog.FileName);
    if (Settings.AutoGrabNumberOfImages == 1 && !core::Quiet()) {
        if (NameTaken(chosenFolder, dialog.FileName, "")) {
            if (core::AskYesNoCancel(dialog.FileName + " \n File exists, overwrite ?") != platform::IDYES) return 1;
            replaceAgreed_ = true;
        }
    } else if (CheckAutoGrabOverwrite(dialog) != 0) {
        return 1;
    }
    return 0;
}

// ---- files ---------------------------------------------------------------------------

int TMultiCameraImage::PrepareFiles(TSaveDialog& dialog)
{
    std::string name;
    if (Settings.Focus != 0) {
        // Focus mode keeps nothing: every camera writes to the null device.
        dialog.FileName = "nul";
        name = "nul";
    } else {
        if (const int result = ChooseName(dialog); result != 0) return result;
        name = dialog.FileName;
        const int count = Settings.AutoGrabNumberOfImages;
        if (count > 1) {
            if (Settings.AutoGrabNumberOfImagesAreTaken == 0)
                SeriesFirstName = name;
            else
                name = SeriesFirstName;
            core::MakeNumberedFileName(name, Settings.AutoGrabNumberOfImagesAreTaken, count);
        }
    }
    RemoveMarker();
    for (int tries = 0; !platform::IsNullDevice(name) && tries < kNameTries; ++tries) {
        // The name in the chosen folder, empty, marks the image while it is
        // taken (until EndImages): it is no image, so none is left behind.
        // It is made only where no file is (unless the user agreed to
        // replace the image of that name): the mark claims the name of the
        // whole set, and a name another program took meanwhile gives way
        // to the next free one.
        errno = 0;
        FileHandle marker = replaceAgreed_ ? FileHandle::Create(platform::UserPath(name))
                                           : FileHandle::CreateNew(platform::UserPath(name));
        if (marker.IsOpen()) {
            // Locked before any camera's file is claimed, for as long as the
            // set is taken.
            [[maybe_unused]] const int locked = ::flock(marker.Fd(), LOCK_EX | LOCK_NB);
            marker_ = platform::UserPath(name);
            markerLock_ = std::move(marker);
            SetAtOnceMark(marker_);
            break;
        }
        if (errno != EEXIST) break;
        name = NameAfterClash(dialog, name);
    }
    const int result = CreateCameraFiles(name);
    if (result != 0) {
        // No exposure starts: the files made go with their journals (they
        // never took their names).
        for (const auto& growing : Growing) growing->Finish(false);
        FileHandles.clear();
        RemoveMarker();
    }
    return result;
}

void TMultiCameraImage::RemoveMarker()
{
    // Only the empty mark made for this set: a file that has grown since
    // is someone's data.
    std::error_code error;
    if (!marker_.empty() && std::filesystem::file_size(marker_, error) == 0 && !error)
        std::filesystem::remove(marker_, error);
    marker_.clear();
    SetAtOnceMark("");
    // Removed while still locked: no start takes it for a killed set's.
    markerLock_.Close();
}

void TMultiCameraImage::TakeCameraSettings(int index)
{
    OneCamera& camera = Cameras.GetCamera(index);
    Cameras.SelectCamera(index);
    camera.Clock() = Clock;
    camera.Settings() = Settings;
    camera.FileInfo() = FileInfo;
    camera.Settings().CameraNumber = SerialOfCurrentCamera();
    const Geometry& g = geometry_[std::size_t(index)];
    TSetting& s = camera.Settings();
    s.PlanetaryModePixelStart = g.start;
    s.PlanetaryModePixelLength = g.length;
    s.ReadoutColumns = static_cast<std::uint16_t>(g.columns);
    s.ReadoutRows = static_cast<std::uint16_t>(g.rows);
    s.NumberOfLinesToRead_Standard = g.rows;
    // The start record gets the CCD temperature this camera's cooler
    // measures now, or -999 (no reading, no CCD-TEMP card): a recovery
    // after a kill never writes the settings' default as a reading. The
    // end measures it again.
    s.CCDTempIs = MeasuredCCDTemperature(Cooler);
}

int TMultiCameraImage::CreateCameraFiles(const std::string& name)
{
    const bool nullDevice = platform::IsNullDevice(name);
    FileHandles.clear();
    FileHandles.resize(std::size_t(Cameras.CameraCount()));
    Growing.clear();
    for (int i = 0; i < Cameras.CameraCount(); ++i) Growing.push_back(std::make_unique<TGrowingImage>());
    HeaderSpaces.assign(std::size_t(Cameras.CameraCount()), 0);
    journalFailed_.assign(std::size_t(Cameras.CameraCount()), 0);
    FileInfo.SetIsFits(TFileInfo::IsFitsFileName(name) ? 1 : 0);
    for (int i : prepared_) {
        OneCamera& camera = Cameras.GetCamera(i);
        std::string fileName = name;
        if (!nullDevice) {
            const std::string folder = Join(platform::ExtractFilePath(name), std::to_string(i));
            MakeFolder(platform::UserPath(folder));
            fileName = Join(folder, platform::ExtractFileName(name));
        }
        CurrentFileName = fileName;
        camera.ImageFileName = fileName;
        // The camera's own settings and header go into its file's header and
        // start record.
        TakeCameraSettings(i);
        // The file's header from its start gives the exposure set, not the
        // one the image before measured (a kill leaves that header).
        camera.Settings().ExposureTimeStandardImage_Is = camera.Settings().ExposureTimeStandardImage;
        // Made as every image's file is made: under its growing name, header
        // and journal whole; it takes its name at its end. A file that cannot be made is reported;
        // nothing of that name is deleted to make room.
        std::string error;
        FileHandle& file = FileHandles[std::size_t(i)];
        const int made = CreateJournaledImageFile(fileName, replaceAgreed_, camera.Settings(), camera.Clock(),
                                                  camera.FileInfo(), 4, file, *Growing[std::size_t(i)],
                                                  HeaderSpaces[std::size_t(i)], error);
        if (made == kImageNameTaken) {
            // Another image's file in the camera's folder keeps its name.
            core::ShowMessage(" Can not create File " + platform::UserPath(fileName) + ": " + std::strerror(EEXIST) +
                              " ");
            return 3;
        }
        if (made != 0) return 3;
        camera.ImageFileHandle = file.Fd();
        // A last file name that cannot be kept is named (its path and why)
        // by the writer, and costs no image.
        WriteLastFileName(fileName);
        if (SharedIni) SharedIni->WriteLastImageTarvelo(fileName);
    }
    return 0;
}

void TMultiCameraImage::JournalCamera(int index, int lines, bool now)
{
    if (std::size_t(index) >= Growing.size() || journalFailed_[std::size_t(index)] != 0) return;
    TGrowingImage& growing = *Growing[std::size_t(index)];
    if (!growing.Active()) return;
    // A few times a second while lines come; the header always counts only
    // lines already in the file.
    const long double seconds = Clock.GetCounterSeconds();
    if (!now && seconds - lastJournal_ < kJournalSeconds) return;
    lastJournal_ = seconds;
    OneCamera& camera = Cameras.GetCamera(index);
    // A stare keeps no time-stamp files: its journal holds no stamp.
    if (!growing.RecordReadOutSettings(camera.Settings()) || !growing.JournalStamps(camera.Clock(), 0) ||
        !growing.SetLineCount(lines)) {
        // The image goes on; only a kill would now lose its side files.
        journalFailed_[std::size_t(index)] = 1;
        core::ShowMessage(growing.Error() + " ");
    }
}

// ---- start -----------------------------------------------------------------------------

void TMultiCameraImage::SetReadoutParameters()
{
    ::SetReadoutParams(Settings, ReadoutLineParams, EndReadoutParams, DumpLinesParams);
}

int TMultiCameraImage::TakeCameraGeometry()
{
    geometry_.assign(std::size_t(Cameras.CameraCount()), Geometry{});
    const int mode = Settings.ReadOutMode & 0xFF;
    const bool binned =
        std::find(std::begin(kReadoutModesWithBinning), std::end(kReadoutModesWithBinning), mode) !=
        std::end(kReadoutModesWithBinning);
    for (int i : prepared_) {
        Geometry g;
        g.start = Settings.PlanetaryModePixelStart;
        g.length = Settings.PlanetaryModePixelLength;
        g.columns = Settings.ReadoutColumns;
        g.rows = Settings.ReadoutRows;
        // Each camera of a set has a chip of its own: its width and rows in
        // the chosen read-out mode, as the camera tells them.
        Cameras.SelectCamera(i);
        sbig::GetCCDInfoParams params{static_cast<uint16_t>(Settings.ImagingOrTrackingCCD == 1 ? 1 : 0)};
        sbig::GetCCDInfoResults0 info{};
        if (Send(sbig::CC_GET_CCD_INFO, &params, &info) == 0 && mode < info.readoutModes &&
            mode < sbig::kMaxReadoutModes) {
            g.columns = info.readoutInfo[mode].width;
            g.rows = info.readoutInfo[mode].height;
            if (binned) g.rows /= std::max(1, int(Settings.VerticalBinning));
            if (Settings.PlanetaryModeYesNo == 0) {
                g.start = 0;
                g.length = g.columns;
            }
        }
        if (CheckLineBounds(g.start, g.length, g.columns) != 0) return 1;
        geometry_[std::size_t(i)] = g;
    }
    return 0;
}

int TMultiCameraImage::Take(TSaveDialog& dialog)
{
    if (StartExposures(dialog) != 0) return 1;
    return ReadStandardImages();
}

int TMultiCameraImage::StartExposures(TSaveDialog& dialog)
{
    if (running_ || ImageStartRefused()) return 1;
    FilesNamed = false;
    core::StopFlag = 0;
    Settings.KindOfImage = 4;
    Settings.AutoGrabNumberOfImagesAreTaken = 0;
    prepared_ = OpenCameras();
    // The line is checked before any file is made or exposure started.
    if (prepared_.empty()) {
        // No image without a camera: no empty files, no exposure to wait for.
        core::ShowMessage(kNoCameraOpen);
        return 1;
    }
    if (CheckLineBounds(Settings.PlanetaryModePixelStart, Settings.PlanetaryModePixelLength, 0) != 0) return 1;
    if (TakeCameraGeometry() != 0) return 1;
    const int prepared = PrepareFiles(dialog);
    FilesNamed = true;
    if (prepared != 0) return 1;
    if (Progress) Progress("StartImage");
    // The control image is made ready before the exposures start: from
    // then on the read-out never waits for the main thread.
    ShowControlImage();

    Settings.NumberOfLinesToRead_Standard = Settings.ReadoutRows;
    SetReadoutParameters();
    sbig::SetDriverControlParams fifo{sbig::kControlUsbFifoEnable, 1};
    const short fifoResult = Send(sbig::CC_SET_DRIVER_CONTROL, &fifo);
    if (fifoResult != 0 && !core::Quiet()) ShowDriverError(fifoResult);
    LineCounter = 0;

    const long double exposure = Settings.ExposureTimeStandardImage;
    const auto hundredths = static_cast<uint32_t>(std::trunc(std::clamp(exposure * 100.0L, 0.0L, 4.0e9L)));
    exposureStarted_.assign(std::size_t(Cameras.CameraCount()), 1);
    for (int i : prepared_) {
        Cameras.SelectCamera(i);
        // Any other DarkOrLight starts no exposure (the chip is read as it is).
        if (Settings.DarkOrLight == 1 || Settings.DarkOrLight == 0)
            exposureStarted_[std::size_t(i)] =
                StartExposure(hundredths, Settings.DarkOrLight == 1 ? sbig::kShutterOpen : sbig::kShutterClose);
        Cameras.GetCamera(i).Clock().StartRun();
    }
    Clock.StartRun();
    running_ = true;
    ImageInProgress = 1;
    return 0;
}

// ---- read-out ----------------------------------------------------------------------------

void TMultiCameraImage::ShowControlImage()
{
    // The window is the main thread's: the read-out thread waits for it.
    bool display = false;
    platform::RunOnMain([this, &display] {
        if (Form_Image == nullptr) return;
        // The window reads its settings later on its own thread: the
        // program's, never the image's the read-out writes.
        Form_Image->SetSettings(Sett1 != nullptr ? Sett1 : &Settings);
        StartControlImage(Settings, *Form_Image, LineView, LineBuffer.data(), &LineCounter);
        display = Settings.ViewControlImageNegative != -1;
    });
    display_ = display;
}

void TMultiCameraImage::ReadCamera(int index)
{
    OneCamera& camera = Cameras.GetCamera(index);
    TSetting& s = camera.Settings();
    Cameras.SelectCamera(index);
    const bool freeze = Settings.FreezeCooler != 0 && Cooler != nullptr;
    if (freeze) Cooler->SetRegulation(3);

    sbig::ReadoutLineParams line = ReadoutLineParams;
    line.pixelStart = static_cast<std::uint16_t>(s.PlanetaryModePixelStart);
    line.pixelLength = static_cast<std::uint16_t>(std::clamp(s.PlanetaryModePixelLength, 0, kLineBufferPixels - 1));
    const std::size_t lineBytes = std::size_t(line.pixelLength) * 2;
    FileHandle& file = FileHandles[std::size_t(index)];
    std::int64_t offset = file.IsOpen() ? ::lseek(file.Fd(), 0, SEEK_END) : 0;
    int lines = 0;
    std::string fault;
    const bool exposed = std::size_t(index) >= exposureStarted_.size() || exposureStarted_[std::size_t(index)] != 0;
    LineCounter = 0;
    // The settings the read-out runs with (the exposure as it was) go to the
    // start record before the first line.
    JournalCamera(index, 0, true);
    for (int n = 0; n < kMaxLines; ++n) {
        LineCounter += 1;
        // A stop by the program's end (a signal) lets the chip be read whole.
        if (LineCounter > s.NumberOfLinesToRead_Standard || ChipReadStopped()) break;
        if (Settings.EnableBreak != 0 && ProcessMessages) ProcessMessages();
        const short result = Send(sbig::CC_READOUT_LINE, &line, LineBuffer.data());
        LastDriverResult = static_cast<uint16_t>(result);
        if (result != 0) {
            ShowDriverErrorContext(result, " In ReadStandardImage() ");
            fault = DriverFaultText(result, LineCounter);
            core::StopFlag = 1;
            break;
        }
        if (display_) LineView.ViewControlImage();
        if (camera.FileInfo().IsFits() != 0) camera.FileInfo().FitsFileInfo.DataToFits(LineBuffer.data(), lineBytes);
        if (file.WriteAt(offset, LineBuffer.data(), lineBytes) < lineBytes) {
            // A full disk: the file keeps its whole lines, the header says how many.
            const int saved = errno;
            if (!platform::IsNullDevice(camera.ImageFileName)) ::ftruncate(file.Fd(), offset);
            core::ShowMessage(WriteFailureText(std::strerror(saved), lines));
            fault = "the image file could not be written at line " + std::to_string(LineCounter) + ": " +
                    std::strerror(saved);
            core::StopFlag = 1;
            break;
        }
        offset += static_cast<std::int64_t>(lineBytes);
        ++lines;
        // What an end at once (a second signal) keeps of this camera's file.
        if (std::size_t(index) < Growing.size()) Growing[std::size_t(index)]->LinesWritten(lines);
        JournalCamera(index, lines, false);
    }
    if (display_) LineView.DrawSeparatorLine();

    sbig::EndReadoutParams end = EndReadoutParams;
    const short result = Send(sbig::CC_END_READOUT, &end, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    if (result != 0) {
        ShowDriverErrorContext(result, " In ReadStandardImage(), End Readout  ");
        core::StopFlag = 1;
        endFailed_ = true;
        if (fault.empty()) fault = "end of read-out error " + std::to_string(result);
    }
    // The cooler comes back and the file is finished also after a failed end.
    if (freeze) Cooler->SetRegulation(4);
    Settings.NumberOfLines_AreRead_Standard = lines;
    s.NumberOfLines_AreRead_Standard = lines;
    // Everything read is in the journal before the end writes the files
    // from it: a kill during the end leaves an image the next start recovers.
    JournalCamera(index, lines, true);
    if (Progress) Progress("Read");
    TEndOfImage endOfImage{s, camera.Clock(), camera.FileInfo(), TimeStampData};
    if (std::size_t(index) < Growing.size()) endOfImage.TakeJournal(*Growing[std::size_t(index)]);
    endOfImage.Cooler = Cooler;
    endOfImage.RunScriptEvent = [this](const std::string& event) {
        if (Progress) Progress(event);
    };
    if (fault.empty()) fault = stopFault_;
    if (stopFault_.empty() && !fault.empty()) stopFault_ = "camera " + std::to_string(index) + ": " + fault;
    // An exposure the camera refused is this camera's alone: the chip read
    // holds no exposure of the asked time.
    if (!exposed) fault = fault.empty() ? kExposureNotStartedText : std::string(kExposureNotStartedText) + "; " + fault;
    if (lines < s.NumberOfLinesToRead_Standard || !fault.empty())
        endOfImage.Stopped = StoppedText(lines, s.NumberOfLinesToRead_Standard, fault);
    EndOfImage(endOfImage, file, camera.ImageFileName);
    camera.ImageFileHandle = -1;
    camera.Clock().SetSystemTimer(platform::ClockSetRequest::Implicit);
}

int TMultiCameraImage::ReadStandardImages()
{
    if (!running_) return 0;
    const bool stoppedExposure = WaitForExposures();
    Clock.MarkStampTime();
    Clock.UpdateLastStampStrings();
    Settings.ExposureTimeStandardImage_Is = Clock.GetLastStampElapsed();

    for (int i : prepared_) {
        OneCamera& camera = Cameras.GetCamera(i);
        Cameras.SelectCamera(i);
        EndExposure();
        camera.Clock().MarkStampTime();
        camera.Clock().UpdateLastStampStrings();
        // A refused exposure is no exposure: the header claims none.
        camera.Settings().ExposureTimeStandardImage_Is =
            exposureStarted_[std::size_t(i)] != 0 ? camera.Clock().GetLastStampElapsed() : 0.0L;
    }
    endFailed_ = false;
    stopFault_.clear();
    // A stop that ended the exposures is the stare's Stop button: every chip
    // is read whole, and the stop is handed on afterwards.
    if (stoppedExposure) core::StopFlag = 0;
    for (int i : prepared_) ReadCamera(i);
    if (stoppedExposure) core::StopFlag = 1;
    EndImages();
    return endFailed_ ? -1 : 0;
}

bool TMultiCameraImage::WaitForExposures()
{
    // In slices, so a stop (Esc, a signal) ends the exposures at once.
    for (;;) {
        if (core::StopFlag != 0) return true;
        const long double rest =
            Settings.ExposureTimeStandardImage - (Clock.GetCounterSeconds() - Clock.GetRunStart());
        // A rest below a nanosecond (the difference of two readings of the
        // clock's seconds) is no wait the clock can make: the wait would
        // return at once, again and again.
        if (rest < 1e-9L) return false;
        Clock.WaitSeconds(static_cast<double>(std::min(rest, 0.02L)));
    }
}

void TMultiCameraImage::EndImages()
{
    if (Beep) Beep();
    Clock.SetSystemTimer(platform::ClockSetRequest::Implicit);
    FileHandles.clear();
    Growing.clear();
    RemoveMarker();
    running_ = false;
    ImageInProgress = 0;
    if (Ended) Ended();
}
