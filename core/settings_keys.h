#pragma once
// The settings keys: the members every settings file holds, and one table
// that says for each key its member, its default line, the value the
// constructor gives, the value a missing or bad entry gives, the way it is
// written and the range its values keep to. Reading, writing, defaults, the
// ranges and the common subset all walk this table; nothing else lists the
// keys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include "core/gparam.h"

// The persisted settings, one member per key, named as the key. TSetting
// derives from it, so a load can parse into a copy and commit it whole.
// Members get their values from the table (ApplyBuiltInValues).
struct TSettingValues {
    double FocalLength;  // telescope focal length, mm
    double Declination;  // declination of the field, degrees
    double SideralRate;  // drift rate as a multiple of the sidereal rate
    double SlewSpeedGuiding;  // slew-speed factor of guiding corrections
    TGParam GParam;  // guiding plate constants: four numbers joined by ";"
    double SecPerLine;  // line time of drift scans, seconds per line
    std::int32_t NumberOfLinesToRead;  // lines to read in a drift scan
    std::int32_t NumberOfLines_AreRead;  // lines read in the last image (written by the acquisition)
    std::int32_t NumberOfLines_AreRead_FirstLines;  // lines of the last image read as its first lines (start ramp)
    std::uint8_t VerticalBinning;  // vertical binning of the imaging read-out (0 read as 1)
    std::uint8_t VerticalBinning_Guiding;  // vertical binning of the guiding read-out (0 read as 1)
    std::int32_t mirrorNorthSouth;  // image mirrored north-south
    std::int32_t KindOfFilterWeel;  // kind of filter wheel
    std::int32_t KindInternFilter;  // internal filter selection
    std::uint16_t ReadOutMode;  // read-out mode of images
    std::uint16_t ReadOutMode_Guiding;  // read-out mode of guiding
    std::uint16_t NumberOfReadOutModesImg;  // read-out modes of the imaging CCD (set from the camera)
    bool DualCCD;  // camera has a tracking CCD (set from the camera)
    bool RemoteHead;  // camera with remote head
    bool FrameTransfer;  // imaging CCD is frame-transfer (set from the camera)
    bool Interline;  // imaging CCD is interline, electronic shutter (set from the camera)
    bool ColorCCD;  // colour CCD (set from the camera name)
    bool ColorImage;  // take colour images
    bool FrameTransferTr;  // tracking CCD is frame-transfer (set from the camera)
    std::int32_t DumpExtra;  // extra lines of the imaging CCD (set from the camera)
    std::int32_t DumpExtraTr;  // extra lines of the tracking CCD (set from the camera)
    std::uint16_t NumberOfReadOutModesTra;  // read-out modes of the tracking CCD (set from the camera)
    std::uint16_t ImagingOrTrackingCCD;  // CCD used for images: 0 imaging, 1 tracking, 2 remote head
    std::uint16_t ImagingOrTrackingCCD_Guiding;  // CCD used for guiding, same coding
    std::int32_t FModeSett_CCD;  // focus view: CCD
    std::int32_t FModeSett_Binn;  // focus view: binning
    std::int32_t FModeSett_Mode;  // focus view: read-out mode
    std::int32_t FModeSett_MarkPlanet;  // focus view: planet marker
    std::int32_t FModeSett_Mark_Vert_Binn;  // focus view: vertical-binning marker
    std::int32_t FModeSett_Mark_Vert_Binn_draw;  // focus view: draw the vertical-binning marker
    std::int32_t FModeSett_Mark_Vert_Binn_Same;  // focus view: marker with the same binning
    long double FModeSett_Exposure;  // focus view: exposure, seconds
    double SetPoint;  // cooler set point, degrees Celsius
    double CCDTempIs;  // last CCD temperature, degrees Celsius
    std::string Observer;  // observer (header Observer)
    std::string CameraNumber;  // camera identification text (header User_4)
    std::string PathGuide;  // folder of the guiding images
    double Aperture;  // telescope aperture, square inches (header Aperture)
    double RightAscensionBegin;  // reference right ascension for drift scans, degrees; 1000 marks a value not set
    double RA_Stare;  // right ascension of standard (stare) images, degrees; 1000 marks a value not set
    double Rota;  // field rotation, counter-clockwise, degrees (header CROTA1, CROTA2)
    std::int32_t RA_From;  // source of the header right ascension: 1 fixed telescope, 2 automatic, 3 fixed RA
    std::string RATime;  // time of the reference right ascension
    std::string RADate;  // date of the reference right ascension, month/day/year
    std::string ANote;  // note (header An_other_note)
    std::string Filter;  // filter in use (header Filter)
    std::string FilterManual;  // filter name for manual filters
    std::string FilterCFW;  // filter name for the CFW wheel
    std::string FilterCFWL;  // filter name for the CFW-L wheel
    std::string FilterCFW10;  // filter name for the CFW-10 wheel
    std::string NextFileName;  // base name of the next image file
    std::string Object;  // object (FITS header)
    std::string Telescope;  // telescope (FITS header)
    std::string Comment6;  // comment (FITS header)
    std::string PathTo;  // folder on a second computer for image copies
    std::string DateTimeStartImage;  // start of the last image, month/day/year T time
    std::string DateTimeEndImage;  // end of the last image, same form
    long double FrequencyCPU;  // CPU-counter frequency of the program clock, Hz
    long double FrequencyCPU_Current;  // current CPU-counter frequency, Hz
    std::int32_t PortBaseAddress;  // parallel-port base address (read also in hexadecimal, written in decimal)
    std::int32_t PortBaseAddressNumber;  // chosen parallel-port address option
    std::int32_t CFW10_Controll;  // CFW-10 control mode
    std::int32_t CFW10_ComPort;  // serial port number of the CFW-10
    long double MinutesAheadSystemTimer;  // program clock ahead of the system clock, minutes
    long double MinutesAheadUT;  // program clock ahead of UT, minutes
    std::int32_t IsAtUT;  // the program clock runs at UT
    std::int32_t NrOfDigitsSec;  // decimals of seconds in FITS date-time texts
    std::int32_t ViewControlImageNegative;  // control-image view: positive, negative or none
    long double ExtendedRangeControlImage;  // extended range of the control image
    std::int32_t PlanetaryModePixelStart;  // planetary mode: first stored column
    std::int32_t PlanetaryModePixelStart_Guiding;  // planetary mode of guiding: first column
    std::int32_t PlanetaryModePixelLength;  // planetary mode: stored columns (header Width)
    std::int32_t PlanetaryModePixelLength_Guiding;  // planetary mode of guiding: columns
    std::int32_t PlanetaryModeYesNo;  // planetary mode on
    // kind of the current image: 1 ZivorOrod, 2 DarkLine, 3 FlatLine, 4 Standard,
    // 5 SubArray, 6 Speckle, 7 FastScan, 10 Part_TDI, 11 SubFrame
    std::int32_t KindOfImage;
    // which settings the object holds: 1 normal (drift scan), 8 fast search, 9 fast focus
    std::int32_t KindOfSettingsFile;
    std::int32_t DarkOrLight;  // 1 light frame, 0 dark frame
    std::int32_t ViewImages_Guiding;  // show the guiding images
    std::int32_t SaveImages_Guiding;  // save the guiding images
    std::int32_t WriteLogFiles_Guiding;  // write the guiding log files
    std::int32_t Regard_Back_Lash_Guiding;  // compensate backlash while guiding
    std::int32_t FModeTextOut;  // focus view: text overlay
    std::int32_t HeightSubArray;  // sub-array height, lines
    std::int32_t HeightSubArray_Guiding;  // guiding sub-frame height, lines
    std::int32_t Y_Start_Pos;  // first line of the sub array
    std::int32_t Y_Start_Pos_Guiding;  // first line of the guiding sub frame
    std::int32_t NrOfFrames;  // number of sub frames
    std::int32_t SetBackRangeManually;  // control image: background and range set by hand
    std::int32_t BackGround;  // control image: background set by hand
    std::int32_t Range;  // control image: range set by hand
    std::int32_t KindControlImage;  // kind of control image
    long double ExposureTimePerSubArray;  // exposure per sub array, seconds
    long double ExposureTimePerSubArray_Guiding;  // guiding exposure, seconds
    long double Aggressiveness_Guiding;  // guiding aggressiveness, per cent
    long double MaxMove_Guiding;  // largest guiding move
    long double xpFactor_Guiding;  // guiding factor for +x corrections
    long double xmFactor_Guiding;  // guiding factor for -x corrections
    long double ypFactor_Guiding;  // guiding factor for +y corrections
    long double ymFactor_Guiding;  // guiding factor for -y corrections
    std::int32_t NumberOfLinesToRead_SubArray;  // lines to read in sub-array images
    std::int32_t NumberOfLines_AreRead_SubArray;  // lines read in the last sub-array image
    long double ExposureTimeStandardImage;  // requested exposure of standard images, seconds
    long double ExposureTimeStandardImage_Is;  // exposure of the last standard image, seconds
    double ZoomH;  // control image: horizontal zoom
    double ZoomV;  // control image: vertical zoom
    long double FModeZoom;  // focus view: zoom
    long double FModePerCentDarks;  // focus view: auto-contrast, per cent of dark pixels
    long double FModePerCentLights;  // focus view: auto-contrast, per cent of light pixels
    long double Auto1PerCentDarks;  // auto-contrast, per cent of dark pixels
    long double Auto1PerCentLights;  // auto-contrast, per cent of light pixels
    std::int32_t NumberOfLinesToRead_Standard;  // lines of standard images
    std::int32_t NumberOfLines_AreRead_Standard;  // lines read in the last standard image
    std::int32_t SelectedLines_Time;  // lines or time chosen on the settings form
    std::int32_t Auto1Algo;  // auto-contrast method
    std::int32_t SelectedPageCongrolPage;  // page shown by the settings form (5 fast focus, 6 fast search)
    std::int32_t SelectedSecPerLineFixed;  // line time fixed instead of computed
    std::int32_t StoreFirstLines;  // store the first lines (start ramp)
    std::int32_t ReadLastLines;  // read the last lines (end ramp)
    std::int32_t ReadExtraPixels;  // extra pixels read over Ethernet
    std::int32_t NrOfLinesStored;  // lines stored in the last image
    std::int32_t AutoGrabNumberOfImages;  // images of an automatic series
    std::int32_t AutoGrabNumberOfImagesAreTaken;  // images of the series taken so far
    std::int32_t EnableBreak;  // allow a break while an image is read
    std::int32_t NoBreakAtFastScan;  // no break in fast scans
    std::int32_t NoErrorCompensationFastScan;  // no error compensation in fast scans
    long double ReadOutTimeSpeckle;  // line read-out time of speckle and fast-scan images, seconds
    long double RAMinAheadUT;  // minutes ahead of UT of the reference time
    std::int32_t NumberOfLinesSpeckle;  // lines of speckle images
    std::int32_t NumberOfLinesReadSpeckle;  // lines read in the last speckle or fast-scan image
    std::int32_t MemStore;  // store to memory first
    std::int32_t FreezeCooler;  // freeze the cooler regulation during read-out
    std::int32_t FanOff;  // fan off during exposure; never taken from a file (always 0 after a parse)
    std::int32_t Focus;  // focus option of the settings form
    std::int32_t AsFastScan;  // read as fast scan
    std::int32_t StrobeFastScan;  // strobe pulses in fast scans
    std::int32_t StrobeAtLineNr;  // line of the strobe pulse
    std::int32_t StartDelay;  // start delay, in line times
    std::int32_t StartIndicationPulse;  // start indication pulse
    std::int32_t StrobeIndicationPulse;  // strobe indication pulse
    std::int32_t StrobeWaitTimes;  // strobe delay, in line times
    std::int32_t StrobeLastLine;  // last line to strobe
    std::int32_t StrobeAgainLine;  // line at which to strobe again
    std::string InitialDir;  // folder for new images; "93721" means not chosen
    std::int32_t CreateNewDir;  // create a new folder per date
    std::int32_t UseFit;  // default file format: 0 SBIG, 1 FITS
    std::int32_t UseCommon;  // keep the common settings when loading
    std::int32_t UseEscBreak;  // break with the Esc key
    std::int32_t MaxTimeStampData;  // largest number of line time stamps
    std::int32_t SaveAlwaysTimeStampData;  // always save the time-stamp file
    std::int32_t SaveAlwaysIniFile;  // save the settings file beside each image
    std::int32_t TestDisplay;  // test display
    std::int32_t DeviceType;  // camera connection (port, USB or Ethernet)
    std::int32_t MultiUSB;  // several USB cameras
    std::int32_t IrqLevel;  // interrupt level of the driver
    bool UseThreadPriority;  // set the thread priority
    bool UsePriorityClass;  // set the process priority class
    std::string ThreadPriority;  // thread priority, by its Windows name
    std::string PriorityClass;  // process priority class, by its Windows name
    std::int8_t OpSys;  // operating-system line chosen on the computer page (Windows 95/98/Me or NT/2000/XP)
    std::int32_t CopyFiles;  // copy each image to a second computer
    // IPv4 address of an Ethernet camera as a 32-bit value,
    // a.b.c.d = a*2^24 + b*2^16 + c*2^8 + d
    std::int32_t EthAdr;
};

