#pragma once
// TSetting: every acquisition, camera, guiding, display and computer
// setting, and the settings files that hold them.
//
// The object keeps two forms side by side: the typed members (one per key,
// named as the key, in TSettingValues) that the program reads and writes
// directly, and the list of "key=value" lines that is loaded and saved.
// GetFromList turns the lines into members, PutToList the members into
// lines. Files are plain "key=value" lines ended by CR LF.
//
// Three objects live for the whole run (Sett1, SettFastFocus,
// SettFastSearch), each camera of the multi-camera mode has its own, and a
// copy is written beside every image.

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/file_registry.h"
#include "core/settings_keys.h"
#include "core/string_list.h"

// Values that are not written to the settings file: the settings form, the
// camera information and the image menus compute them; copies carry them.
struct TSettingWorkingValues {
    double SiderealArcsecPerSecond = 15.041084443619145;  // sky drift at the equator, "/s
    double SecPerLineAtEquator = 0.1;     // line time at the equator
    double PixelScaleVertical = 0;        // arc seconds per pixel
    double PixelScaleHorizontal = 0;      // arc seconds per pixel
    double PixelHeightMicrons = 9.0;      // of the selected read-out mode
    double PixelWidthMicrons = 9.0;       // of the selected read-out mode
    long double GuidePixelHeightMicrons = 9.0;  // of the guiding read-out mode
    long double GuidePixelWidthMicrons = 9.0;   // of the guiding read-out mode
    std::uint16_t ReadoutRows = 512;      // rows of the selected read-out mode
    std::uint16_t GuideReadoutRows = 512;
    std::uint16_t ReadoutColumns = 765;   // pixels per line of the selected read-out mode
    std::uint16_t GuideReadoutColumns = 765;
    std::int32_t GuideDuringZivorOrod = 0;  // guiding runs during drift scans
    std::int32_t SelectedCCDRows = 512;   // rows of the chosen CCD, unbinned
    std::int32_t GuideCCDRows = 165;
    std::int32_t SelectedCCDDumpExtra = 4;  // extra lines beyond the chosen CCD's rows, unbinned
    std::int32_t GuideCCDDumpExtra = 0;
    std::int32_t BinnedCCDRows = 512;
    std::int32_t GuideBinnedRows = 165;
    std::int32_t BinnedDumpExtra = 4;
    std::int32_t GuideBinnedDumpExtra = 0;
    // UT of the moment a drift scan's stamps count from, to the microsecond
    // ("YYYY-MM-DDThh:mm:ss.ssssss"), set by the end of each image; written as
    // "StampOrigin" while it is not empty (the image's .ini), never read.
    std::string StampOrigin;
    // What the program clock was last set from, its bound and its instant
    // ("GPS, synchronised, bound 0.000050 s, set 2025-..."), set by the end
    // of each image; written as "TimeSource" while it is not empty,
    // never read.
    std::string TimeSource;
    std::int32_t ImagingCCDRows = 512;    // from the camera model data
    std::int32_t ImagingCCDDumpExtra = 4;
    std::int32_t TrackingCCDRows = 165;   // 0 without a tracking CCD
    std::int32_t TrackingCCDDumpExtra = 0;
    std::int32_t PartialTDI = 0;          // the current image is a partial-TDI image
    std::int32_t NoRampInPartialTDI = 0;  // the camera stores no ramp lines in partial TDI
    std::int32_t StoreRampPartialTDI = 1; // store the ramp lines of partial-TDI images
};

// What the settings file records about the camera and the driver. The
// camera layer fills these from its information blocks; the numbers are
// as the driver gives them (gains and pixel sizes in BCD).
struct TSettingReadoutMode {
    std::uint16_t mode = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t gain = 0;          // BCD, e-/ADU with two decimals
    std::uint32_t pixelWidth = 0;    // BCD, micrometres with two decimals
    std::uint32_t pixelHeight = 0;   // BCD
};

