#pragma once
// The standard image of all cameras of the set: one stare exposure on every
// open camera at once, each camera's image in a numbered subfolder of the
// chosen folder (0, 1, ...) under the chosen name, with the camera's own
// header, clock and settings file; an empty file of that name stays in the
// chosen folder. StartExposures prepares the files, copies the main
// settings, clock and header into every camera and starts the exposures;
// ReadStandardImages waits for the end, reads every camera line by line into
// its file and ends each image as the single-camera images end theirs. Take
// runs both on the calling thread: the window and the script run it on the
// image's read-out thread (app/image_run.h), on the settings and header of
// the image's start, so nothing that holds the main thread meanwhile costs
// it a line.
//
// Sound forms kept here:
//  - the line (first pixel, length) is checked in the readiness check's
//    words before any file is made or exposure started; each camera reads
//    its own chip's width and rows (cameras of a set differ);
//  - a failed END_READOUT still gives back the cooler and finishes every
//    file (its lines, a header of what is known, closed) before -1;
//  - each camera's file is made as every image's file is made (header and
//    journal whole before it takes its name) and journals its lines, so a
//    killed program leaves images the next start recovers in the camera
//    subfolders;
//  - a name counts as taken when the chosen folder or any camera subfolder
//    holds it, so no camera's image is overwritten unasked; a camera file
//    that cannot be created gives "Can not create File " and 3, nothing is
//    deleted;
//  - names split at the last '.' of their file-name part;
//  - one image at a time: other image starts are refused while it runs;
//  - a camera that refuses to start its exposure gives an image that is not
//    whole, saying so, whose header claims no exposure (0 s);
//  - a stop during the exposures ends them as the stare's Stop button does:
//    every chip is read whole with the exposure it really had; a stop while
//    the chips are read ends the read where it is, unless the stop is the
//    program's end (a signal), which lets every chip be read to its end.

#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/growing_image.h"
#include "driver/sbig_driver.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_handle.h"
#include "liveview/view_line.h"

class MultiCamera;
class TFileInfo;
class TMyIniFile;
class TSetting;
class TTemperatureClass;
namespace core {
class TimeDate;
}

class TMultiCameraImage {
public:
    TMultiCameraImage(MultiCamera& cameras, TSetting& settings, core::TimeDate& clock, TFileInfo& fileInfo);
    ~TMultiCameraImage();
    TMultiCameraImage(const TMultiCameraImage&) = delete;
    TMultiCameraImage& operator=(const TMultiCameraImage&) = delete;

    // ---- what it uses ----------------------------------------------------------
    // The main window's cooler (freeze, CCD temperature); none: not touched.
    TTemperatureClass* Cooler = nullptr;
    // Lets the window system turn between lines while EnableBreak is set.
    std::function<void()> ProcessMessages;
    std::function<void()> Beep;
    // After the read-out (a close of the main window may wait for it).
    std::function<void()> Ended;
    // Told each camera's steps: "StartImage" once every camera's file is
    // made, "Read" when a camera's lines are in its file and journal,
    // "EndImage" when its end has written its files.
    std::function<void(const std::string& step)> Progress;

    // ---- the whole image and its two halves --------------------------------------
    // StartExposures, then ReadStandardImages: 1 nothing started, else what
    // ReadStandardImages gives. Quiet or not as its caller (core/caller.h:
    // a script line's image asks nothing, the user's asks for its name).
    int Take(TSaveDialog& dialog);
    // 0 the exposures run, 1 nothing started (refused, declined, no files).
    int StartExposures(TSaveDialog& dialog);
    // Waits for the exposures' end on the clock (a stop ends them early),
    // then reads every camera. 0 every prepared camera read and saved, -1 an
    // end of read-out failed (every file is finished all the same).
    int ReadStandardImages();

