#pragma once
// The camera driver entry point and everything a caller hands to it:
// command numbers, the values the commands take, the driver's error numbers
// and every parameter and result block.
//
// The program reaches cameras only through SBIGUnivDrvCommand. Behind it
// stands our own driver with simulated cameras (driver/sim_driver.h); the
// numbers, blocks and results are the ones the program's callers rely on.
//
// Blocks are plain structs the caller fills and passes by pointer. Their byte
// layout is fixed (little-endian, natural alignment, padding where noted) and
// pinned below by static_asserts, so a block built byte by byte elsewhere
// (a test, a journal dump) means the same thing. Addresses inside a block
// (CFWParams) are 32-bit fields and are never followed by the driver.

#include <cstddef>
#include <cstdint>

namespace sbig {

// ---- command numbers -------------------------------------------------------

enum Command : short {
    CC_START_EXPOSURE = 1,
    CC_END_EXPOSURE = 2,
    CC_READOUT_LINE = 3,
    CC_DUMP_LINES = 4,
    CC_SET_TEMPERATURE_REGULATION = 5,
    CC_QUERY_TEMPERATURE_STATUS = 6,
    CC_ACTIVATE_RELAY = 7,
    CC_PULSE_OUT = 8,  // moves the internal vane/wheel; only its status is queried
    CC_ESTABLISH_LINK = 9,
    CC_GET_DRIVER_INFO = 10,
    CC_GET_CCD_INFO = 11,
    CC_QUERY_COMMAND_STATUS = 12,
    CC_MISCELLANEOUS_CONTROL = 13,
    CC_OPEN_DRIVER = 17,
    CC_CLOSE_DRIVER = 18,
    CC_END_READOUT = 25,
    CC_OPEN_DEVICE = 27,
    CC_CLOSE_DEVICE = 28,
    CC_SET_IRQL = 29,
    CC_GET_IRQL = 30,
    CC_GET_DRIVER_HANDLE = 33,
    CC_SET_DRIVER_HANDLE = 34,
    CC_GET_ERROR_STRING = 36,
    CC_SET_DRIVER_CONTROL = 37,
    CC_GET_DRIVER_CONTROL = 38,
    CC_QUERY_USB = 40,
    CC_CFW = 43,
    CC_BIT_IO = 44,
};

// Every command above, in order: the driver's command list, which tests
// walk (a command added to the enum is added here).
inline constexpr Command kCommands[] = {
    CC_START_EXPOSURE,     CC_END_EXPOSURE,      CC_READOUT_LINE,         CC_DUMP_LINES,
    CC_SET_TEMPERATURE_REGULATION, CC_QUERY_TEMPERATURE_STATUS, CC_ACTIVATE_RELAY, CC_PULSE_OUT,
    CC_ESTABLISH_LINK,     CC_GET_DRIVER_INFO,   CC_GET_CCD_INFO,         CC_QUERY_COMMAND_STATUS,
    CC_MISCELLANEOUS_CONTROL, CC_OPEN_DRIVER,    CC_CLOSE_DRIVER,         CC_END_READOUT,
    CC_OPEN_DEVICE,        CC_CLOSE_DEVICE,      CC_SET_IRQL,             CC_GET_IRQL,
    CC_GET_DRIVER_HANDLE,  CC_SET_DRIVER_HANDLE, CC_GET_ERROR_STRING,     CC_SET_DRIVER_CONTROL,
    CC_GET_DRIVER_CONTROL, CC_QUERY_USB,         CC_CFW,                  CC_BIT_IO,
};

// ---- error numbers (0 = success) --------------------------------------------

enum Error : unsigned short {
    CE_NO_ERROR = 0,
    CE_CAMERA_NOT_FOUND = 1,
    CE_EXPOSURE_IN_PROGRESS = 2,
    CE_NO_EXPOSURE_IN_PROGRESS = 3,
    CE_UNKNOWN_COMMAND = 4,
    CE_BAD_CAMERA_COMMAND = 5,
    CE_BAD_PARAMETER = 6,
    CE_TX_TIMEOUT = 7,
    CE_RX_TIMEOUT = 8,
    CE_NAK_RECEIVED = 9,
    CE_CAN_RECEIVED = 10,
    CE_UNKNOWN_RESPONSE = 11,
    CE_BAD_LENGTH = 12,
    CE_AD_TIMEOUT = 13,
    CE_KBD_ESC = 14,
    CE_CHECKSUM_ERROR = 15,
    CE_EEPROM_ERROR = 16,
    CE_SHUTTER_ERROR = 17,
    CE_UNKNOWN_CAMERA = 18,
    CE_DRIVER_NOT_FOUND = 19,
    CE_DRIVER_NOT_OPEN = 20,
    CE_DRIVER_NOT_CLOSED = 21,
    CE_SHARE_ERROR = 22,
    CE_TCE_NOT_FOUND = 23,
    CE_AO_ERROR = 24,
    CE_ECP_ERROR = 25,
    CE_MEMORY_ERROR = 26,
    CE_DEVICE_NOT_FOUND = 27,
    CE_DEVICE_NOT_OPEN = 28,
    CE_DEVICE_NOT_CLOSED = 29,
    CE_DEVICE_NOT_IMPLEMENTED = 30,
    CE_DEVICE_DISABLED = 31,
    CE_OS_ERROR = 32,
    CE_SOCK_ERROR = 33,
    CE_SERVER_NOT_FOUND = 34,
    CE_FILTER_WHEEL_ERROR = 35,
    CE_NEXT_ERROR = 36,
};

// ---- values ------------------------------------------------------------------

// CCDs of a camera.
constexpr unsigned short kCcdImaging = 0;
constexpr unsigned short kCcdTracking = 1;
// Added to the CCD of CC_END_EXPOSURE: end without the end-of-exposure delay.
constexpr unsigned short kEndSkipDelay = 0x8000;

// Shutter commands (START_EXPOSURE and MISCELLANEOUS_CONTROL).
constexpr unsigned short kShutterLeave = 0;
constexpr unsigned short kShutterOpen = 1;
constexpr unsigned short kShutterClose = 2;
constexpr unsigned short kShutterInitialize = 3;

// Device numbers of CC_OPEN_DEVICE.
constexpr unsigned short kDeviceNone = 0;
constexpr unsigned short kDeviceLpt1 = 1;
constexpr unsigned short kDeviceLpt2 = 2;
constexpr unsigned short kDeviceLpt3 = 3;
constexpr unsigned short kDeviceUsb = 0x7F00;  // the first USB camera found
constexpr unsigned short kDeviceEthernet = 0x7F01;
constexpr unsigned short kDeviceUsb1 = 0x7F02;
constexpr unsigned short kDeviceUsb2 = 0x7F03;
constexpr unsigned short kDeviceUsb3 = 0x7F04;
constexpr unsigned short kDeviceUsb4 = 0x7F05;

// Driver control parameters of CC_SET/GET_DRIVER_CONTROL (0 to 13 exist).
constexpr unsigned short kControlUsbFifoEnable = 0;
constexpr unsigned short kControlCallJournalEnable = 1;
constexpr unsigned short kControlTdiModeEnable = 11;
constexpr unsigned short kControlLast = 13;

// Temperature regulation modes.
constexpr unsigned short kRegulationOff = 0;
constexpr unsigned short kRegulationOn = 1;
constexpr unsigned short kRegulationFreeze = 3;
constexpr unsigned short kRegulationUnfreeze = 4;
// Set in the regulation-enabled word while the regulation is frozen.
constexpr unsigned short kRegulationFrozenBit = 0x8000;

// Bit I/O: operations and the bits.
constexpr unsigned short kBitWrite = 0;
constexpr unsigned short kBitRead = 1;
// Every bit operation (CC_BIT_IO's bitOperation).
inline constexpr unsigned short kBitOperations[] = {kBitWrite, kBitRead};
constexpr unsigned short kBitPowerLow = 0;  // input: the supply voltage is low
constexpr unsigned short kBitCount = 4;     // bits 1..3 are outputs

// Filter wheels of CC_CFW: models, commands, status.
constexpr unsigned short kCfwModelNone = 0;
constexpr unsigned short kCfwModelVane2 = 1;       // 2-position vane inside the camera
constexpr unsigned short kCfwModelInternal5 = 2;   // 5-position wheel inside the camera
constexpr unsigned short kCfwModelExternal = 3;    // CFW-8 / CFW-6A
constexpr unsigned short kCfwModelCfwL = 4;        // the ST-L's wheel
constexpr unsigned short kCfwModelCfw402 = 5;
constexpr unsigned short kCfwModelCfw10 = 8;       // CFW-10 through the camera
constexpr unsigned short kCfwModelCfw10Serial = 9; // CFW-10 on a serial port
constexpr unsigned short kCfwQuery = 0;
constexpr unsigned short kCfwGoto = 1;
constexpr unsigned short kCfwInit = 2;
constexpr unsigned short kCfwOpenDevice = 4;
constexpr unsigned short kCfwCloseDevice = 5;
// Every filter-wheel command (CC_CFW's cfwCommand).
inline constexpr unsigned short kCfwCommands[] = {kCfwQuery, kCfwGoto, kCfwInit, kCfwOpenDevice, kCfwCloseDevice};
constexpr unsigned short kCfwStatusUnknown = 0;
constexpr unsigned short kCfwStatusIdle = 1;
constexpr unsigned short kCfwStatusBusy = 2;

// Camera types reported by ESTABLISH_LINK and GET_CCD_INFO.
constexpr unsigned short kCameraSt7 = 4;
constexpr unsigned short kCameraSt8 = 5;
constexpr unsigned short kCameraSt5 = 6;
constexpr unsigned short kCameraSt237 = 8;
constexpr unsigned short kCameraSt9 = 10;
constexpr unsigned short kCameraSt10 = 12;
constexpr unsigned short kCameraSt1k = 13;
constexpr unsigned short kCameraStL = 15;

// The longest line the driver reads (pixels of one READOUT_LINE).
constexpr unsigned short kMaxLinePixels = 4100;
// The readout-mode table of GET_CCD_INFO holds this many entries.
constexpr int kMaxReadoutModes = 20;
// Invalid driver handle: the next OPEN_DRIVER makes a new driver instance.
constexpr short kInvalidHandle = -1;

// ---- blocks --------------------------------------------------------------------

struct StartExposureParams {
    uint16_t ccd;
    uint16_t padding;       // [2]
    uint32_t exposureTime;  // [4] hundredths of a second
    uint16_t abgState;      // [8]
    uint16_t openShutter;   // [10] shutter command
};

struct EndExposureParams {
    uint16_t ccd;  // + kEndSkipDelay
};

struct ReadoutLineParams {
    uint16_t ccd;
    uint16_t readoutMode;  // low byte mode; modes 3-5: vertical binning in the high byte
    uint16_t pixelStart;
    uint16_t pixelLength;
};

struct DumpLinesParams {
    uint16_t ccd;
    uint16_t readoutMode;
    uint16_t lineLength;
};

struct EndReadoutParams {
    uint16_t ccd;
};

struct SetTemperatureRegulationParams {
    uint16_t regulation;
    uint16_t ccdSetpoint;  // A/D units
};

struct QueryTemperatureStatusResults {
    uint16_t enabled;
    uint16_t ccdSetpoint;
    uint16_t power;  // 0..255
    uint16_t ccdThermistor;
    uint16_t ambientThermistor;
};

struct ActivateRelayParams {
    uint16_t tXPlus;  // hundredths of a second; all four 0 stop a running pulse
    uint16_t tXMinus;
    uint16_t tYPlus;
    uint16_t tYMinus;
};

struct EstablishLinkParams {
    uint16_t sbigUseOnly;  // 0
};

struct EstablishLinkResults {
    uint16_t cameraType;
};

struct GetDriverInfoParams {
    uint16_t request;  // 0 standard, 1 extended
};

struct GetDriverInfoResults0 {
    uint16_t version;  // BCD, 0x0100 = 1.00
    char name[64];
    uint16_t maxRequest;
};

struct GetCCDInfoParams {
    uint16_t request;  // 0 to 5, or kCcdInfoLineReadTime
};

struct ReadoutInfo {
    uint16_t mode;
    uint16_t width;
    uint16_t height;
    uint16_t gain;         // BCD, e-/ADU x 100
    uint32_t pixelWidth;   // BCD, micrometres x 100
    uint32_t pixelHeight;  // BCD, micrometres x 100
};

// Requests 0 (imaging CCD) and 1 (tracking CCD).
struct GetCCDInfoResults0 {
    uint16_t firmwareVersion;  // BCD
    uint16_t cameraType;
    char name[64];
    uint16_t readoutModes;
    uint16_t padding;  // [70]
    ReadoutInfo readoutInfo[kMaxReadoutModes];
};

// Request 2.
struct GetCCDInfoResults2 {
    uint16_t badColumns;
    uint16_t columns[4];
    uint16_t imagingABG;
    char serialNumber[10];
};

// Request 3.
struct GetCCDInfoResults3 {
    uint16_t adSize;      // 0 unknown, 1 12 bits, 2 16 bits
    uint16_t filterType;  // 0 unknown, 1 external, 2 two-position, 3 five-position
};

// Requests 4 (imaging CCD) and 5 (tracking CCD).
struct GetCCDInfoResults4 {
    uint16_t capabilitiesBits;  // bit 0 frame transfer, bit 1 electronic shutter (interline)
    uint16_t dumpExtra;
};

// A request of this driver's own (other drivers refuse it as a bad
// parameter): the time the camera takes to read one line as the
// READOUT_LINE block after the request asks, its command's own time
// included. A line time below it is one the camera cannot keep.
constexpr uint16_t kCcdInfoLineReadTime = 0x7F00;
struct GetCCDInfoParamsLineReadTime {
    uint16_t request;  // kCcdInfoLineReadTime
    ReadoutLineParams line;
};
struct GetCCDInfoResultsLineReadTime {
    uint32_t microseconds;  // rounded up
};

struct QueryCommandStatusParams {
    uint16_t command;
};

struct QueryCommandStatusResults {
    uint16_t status;
};

struct MiscellaneousControlParams {
    uint16_t fanEnable;
    uint16_t shutterCommand;
    uint16_t ledState;
};

struct OpenDeviceParams {
    uint16_t deviceType;
    uint16_t lptBaseAddress;
    uint32_t ipAddress;  // first octet in the most significant byte
};

struct SetIRQLParams {
    uint16_t level;
};

struct GetIRQLResults {
    uint16_t level;
};

struct GetDriverHandleResults {
    int16_t handle;
};

struct SetDriverHandleParams {
    int16_t handle;
};

struct GetErrorStringParams {
    uint16_t errorNo;
};

struct GetErrorStringResults {
    char errorString[64];
};

struct SetDriverControlParams {
    uint16_t controlParameter;
    uint16_t padding;  // [2]
    uint32_t controlValue;
};

struct GetDriverControlParams {
    uint16_t controlParameter;
};

struct GetDriverControlResults {
    uint32_t controlValue;
};

struct QueryUSBInfo {
    uint16_t cameraFound;
    uint16_t cameraType;
    char name[64];
    char serialNumber[10];
};

struct QueryUSBResults {
    uint16_t camerasFound;
    QueryUSBInfo usbInfo[4];
};

struct CFWParams {
    uint16_t cfwModel;
    uint16_t cfwCommand;
    uint32_t cfwParam1;
    uint32_t cfwParam2;
    uint16_t outLength;
    uint16_t padding1;  // [14]
    uint32_t outPtr;
    uint16_t inLength;
    uint16_t padding2;  // [22]
    uint32_t inPtr;
};

struct CFWResults {
    uint16_t cfwModel;
    uint16_t cfwPosition;
    uint16_t cfwStatus;
    uint16_t cfwError;
    uint32_t cfwResult1;
    uint32_t cfwResult2;
};

struct BitIOParams {
    uint16_t bitOperation;
    uint16_t bitName;
    uint16_t setBit;
};

struct BitIOResults {
    uint16_t bitIsSet;
};

// ---- layouts ---------------------------------------------------------------------

static_assert(sizeof(StartExposureParams) == 12 && offsetof(StartExposureParams, exposureTime) == 4 &&
              offsetof(StartExposureParams, abgState) == 8 && offsetof(StartExposureParams, openShutter) == 10);
static_assert(sizeof(EndExposureParams) == 2 && sizeof(EndReadoutParams) == 2);
static_assert(sizeof(ReadoutLineParams) == 8 && offsetof(ReadoutLineParams, readoutMode) == 2 &&
              offsetof(ReadoutLineParams, pixelStart) == 4 && offsetof(ReadoutLineParams, pixelLength) == 6);
static_assert(sizeof(DumpLinesParams) == 6 && offsetof(DumpLinesParams, lineLength) == 4);
static_assert(sizeof(SetTemperatureRegulationParams) == 4 && offsetof(SetTemperatureRegulationParams, ccdSetpoint) == 2);
static_assert(sizeof(QueryTemperatureStatusResults) == 10 && offsetof(QueryTemperatureStatusResults, power) == 4 &&
              offsetof(QueryTemperatureStatusResults, ambientThermistor) == 8);
static_assert(sizeof(ActivateRelayParams) == 8 && offsetof(ActivateRelayParams, tYMinus) == 6);
static_assert(sizeof(EstablishLinkParams) == 2 && sizeof(EstablishLinkResults) == 2);
static_assert(sizeof(GetDriverInfoResults0) == 68 && offsetof(GetDriverInfoResults0, name) == 2 &&
              offsetof(GetDriverInfoResults0, maxRequest) == 66);
static_assert(sizeof(ReadoutInfo) == 16 && offsetof(ReadoutInfo, gain) == 6 && offsetof(ReadoutInfo, pixelWidth) == 8 &&
              offsetof(ReadoutInfo, pixelHeight) == 12);
static_assert(sizeof(GetCCDInfoResults0) == 392 && offsetof(GetCCDInfoResults0, name) == 4 &&
              offsetof(GetCCDInfoResults0, readoutModes) == 68 && offsetof(GetCCDInfoResults0, readoutInfo) == 72);
static_assert(sizeof(GetCCDInfoResults2) == 22 && offsetof(GetCCDInfoResults2, columns) == 2 &&
              offsetof(GetCCDInfoResults2, imagingABG) == 10 && offsetof(GetCCDInfoResults2, serialNumber) == 12);
static_assert(sizeof(GetCCDInfoResults3) == 4 && sizeof(GetCCDInfoResults4) == 4);
static_assert(sizeof(GetCCDInfoParamsLineReadTime) == 10 && offsetof(GetCCDInfoParamsLineReadTime, line) == 2 &&
              sizeof(GetCCDInfoResultsLineReadTime) == 4);
static_assert(sizeof(QueryCommandStatusParams) == 2 && sizeof(QueryCommandStatusResults) == 2);
static_assert(sizeof(MiscellaneousControlParams) == 6 && offsetof(MiscellaneousControlParams, ledState) == 4);
static_assert(sizeof(OpenDeviceParams) == 8 && offsetof(OpenDeviceParams, lptBaseAddress) == 2 &&
              offsetof(OpenDeviceParams, ipAddress) == 4);
static_assert(sizeof(SetIRQLParams) == 2 && sizeof(GetIRQLResults) == 2);
static_assert(sizeof(GetDriverHandleResults) == 2 && sizeof(SetDriverHandleParams) == 2);
static_assert(sizeof(GetErrorStringParams) == 2 && sizeof(GetErrorStringResults) == 64);
static_assert(sizeof(SetDriverControlParams) == 8 && offsetof(SetDriverControlParams, controlValue) == 4);
static_assert(sizeof(GetDriverControlParams) == 2 && sizeof(GetDriverControlResults) == 4);
static_assert(sizeof(QueryUSBInfo) == 78 && offsetof(QueryUSBInfo, name) == 4 && offsetof(QueryUSBInfo, serialNumber) == 68);
static_assert(sizeof(QueryUSBResults) == 314 && offsetof(QueryUSBResults, usbInfo) == 2);
static_assert(sizeof(CFWParams) == 28 && offsetof(CFWParams, cfwParam1) == 4 && offsetof(CFWParams, cfwParam2) == 8 &&
              offsetof(CFWParams, outLength) == 12 && offsetof(CFWParams, outPtr) == 16 &&
              offsetof(CFWParams, inLength) == 20 && offsetof(CFWParams, inPtr) == 24);
static_assert(sizeof(CFWResults) == 16 && offsetof(CFWResults, cfwStatus) == 4 && offsetof(CFWResults, cfwError) == 6 &&
              offsetof(CFWResults, cfwResult1) == 8 && offsetof(CFWResults, cfwResult2) == 12);
static_assert(sizeof(BitIOParams) == 6 && sizeof(BitIOResults) == 2);

} // namespace sbig

// The driver entry point: command number, parameter block, result block (null
// where the command has none). Returns 0 on success, else an error number;
// the result block is filled only on success.
extern "C" short SBIGUnivDrvCommand(short command, void* params, void* results);

namespace driver {

// Walks the entry point's own path (its lock and the driver behind it)
// without reaching a camera, so that a time-critical command soon after
// finds that path in the caches. Sends nothing; harmless at any time.
void PrimeCommandEntry();

// True for a command that only reads (temperatures, information, status,
// a filter wheel's query, a bit read): answered whoever asks while an image
// owns the camera. Every other command from anyone but the image is refused
// then with CE_SHARE_ERROR and the image's notice.
bool CommandOnlyReads(short command, const void* params);

// How often `command` has been served since the driver was made; any thread
// may ask (a watcher counting the lines an image reads).
std::int64_t CommandsServed(short command);

} // namespace driver