struct TSettingCameraInfo {
    std::uint16_t cameraType = 0;
    std::uint16_t firmwareVersion = 0;
    std::string cameraName;
    bool hasTrackingCCD = false;
    std::vector<TSettingReadoutMode> imagingModes;
    std::vector<TSettingReadoutMode> trackingModes;
    std::uint16_t badColumns = 0;
    std::uint16_t columns[4] = {0, 0, 0, 0};
    std::uint16_t imagingABG = 0;
    std::string serialNumber;
    std::uint16_t adSize = 0;
    std::uint16_t filterType = 0;
    std::uint16_t imagingCapabilities = 0;  // bit 0 frame transfer, bit 1 interline
    std::uint16_t imagingDumpExtra = 0;
    std::uint16_t trackingCapabilities = 0;
    std::uint16_t trackingDumpExtra = 0;
    std::uint16_t establishLinkCameraType = 0;  // camera type of the last link
};

struct TSettingDriverInfo {
    std::uint16_t version = 0;  // BCD
    std::string name;
    std::uint16_t maxRequest = 0;
};

// Where the settings find the camera and driver information. The camera
// layer installs one; without it the settings write no camera or driver
// lines and leave the camera members alone.
class TSettingInfoSource {
public:
    virtual ~TSettingInfoSource() = default;
    virtual TSettingCameraInfo CameraInfo() const = 0;
    virtual TSettingDriverInfo DriverInfo() const = 0;
};

// What loading one settings file found wrong with it. A program-folder file
// (the main file, a working or mode file) that is damaged is copied aside
// before anything can be saved over it.
//
// "Damaged" means one of:
//  - not a settings file at all: something other than a file stands in its
//    place (a directory), it cannot be read, it is larger than any settings
//    file (16 MiB), it holds bytes no text file holds (NUL and the other
//    control characters but tab, CR and LF: binary garbage, or the zeros a
//    crash can leave), or it holds no line of a known key (an empty file,
//    text of another kind). None of its lines is taken: the object keeps what
//    it had (after construction: the built-in values and the default list),
//    and every key counts as standing in for a lost value;
//  - truncated: its last line has no line end (every save ends each line with
//    CR LF). The lines are taken, but the cut line's key and every key the
//    file lacks stand in for lost values;
//  - bad values: a number that is no number or lies outside its type or its
//    key's range, or an over-long text. The file is taken; those keys get
//    their fallbacks and stand in for lost values.
// A file that is merely short (written by hand, or by an older version) is
// not damaged: its missing keys take their fallbacks without a word.

// Installs the information source (not owned; nullptr removes it).
void SetSettingInfoSource(const TSettingInfoSource* source);

class TSetting : public TSettingValues, public TSettingWorkingValues {
public:
    // Built-in values, then "set\settings.ini" of the program folder, or the
    // default list when there is none (the members keep the built-in values
    // until the next GetFromList).
    TSetting();
    TSetting(const TSetting& source);
    // An invalid source or the object itself leaves this object as it is
    // (with a note).
    TSetting& operator=(const TSetting& source);
    ~TSetting();

    // 1 while usable; else shows " No valid object in TSetting " and gives 0.
    int IsValid() const;

    // FrequencyCPU, FrequencyCPU_Current, MinutesAheadSystemTimer,
    // MinutesAheadUT and IsAtUT from the program clock (core::TimeDate, or
    // anything with its four getters, so the settings need not know the
    // clock's innards).
    template <class Clock>
    void SetFromTimeDate(Clock& clock);

    // Members from the key list. A real or GParam value that is not a number
    // gets the key's fallback (or keeps its value) and a line in the error
    // list naming the key; the members change together at the end. 1, or 0
    // when invalid.
    int GetFromList();
    // Key list from the members, then the information lines. 1, or 0.
    int PutToList();
    // The settings file's text as a save writes it (PutToList, then the
    // list); "" when invalid.
    std::string FileText();
    // Replaces the key list by the 166 default lines; members unchanged.
    int SetDefaultList();
    // Removes the line of the obsolete key "DifftimeWait".
    void DeleteObsoleteKeys();

