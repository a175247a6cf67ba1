#pragma once
// The camera-information block: what the camera said of itself through the
// driver's GET_CCD_INFO requests (or what a dummy camera put there), the
// camera-dependent members of Sett1 derived from it, the per-model file
// set\cameras.ini, and the texts the camera-information window shows
// ("Update Info"). GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/sbig_driver.h"

// Requests 2 to 5 of GET_CCD_INFO.
struct TCCDInfoExtended {
    sbig::GetCCDInfoResults2 badColumns{};        // request 2: bad columns, ABG, serial number
    sbig::GetCCDInfoResults3 adAndFilter{};       // request 3: A/D size, filter type
    sbig::GetCCDInfoResults4 imagingCapabilities{};   // request 4
    sbig::GetCCDInfoResults4 trackingCapabilities{};  // request 5
};

extern sbig::GetCCDInfoResults0 CCDInfoImaging;   // request 0
extern sbig::GetCCDInfoResults0 CCDInfoTracking;  // request 1
extern TCCDInfoExtended CCDInfoExtended;

// 1 while the block holds a dummy camera (information only: every image
// command refuses then); 0 after a successful ReadCCDInfo; 1 at start.
extern int DummyCamera;

// The filter-wheel model found with the camera, as the driver's CFW model
// number: 0 none, 1 two-position vane, 2 five-position internal wheel,
// 3 external wheel, 4 the ST-L's wheel. The filter-wheel commands use it
// when no model is chosen.
extern int WheelModel;

// The filter-wheel lines and the "selected Filter" text the reading fills
// for the camera-information window.
extern std::vector<std::string> CCDInfoFilterWheelLines;
extern std::string CCDInfoSelectedFilter;

// The number of read-out modes of a block, bounded by its table of 20.
int ReadoutModeCount(const sbig::GetCCDInfoResults0& info);

// True for the camera types with a second (tracking) CCD: 4, 5, 10, 12, 14, 15.
bool HasTrackingCCD();

// The window's text for a camera type ("ST-7" ...); "" for types it does not know.
std::string CameraTypeText(int cameraType);

// Reads the whole block from the camera, derives the camera members of
// Sett1 and reads set\cameras.ini. 1 when read; 0 when request 0 or 1
// failed (reported; the block's other parts and the settings untouched).
// Failures of the later requests are reported and skipped.
int ReadCCDInfo();

// The section of set\cameras.ini for this camera; reads Height and DumpExtra
// into Sett1 (and the tracking CCD's for a dual-CCD camera). Returns the
// imaging section name.
std::string ReadCamerasIni();

// A quantity times 100 as a BCD word, rounded to the nearest whole number
// (2.3 x 100 -> 0x230); its eight lowest decimal digits, 0 for a negative
// value. Compare BCD values by their words, never as reals.
uint32_t DoubleToBcd(double value);

// ReadCCDInfo's step that reaches the current image header (camera type in,
// "Compressed " mark out). The image-file layer sits beside this one, so the
// main window installs the step; without one nothing happens.
using CameraTypeHeaderHook = void (*)(int cameraType);
void SetCameraTypeHeaderHook(CameraTypeHeaderHook hook);

// Run after the camera information was read (ReadCCDInfo, UpdateCCDInfo),
// so what the settings derive from the chip follows the camera; the main
// window installs the settings' recompute here. Without one nothing happens.
using CameraInfoReadHook = void (*)();
void SetCameraInfoReadHook(CameraInfoReadHook hook);

// Everything the camera-information window shows, as "Update Info" leaves it.
struct TCCDInfoDisplay {
    std::string camera;          // type text
    std::string firmwareVersion; // the firmware word in decimal
    std::string cameraTyp;       // the type number
    std::string cameraName;
    std::string colorLabel;      // "Color CCD" or "-------"
    bool internFilterCamera = false;  // types 6 and 8: "intern Filter wheel" may show
    std::string readoutModesImg;
    std::vector<std::string> imagingLines;
    std::string readoutModesTra;
    std::string dualLabel;       // " Dual CCD " or " --- "
    std::vector<std::string> trackingLines;
    std::string badColumns;
    std::vector<std::string> badColumnLines;
    std::string abg;
    std::string serialNumber;
    bool adAndFilterVisible = false;  // types 6 and 8
    std::string adSize;          // "Unknown", "12 Bits", "16 Bits"
    std::string filterType;      // "Unknown", "External", "2 Position", "5 Position"
    bool dummyCameraVisible = false;
    std::string interline;       // "Is Interline CCD" or "-------"
    std::string frameTransfer;   // "Is Frame Transfer CCD" or "Is Full Frame CCD"
    std::string dumpExtra;       // "Dump extra " + lines
    std::string trackingFrameTransfer;  // as above, " --- " without a tracking CCD
    std::string trackingDumpExtra;
    std::string state;           // "ready"
};

// "Update Info": the window's texts from the block; also sets RemoteHead,
// ColorCCD, the read-out mode counts, Interline, FrameTransfer, DumpExtra
// (and the tracking CCD's) of Sett1, reads set\cameras.ini, sets WheelModel
// for types 6 and 8, and writes mode 9's stand-in pixel size of 99.99 back
// as nine times mode 0's.
TCCDInfoDisplay UpdateCCDInfo();

// "intern Filter weel": the camera has a five-position internal wheel.
void SetInternFilterWheel();