// How a key's value is written into its line.
enum class TSettingFormat {
    F12,    // fixed, 12 decimals, 12 significant digits: 750 -> "750.000000000000"
    F14,    // fixed, 14 decimals, 14 significant digits
    F6,     // fixed, 6 decimals, 6 significant digits: 5 -> "5.000000"
    F9_6,   // fixed, 6 decimals, 9 significant digits
    F12_4,  // fixed, 4 decimals, 12 significant digits
    F8_4,   // fixed, 4 decimals, 8 significant digits
    N,      // decimal integer
    T,      // the text unchanged; an empty text removes the line
    G,      // the text form of TGParam
    Zero,   // always "0"
};

// Special rules of single keys.
enum TSettingKeyFlags : unsigned {
    kCommon = 1u << 0,            // in the common subset kept across loads
    kKeepsWhenEmpty = 1u << 1,    // an empty or missing value leaves the member as it is
    kNanIsMissing = 1u << 2,      // the text "NAN" counts as missing
    kZeroIsOne = 1u << 3,         // 0 read (or copied) becomes 1
    kZeroWrittenAsOne = 1u << 4,  // a member 0 is written as 1
    kNeverRead = 1u << 5,         // never taken from a file; set to 0 by every parse
    kZeroRefused = 1u << 6,       // 0 is outside the key's range
    kTimeOfDayText = 1u << 7,     // a text that must be a time of day that exists (hh:mm:ss.fff)
    kFromCamera = 1u << 8,        // describes the linked camera and follows it: no script or window sets it
    kFolderText = 1u << 9,        // names a folder: a number other than plain digits (NaN, 1e300) is none
};