    // Program folder + "set\settings.ini": 1 loaded, 0 missing or failed.
    int LoadSettings();
    // A working or mode file relative to the program folder, keeping the
    // common subset when UseCommon is set, and UseCommon and OpSys always.
    int LoadFromExeDirFile(const std::string& name);
    // Any settings file: 1 loaded, 0 missing or failed.
    int LoadFromFile(const std::string& path);

    // Saves write a temporary file beside the target, then move the old file
    // to its backup name, then rename the new one into place; a failed write
    // leaves the old file as it was. 1 saved, 0 invalid or not written.
    int SaveSettings();
    int SaveToExeDirFile(const std::string& name);
    int SaveToFile(const std::string& path);
    // The settings file beside an image: the image's path with ".ini" in
    // place of its extension (c:\img\image0007.fit -> c:\img\image0007.ini).
    int SaveImageIniFile(const std::string& imageFileName);

    void KeepCommonSettings();
    void RestoreCommonSettings();

    // The information steps of PutToList.
    void PutCameraInfoToList();
    void PutDriverInfoToList();
    void PutVersionToList();
    void PutTimeZoneToList();

    // A script's access to one key. Setting: PutToList, the key's line set to
    // `value` (an empty value deletes it), GetFromList; 1, or 0 when invalid
    // or when a value of the list was not a number (it got its fallback and
    // the error list names it). Reading: PutToList, then the key's value
    // ("" when absent).
    int SetKeyText(const std::string& key, const std::string& value);
    std::string GetKeyText(const std::string& key);
    // Whether SetKeyText(key, value) would take the value as it stands (a
    // key of the table read by its rules; any other key takes any text).
    // Changes and reports nothing, so a refusal can come before anything
    // is touched.
    bool KeyTakes(const std::string& key, const std::string& value) const;

    // What the loads since construction (or since the last report) found
    // damaged, in load order.
    const std::vector<TSettingLoadProblem>& LoadProblems() const { return Problems; }
    void ClearLoadProblems() { Problems.clear(); }

    // The key list (empty while invalid).
    const core::StringList& KeyList() const;

    // Copies every member except the marker, the key list, the kept common
    // copies and LastLoadedFile.
    void CopyMembers(const TSetting& source);
    void SetFileNames();

    // 1234 while usable.
    std::int32_t Valid = 0;

    // Program-folder names of the settings files.
    std::string SettingsFileName;
    std::string ZivorOrodDefaultFile;
    std::string PartialTDIDefaultFile;
    std::string StandardDefaultFile;
    std::string SubArrayDefaultFile;
    std::string SpeckleDefaultFile;
    std::string FastScanDefaultFile;
    std::string FocusDefaultFile;
    std::string SearchDefaultFile;
    std::string MainTempFile;
    std::string FocusTempFile;
    std::string SearchTempFile;

    // Full path of the file most recently loaded.
    std::string LastLoadedFile;

private:
    // How a load reads its file.
    enum class LoadKind { Main, ExeDir, User };
    int LoadPath(const std::string& path, LoadKind kind);
    // Reads a settings file into `lines` (the lines no save writes left out:
    // a cut-off last line, a key again, a line too long): 1 read, 0 missing,
    // -1 not a settings file (a problem is recorded and, for program-folder
    // files, the file copied aside).
    int ReadFile(const std::string& path, LoadKind kind, core::StringList& lines, bool& truncated);
    // After the GetFromList of a read file: records the damage its lines
    // showed and the keys that stand in for lost values (bad values, and
    // what a cut took), and copies a program-folder file with any of them
    // aside.
    void RecordLoad(const std::string& path, LoadKind kind, bool truncated);
    void AddProblem(TSettingLoadProblem problem);
    int SavePath(const std::string& path, bool createFolder);
    void SetLine(const std::string& key, const std::string& value);

