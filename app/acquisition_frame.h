#pragma once
// The frame every image kind runs around its read-out: the readiness check,
// the driver's read-out parameter blocks and the creation of the image file
// (its name, the header space, the last-image records and the start event).
//
// Model code: no windows. The main window owns one TAcquisitionFrame, built
// on its settings, clock, header, extension list and shared ini file, and
// plugs the SNTP steps and the script events in through TAcquisitionHooks.

#include <cstdint>
#include <functional>
#include <string>

#include "app/growing_image.h"
#include "driver/sbig_driver.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_handle.h"

class TSetting;
class TFileInfo;
class TMyIniFile;
namespace core {
class TimeDate;
}

// The longest line the read-out takes (pixels of LineBuffer); lines of this
// length or more are refused.
constexpr int kLineBufferPixels = 4100;

// The readiness check of every line read-out image: 0 when the image may
// start, 1 after a message. Refuses lines of 4100 pixels or more, a line
// length below 1, a first pixel below 0, a line reaching beyond the
// read-out width, seconds per line of 0 or less, a sub-array height below 1
// (sub-array, speckle and sub-frame images), a fast-focus line below 20
// pixels, a dummy camera and a missing camera. The
// boxes are shown unless the quiet flag is set; the error list receives the
// refusals (the dummy-camera text only while quiet).
int CheckReadyForImage(const TSetting& settings, int dummyCamera, int cameraFound);
// Its line part: a line of `length` pixels from `start` within `columns`
// (0: the width is not checked). 0, or 1 after the same message.
int CheckLineBounds(int start, int length, int columns);

// The read-out parameter blocks from the settings: CCD, read-out mode (the
// modes 3 to 5 carry the vertical binning in the high byte), first pixel and
// line length; the end-of-read-out and dump blocks get the same CCD (and
// mode); the dump's line count is the caller's.
void SetReadoutParams(const TSetting& settings, sbig::ReadoutLineParams& readout,
                      sbig::EndReadoutParams& endReadout, sbig::DumpLinesParams& dumpLines);

// Bytes reserved in front of the pixel rows of a FITS image for the header
// the end of the image writes: whole blocks of 2880 bytes, at least two,
// with room for every card the header will have (the header built from
// `header` with the settings copied in, plus a few spare cards).
int FitsHeaderSpaceFor(const TFileInfo& header, const TSetting& settings);

// The header space of a new image file: an ST-x header's 2048 zero bytes,
// or for FITS the reserved blocks as a valid FITS header of no lines
// (SIMPLE, BITPIX 16, NAXIS 2, NAXIS1 `lineLength`, NAXIS2 0) with its END
// card in its last block, so the header written at the end of the image
// knows the space it may fill, and a file the program leaves before that
// (killed during the exposure) is still a FITS file.
std::string HeaderSpaceBytes(bool fits, int fitsBytes, int lineLength = 0);

// Makes the image file `name` as every image kind makes it: under its
// growing name beside `name` (GrowingFileName), its header space and
// provisional header (the settings copied in, the start's time, which also
// goes to the settings' DateTimeStartImage) written whole and the image's
// journal begun in `growing` (start record with `settings`, stamps of kind
// `stampKind`). The file takes `name` only at the image's end, once whole
// (EndOfImage), or at the recovery of a killed image.
// The name is claimed first (TGrowingImage::ClaimNames): a name another
// image has, in this program or another one writing to the same folder,
// is never taken from it, unless `replace` (the user agreed to replace the
// file of that name): kImageNameTaken, nothing made, nothing removed.
// A name `growing` holds claimed already (the frame claims it before it
// names the image to its callers) is not claimed again.
// The null device gets the header space only. 0 made (open in `file`, its
// end behind the `headerSpace` bytes), 3 not (after a message, which `error`
// also holds when the header, journal or name failed).
constexpr int kImageNameTaken = 5;
int CreateJournaledImageFile(const std::string& name, bool replace, TSetting& settings, core::TimeDate& clock,
                             TFileInfo& fileInfo, int stampKind, FileHandle& file, TGrowingImage& growing,
                             int& headerSpace, std::string& error);