// The longest text value a settings line may carry (the longest path the
// system takes); a longer one is a damaged line, not a setting.
inline constexpr std::size_t kSettingTextMax = 4096;

using TSettingMember = std::variant<double TSettingValues::*, long double TSettingValues::*,
                                    std::int32_t TSettingValues::*, std::uint16_t TSettingValues::*,
                                    std::uint8_t TSettingValues::*, std::int8_t TSettingValues::*,
                                    bool TSettingValues::*, std::string TSettingValues::*,
                                    TGParam TSettingValues::*>;

struct TSettingKey {
    const char* key;
    TSettingMember member;
    const char* defaultText;  // the value of the default line
    long double builtIn;      // the constructor's value of a number member
    const char* builtInText;  // the constructor's value of a text member (nullptr for numbers)
    long double fallback;     // a number member's value when its entry is missing, empty or bad
    TSettingFormat format;
    unsigned flags;           // TSettingKeyFlags
    // The values a number member may take from a file, both ends included
    // (reals must be finite, integers also fit the member's type). A value
    // outside takes the fallback and is reported. The fallback, the
    // built-in value and the default text all lie inside.
    long double minimum = -std::numeric_limits<long double>::infinity();
    long double maximum = std::numeric_limits<long double>::infinity();
};

inline constexpr int kSettingKeyCount = 166;