    // ---- steps --------------------------------------------------------------------
    // 0 ok, 1 cancelled or declined, 3 a file cannot be created, 4
    // set\lastfile.ini cannot be written.
    int PrepareFiles(TSaveDialog& dialog);
    // 1 when the user declines to overwrite the files of a series.
    int CheckAutoGrabOverwrite(TSaveDialog& dialog);
    void SetReadoutParameters();
    // The control-image window prepared and the line display started (at
    // the image's start, on the main thread).
    void ShowControlImage();

    // An exposure runs (between the halves, and during the read-out).
    bool Running() const { return running_; }
    // The last start has made every camera's file (or has given up): its
    // names stand. Set on the read-out thread, read by the caller waiting
    // for the names.
    std::atomic<bool> FilesNamed{false};

    // ---- state -----------------------------------------------------------------------
    TExtList ExtList;
    std::unique_ptr<TMyIniFile> SharedIni;
    std::string CurrentFileName;
    // One per camera index; open between the halves for the prepared cameras.
    std::vector<FileHandle> FileHandles;
    // The journal of each camera's file, as every image kind keeps one from
    // the file's start to its end (a killed program leaves images the next
    // start recovers); one per camera index.
    std::vector<std::unique_ptr<TGrowingImage>> Growing;
    // Bytes of header space in front of each camera file's rows.
    std::vector<int> HeaderSpaces;
    std::atomic<std::int32_t> LineCounter{0};
    TViewLine LineView;
    std::array<std::uint16_t, 4100> LineBuffer{};
    sbig::ReadoutLineParams ReadoutLineParams{};
    sbig::EndReadoutParams EndReadoutParams{};
    sbig::DumpLinesParams DumpLinesParams{};
    // The first name of a series (its images are numbered from it).
    std::string SeriesFirstName;

private:
    // The cameras the image covers: the open ones (with a driver handle).
    std::vector<int> OpenCameras();
    // Each open camera's line and rows; 1 (after the readiness message)
    // when a camera's line cannot be read.
    int TakeCameraGeometry();
    int ChooseName(TSaveDialog& dialog);
    bool NameTaken(const std::string& folder, const std::string& name, const std::string& ext) const;
    std::string NextFreeName(const std::string& folder, std::string name, const std::string& ext) const;
    bool SeriesTaken(const std::string& fileName) const;
    // The name taken instead of `name` when another image took it meanwhile
    // (the next free one; the first image of a series moves the series on).
    std::string NameAfterClash(TSaveDialog& dialog, const std::string& name);
    static constexpr int kNameTries = 100000;
    // The user agreed to replace the files of the chosen name.
    bool replaceAgreed_ = false;
    // The empty file that marks the set's name in the chosen folder while
    // the image is taken ("" none).
    std::string marker_;
    // Open and locked while the set is taken: a start that finds the mark
    // unlocked (its program was killed) removes it; one held is another
    // program's set being taken.
    FileHandle markerLock_;
    void RemoveMarker();
    // The camera's settings, clock and header for its image: the main
    // ones with the camera's serial number and chip geometry.
    void TakeCameraSettings(int index);
    int CreateCameraFiles(const std::string& name);
    // The camera's lines so far (and its read-out settings) in its journal
    // and header; a few times a second while lines come, and whenever `now`.
    void JournalCamera(int index, int lines, bool now);
    // The exposures' end on the clock, or a stop's: true when a stop ended them.
    bool WaitForExposures();
    void ReadCamera(int index);
    void EndImages();

    struct Geometry {
        int start = 0;
        int length = 0;
        int columns = 0;
        int rows = 0;
    };

    MultiCamera& Cameras;
    TSetting& Settings;
    core::TimeDate& Clock;
    TFileInfo& FileInfo;
    std::vector<int> prepared_;
    std::vector<Geometry> geometry_;
    bool running_ = false;
    bool display_ = false;
    bool endFailed_ = false;
    long double lastJournal_ = 0;
    std::vector<char> journalFailed_;
    // Per camera index: the camera started the exposure it was asked for.
    std::vector<char> exposureStarted_;
    // Why the read-out of the set stopped (the first camera's fault): the
    // cameras read after it stopped for that reason too.
    std::string stopFault_;
};