    std::unique_ptr<core::StringList> List;
    // Kept copies of the common subset and UseCommon.
    TSettingValues KeptCommon;
    // Values GetFromList could not read at its last run, by table position.
    int BadValues = 0;
    std::bitset<kSettingKeyCount> BadKeys;
    // Keys whose member stands in for a value a damaged file lost; a working
    // file's load takes these from the working file even in the common subset.
    std::bitset<kSettingKeyCount> StandIns;
    std::vector<TSettingLoadProblem> Problems;
    // The bytes of the file being loaded, for its copy aside, and what its
    // lines showed wrong ("" when sound).
    std::string LastReadBytes;
    std::string LastReadDamage;
};

template <class Clock>
void TSetting::SetFromTimeDate(Clock& clock)
{
    FrequencyCPU = clock.GetFrequencyCPU();
    FrequencyCPU_Current = clock.GetFrequencyCPU();
    MinutesAheadSystemTimer = clock.GetMinutesAheadSystemTimer();
    MinutesAheadUT = clock.GetMinutesAheadUT();
    IsAtUT = clock.GetIsAtUT();
}

// Moves an existing file to its backup name, folder + base name + ".bak" +
// extension ("set\settings.ini" -> "set\settings.bak.ini"), replacing an
// older backup. Nothing happens when the file does not exist. True when
// there is nothing left in the way of a new file.
bool BackupSettingsFile(const std::string& path);

// Shows, in one message, every settings file the given objects found
// damaged since their last report (each file once, however many objects
// loaded it), with the keys that took their default values and where a
// damaged file was kept; while quiet the message goes to the error list.
// The objects' problems are cleared. Returns the number of files named.
int ReportSettingsLoadProblems(std::initializer_list<TSetting*> settings);

// The settings-like files of the program folder (the clock's settings, the
// filter names, the event list, the time servers) get the care settings.ini
// gets. A file is read whole: a NUL does not end its text. A line no save of
// the program writes (one holding a control byte, or a last line cut off
// without its line end) is damaged and not taken; the file's bytes are then
// kept aside once as "<name>.damaged-<date>" and the message of damaged
// settings files names it. Its owner saves over it no value it never read.
struct TSettingsLikeFile {
    core::StringList lines;      // every line of the file, the damaged ones too
    std::vector<bool> damaged;   // per line: not to be taken
    TSettingLoadProblem problem; // the file, its damage ("" while sound), its copy
    bool Damaged() const { return !problem.damage.empty(); }
    bool LineDamaged(int index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < damaged.size() && damaged[index];
    }
    // The lines to take, the damaged ones left out and each named
    // ("line N") among the problem's keys for the message.
    core::StringList SoundLines();
};

// Reads a settings-like file: 1 read (sound or with damaged lines), 0 missing,
// -1 not readable as a settings file at all (a directory, unreadable, too
// large: nothing taken, the damage says why).
int ReadSettingsLikeFile(const std::string& path, TSettingsLikeFile& file);

// Keeps the bytes of a settings file whose values were refused aside as
// "<name>.damaged-<date>" (once: a copy with the same bytes is used again).
// The copy's path, or "" when none could be made.
std::string KeepDamagedSettingsFile(const std::string& path);

// The message of damaged settings files for one file's problem (nothing when
// the file was sound); while quiet it goes to the error list.
void ReportSettingsLikeFile(const TSettingLoadProblem& problem);

// The image folder as the windows show it: the folder the settings name, or,
// when they name none, what the program does then:
// "<program folder>images/<date> (default)" ("images (default)" without a
// folder a night).
std::string ShownImageFolder(const TSetting& settings);
// The full path of an image folder as the settings name it (InitialDir) or
// a file names it (set/lastfile.ini): a relative one lies in the program
// folder, whatever the current directory; none chosen is the program
// folder's images/. The one road from a named folder to the folder used.
std::string FullImageFolder(const std::string& folder);

// The running operating system, for the settings file's information lines.
std::string GetOperatingSystemText();

// The three settings objects of the run, created and freed by the main window.
// Sett1 is the calling thread's: an image's read-out thread sees the image's
// own copy of the settings from its start to its end (app/image_run.h),
// every other thread the program's.
extern thread_local TSetting* Sett1;
extern TSetting* SettFastFocus;
extern TSetting* SettFastSearch;