// The points at which the frame calls the main window.
struct TAcquisitionHooks {
    // The image's file name is chosen (the questions about it answered)
    // and claimed (no other image, of this program or another one writing
    // to the folder, takes it), before the clock is set and the file made:
    // the name told here is the image's file.
    std::function<void(const std::string& imageName)> NameChosen;
    std::function<void()> SNTPBeforeImage;
    std::function<void(const std::string& imageName)> SNTPImageOffsetFile;
    // Raises a script event ("StartImage") when the event list enables it.
    std::function<void(const std::string& event)> RunScriptEvent;
};

class TAcquisitionFrame {
public:
    TAcquisitionFrame(TSetting& settings, core::TimeDate& clock, TFileInfo& fileInfo, TExtList& extList);

    // Chooses the file name, creates the file with its header space and its
    // provisional header (the settings copied in, the start's time) under
    // the name's growing name, begins the image's journal (Growing: start
    // record, stamps of kind `stampKind`, the settings' KindOfImage when -1),
    // records the name as the last image; the end names the file. 0 created (the file open
    // in ImageFileHandle, its end behind the header space; a set\lastfile.ini
    // that cannot be written is named and costs no image), 1 declined
    // (dialog cancelled, overwrite refused), 3 the file could not be created
    // (why in LastCreateError). A name another image took meanwhile (another
    // program writing to the same folder) gives way to the next free one
    // (a series' first image: the next free series), which CurrentImageName
    // and SaveDialog then hold.
    int CreateImageFile(int cameraType, int stampKind = -1);
    // Raises "StartImage" for the image whose file was created: the image
    // raises it together with its own start event, from where its start
    // waits for their routines (its read-out).
    void RaiseStartImage();

    // For the first image of a series: 0 to go on, 1 declined. While quiet, a
    // series whose files exist is renamed to the next free series name
    // instead of overwriting it.
    int CheckSeriesOverwrite();

    // The save dialog through which every image file is named: its file
    // name (a full path after the first image) and folder carry the name
    // from image to image.
    TSaveDialog SaveDialog;
    std::string SaveDialogInitialDir;
    std::string SavedFileName;
    std::string CurrentImageName;
    // The name of the first image of an automatic series.
    std::string SeriesFirstName;
    FileHandle ImageFileHandle;
    // The journal of the image in ImageFileHandle (every kind keeps one from
    // its start to its end, so a killed program leaves an image the next
    // start recovers); not begun for the null device.
    TGrowingImage Growing;
    std::string LastCreateError;
    // The user agreed to replace the file of the chosen name (or the
    // series' files): only then does an image take a name a file has.
    bool ReplaceAgreed = false;
    // Bytes of header space in front of the pixel rows of the current file.
    int HeaderSpace = 0;

    TMyIniFile* SharedIni = nullptr;
    TAcquisitionHooks Hooks;

private:
    bool NameInUse(const std::string& name, const std::string& ext) const;
    std::string NextFreeName(std::string name, const std::string& ext) const;
    int ChooseName(int cameraType);
    int CreateFile(std::string& name, int stampKind);
    // Claims `name` for the image (Growing.ClaimNames), moving on to the
    // next free name (a series' first image: the next free series) while
    // another image has it. 0 claimed, 3 not (after a message).
    int ClaimName(std::string& name);
    // `name` moved on after another image took it.
    void NameAfterClash(std::string& name);
    // Names tried before the create gives up (a folder never holds that many).
    static constexpr int kNameTries = 100000;

    TSetting& Settings;
    core::TimeDate& Clock;
    TFileInfo& FileInfo;
    TExtList& ExtList;
};

// Writes set\lastfile.ini of the program folder: the name's characters and
// one 0 byte. False when it could not be written (named then, with the
// file's path and why: see KeepLastFileName).
bool WriteLastFileName(const std::string& name);