// All keys in the order of the default list.
extern const std::array<TSettingKey, kSettingKeyCount> SettingKeys;

// Positions in SettingKeys in the order PutToList writes them: the default
// order, except that DateTimeEndImage comes before DateTimeStartImage.
const std::array<int, kSettingKeyCount>& SettingWriteOrder();

// The key of that name (exact spelling), or nullptr.
const TSettingKey* FindSettingKey(const std::string& key);
// The same in any case of the letters, as the settings list finds keys.
const TSettingKey* FindSettingKeyAnyCase(const std::string& key);

// Gives every member the constructor's value.
void ApplyBuiltInValues(TSettingValues& values);

// The value text of a key's line for the member's value; "" for an empty text.
std::string FormatSettingValue(const TSettingKey& key, const TSettingValues& values);

// What became of a value text.
enum class TSettingRead {
    Taken,       // the member has the text's value (or an empty text's fallback)
    NotANumber,  // a number key's text is no number (for integers: none that fits 32 bits)
    OutOfRange,  // the number lies outside the key's type or range
    TooLong,     // a text longer than kSettingTextMax
};

// Sets a key's member from the value text of its line ("" when the line is
// missing), by the key's rules: reals and GParam from a number text, the
// fallback (or the member kept) for an empty text; integers in decimal or
// hex, the fallback for an empty text; texts unchanged. A text that is no
// number, a number outside the member's type or the key's range, and an
// over-long text give the fallback (or the member kept, for the keys that
// keep it) and a result other than Taken, for the caller to report.
TSettingRead ReadSettingValue(const TSettingKey& key, const std::string& text, TSettingValues& values);

// The key's range as a short text for messages ("1 to 255").
std::string SettingRangeText(const TSettingKey& key);

// Copies one key's member from `from` to `to`.
void CopySettingMember(const TSettingKey& key, const TSettingValues& from, TSettingValues& to);
