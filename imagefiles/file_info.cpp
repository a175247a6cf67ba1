// The header object: lifecycle, header lines, the camera-model line, file
// names, and reading and writing the SBIG ST-x header.

#include "imagefiles/file_info.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "imagefiles/header_rewrite.h"
#include "core/messages.h"
#include "core/shared_ini_file.h"
#include "imagefiles/image_size.h"
#include "imagefiles/sbig_header.h"
#include "platform/paths.h"

thread_local TFileInfo* FileInfo1 = nullptr;
TMyIniFile* SharedIniFile = nullptr;

namespace {

// The default header, in the key order of every header the program writes.
constexpr std::array<const char*, 42> DefaultLines = {
    "SBIG ST-7 Image",
    "File_version=3",
    "Data_version=1",
    "Exposure=-999",
    "Focal_length=-999",
    "Aperture=-999",
    "Response_factor=-999",
    "Note=Sekunden je Reihe 0.17140030555676",
    "Background=200",
    "Range=1000",
    "Height=2865",
    "Width=765",
    "Date=12/06/01",
    "Time=21:12:01",
    "Exposure_state=-999",
    "Temperature=-999",
    "Number_exposures=-999",
    "Each_exposure=-999",
    "History=R",
    "Observer=Observer",
    "X_pixel_size=-999",
    "Y_pixel_size=-999",
    "Pedestal=-999",
    "E_gain=-999",
    "User_1=-_",
    "User_2=-",
    "User_3=-",
    "User_4=Y2KYear=2002",
    "Filter=None",
    "Readout_mode=-999",
    "Track_time=-999",
    "Sat_level=65535",
    "Shiftime=0.17140030555676",
    "An_other_note=An other note",
    "Declination=1000.0000000000",
    "Right_ascension=1000.0000000000",
    "TIME_OBS=21:12:01.15",
    "KindImg=AnImage",
    "CCDHeight=-999",
    "RampStart=-999",
    "RampEnd=-999",
    "End",
};

// Keys a header read from a file must have, with the line that stands in
// for a missing one. Shiftime and TIME_OBS get their values from other keys.
struct MissingKey {
    const char* key;
    const char* line;
};
constexpr std::array<MissingKey, 15> MissingKeys = {{
    {"User_1", "User_1=-_"},
    {"User_2", "User_2=-"},
    {"User_3", "User_3=-"},
    {"User_4", "User_4=-"},
    {"Track_time", "Track_time=0"},
    {"Sat_level", "Sat_level=65535"},
    {"Shiftime", "Shiftime=0.0000000000"},
    {"An_other_note", "An_other_note=An other note"},
    {"Declination", "Declination=1000.0000000000"},
    {"Right_ascension", "Right_ascension=1000.0000000000"},
    {"TIME_OBS", nullptr},
    {"KindImg", "KindImg=AnImage"},
    {"CCDHeight", "CCDHeight=512"},
    {"RampStart", "RampStart=509"},
    {"RampEnd", "RampEnd=0"},
}};

// Model text of each camera-type code of the driver from 4 to 13.
constexpr std::array<const char*, 10> CameraTypeModels = {
    "ST-7", "ST-8", "PixCel255", "TCE", "PixCel237", "ST-K", "ST-9", "ST-V", "ST-10", "ST-1K"};

constexpr const char* FitsExtensions[] = {".fit", ".FIT", ".Fit", ".fits", ".FITS",
                                          ".Fits", ".fts", ".FTS", ".Fts"};

const char* const NotValidText = " TFileInfo is not a valid object ";
const char* const HeaderFullText = " Can add an item, fileinfo must be < 2048 bytes ";
const char* const NoDateRAFile = "nul.dat";

// Position of the model's end in the first line: the 1-based position of
// "Compressed" when it is there, else of "Image"; 0 when neither occurs.
std::size_t ModelMarkPosition(const std::string& first) {
    auto pos = first.find("Compressed");
    if (pos == std::string::npos) pos = first.find("Image");
    return pos == std::string::npos ? 0 : pos + 1;
}

// Start of the name part: after the last '/' or '\', or after a drive "C:".
std::size_t NameStart(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) return slash + 1;
    if (name.size() >= 2 && name[1] == ':') return 2;
    return 0;
}

// Position of the extension's dot in the name part, npos when there is none.
std::size_t ExtensionDot(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot < NameStart(name)) return std::string::npos;
    return dot;
}

} // namespace

// ---- lifecycle ----

TFileInfo::TFileInfo()
    : HeaderLines(std::make_unique<core::StringList>()),
      FitsKeys(std::make_unique<core::StringList>()),
      StoreDateRA(std::make_unique<TStoreDateRA>()) {
    Valid = ValidMagic;
    SetDefaults();
}

TFileInfo::~TFileInfo() { Valid = 0; }

TFileInfo::TFileInfo(const TFileInfo& source) : TFileInfo() { *this = source; }

TFileInfo& TFileInfo::operator=(const TFileInfo& source) {
    if (this == &source) return *this;
    Valid = 0;
    *HeaderLines = *source.HeaderLines;
    *FitsKeys = *source.FitsKeys;
    SetFileName(source.FileName);
    *StoreDateRA = *source.StoreDateRA;
    FitsFileInfo = source.FitsFileInfo;
    Cxx = source.Cxx;
    IsFitsFlag = source.IsFitsFlag;
    FitsFileInfo.IsFitsFlag = IsFitsFlag;
    HeaderSize = source.HeaderSize;
    ExposureSeconds = source.ExposureSeconds;
    EachExposureSeconds = source.EachExposureSeconds;
    MinutesAheadUT = source.MinutesAheadUT;
    Instrument = source.Instrument;
    Valid = ValidMagic;
    return *this;
}

bool TFileInfo::IsValid() const {
    if (Valid == ValidMagic) return true;
    core::ShowMessage(NotValidText);
    return false;
}

void TFileInfo::Report(const std::string& text) const {
    if (Quiet == 0) core::ShowMessage(text);
}

// ---- file name ----

bool TFileInfo::IsFitsFileName(const std::string& name) {
    if (IsGrowingFileName(name)) return IsFitsFileName(name.substr(0, name.size() - std::strlen(kGrowingFileSuffix)));
    const auto dot = ExtensionDot(name);
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot);
    return std::any_of(std::begin(FitsExtensions), std::end(FitsExtensions),
                       [&](const char* e) { return ext == e; });
}

void TFileInfo::SetFileName(const std::string& name) {
    FileName = name;
    if (IsFitsFileName(name)) {
        IsFitsFlag = 1;
        HeaderSize = FitsHeaderBytes;
    } else {
        IsFitsFlag = 0;
        HeaderSize = SbigHeaderBytes;
    }
    FitsFileInfo.IsFitsFlag = IsFitsFlag;
}

std::string TFileInfo::GetFilePath() const { return FileName.substr(0, NameStart(FileName)); }

void TFileInfo::SetFilePath(const std::string& folder) { FileName = folder + GetFileNameAndExt(); }

std::string TFileInfo::GetFileExt() const {
    const auto dot = ExtensionDot(FileName);
    return dot == std::string::npos ? std::string() : FileName.substr(dot);
}

void TFileInfo::SetFileExt(const std::string& ext) {
    FileName = GetFilePath() + GetFileNameWithoutExt() + ext;
}

std::string TFileInfo::GetFileNameAndExt() const { return FileName.substr(NameStart(FileName)); }

void TFileInfo::SetFileNameAndExt(const std::string& text) { FileName = GetFilePath() + text; }

std::string TFileInfo::GetFileNameWithoutExt() const {
    const auto start = NameStart(FileName);
    const auto dot = ExtensionDot(FileName);
    return dot == std::string::npos ? FileName.substr(start) : FileName.substr(start, dot - start);
}

void TFileInfo::SetFileNameWithoutExt(const std::string& text) {
    FileName = GetFilePath() + text + GetFileExt();
}

std::string TFileInfo::GetFileDrive() const {
    if (FileName.size() >= 2 && FileName[1] == ':') return FileName.substr(0, 2);
    // A network name: two separators, the server, a separator, the share.
    auto isSep = [](char c) { return c == '/' || c == '\\'; };
    if (FileName.size() > 2 && isSep(FileName[0]) && isSep(FileName[1])) {
        const auto server = FileName.find_first_of("/\\", 2);
        if (server == std::string::npos) return FileName;
        const auto share = FileName.find_first_of("/\\", server + 1);
        return share == std::string::npos ? FileName : FileName.substr(0, share);
    }
    return std::string();
}

void TFileInfo::SetFileDrive(const std::string& drive) {
    // Only the old drive part is replaced; a name without one keeps its
    // whole folder.
    const std::string folder = GetFilePath().substr(GetFileDrive().size());
    FileName = drive + folder + GetFileNameAndExt();
}

// ---- header lines ----

void TFileInfo::SetDefaults() {
    HeaderLines->Clear();
    for (const char* line : DefaultLines) HeaderLines->Add(line);
    MinutesAheadUT = 0;
}

int TFileInfo::GetTextSize() const {
    int size = 1;
    for (const auto& line : HeaderLines->Lines()) size += static_cast<int>(line.size()) + 4;
    return size;
}

int TFileInfo::AddItem(const std::string& line) {
    int end = HeaderLines->IndexOf("End");
    if (end < 0) end = HeaderLines->Add("End");
    const int written = SbigEncodedTextSize(HeaderLines->Lines()) + SbigEncodedLineSize(line);
    if (GetTextSize() + static_cast<int>(line.size()) + 8 < SbigHeaderBytes &&
        written <= SbigHeaderTextLimit) {
        HeaderLines->Insert(end, line);
        return 1;
    }
    core::ShowMessage(HeaderFullText);
    return 0;
}

void TFileInfo::AddMissingKeys() {
    for (const auto& missing : MissingKeys) {
        if (!RawValue(missing.key).empty()) continue;
        const std::string key = missing.key;
        if (key == "TIME_OBS") {
            const std::string time = RawValue("Time");
            AddItem(time.empty() ? "TIME_OBS=00:00:00.00" : "TIME_OBS=" + time + ".00");
        } else if (AddItem(missing.line) == 1 && key == "Shiftime") {
            // The line time of older headers stands only in the Note; a
            // Note whose number does not read leaves the line time unknown
            // (0) rather than failing the whole header.
            try {
                SetSecondsPerLine(GetSecondsPerLine());
            } catch (const HeaderNumberError&) {
            }
        }
    }
}

std::string TFileInfo::RawValue(const std::string& key) const {
    const int index = HeaderLines->IndexOfName(key);
    return index < 0 ? std::string() : HeaderLines->ValueFromIndex(index);
}

bool TFileInfo::PutValue(const std::string& key, const std::string& value) {
    const int index = HeaderLines->IndexOfName(key);
    const std::string line = key + "=" + value;
    const int oldLine = index < 0 ? 0 : SbigEncodedLineSize((*HeaderLines)[index]);
    const int newLine = value.empty() ? 0 : SbigEncodedLineSize(line);
    if (newLine > oldLine &&
        SbigEncodedTextSize(HeaderLines->Lines()) - oldLine + newLine > SbigHeaderTextLimit) {
        // Cutting the header on writing would lose "End" and the keys
        // behind it; refusing the one change keeps the rest intact.
        core::ShowMessage(HeaderFullText);
        return false;
    }
    if (value.empty()) {
        if (index >= 0) HeaderLines->Delete(index);
    } else if (index >= 0) {
        (*HeaderLines)[index] = line;
    } else {
        HeaderLines->Add(line);
    }
    return true;
}

std::string TFileInfo::GetValue(const std::string& key) const {
    if (!IsValid()) return "Error";
    return RawValue(key);
}

void TFileInfo::SetValue(const std::string& key, const std::string& value) {
    if (!IsValid()) return;
    PutValue(key, value);
}

void TFileInfo::PutFitsKey(const std::string& key, const std::string& value) {
    const int index = FitsKeys->IndexOfName(key);
    if (value.empty()) {
        if (index >= 0) FitsKeys->Delete(index);
    } else if (index >= 0) {
        (*FitsKeys)[index] = key + "=" + value;
    } else {
        FitsKeys->Add(key + "=" + value);
    }
}

std::string TFileInfo::FitsKeyValue(const std::string& key) const {
    const int index = FitsKeys->IndexOfName(key);
    return index < 0 ? std::string() : FitsKeys->ValueFromIndex(index);
}

// ---- camera-model line ----

void TFileInfo::SetCameraType(int cameraType) {
    SetSatLevel(65535);
    const bool known = cameraType >= 4 && cameraType <= 13;
    SetCameraModel(known ? CameraTypeModels[cameraType - 4] : "ST-X");
    if (cameraType == 6 || cameraType == 8) SetSatLevel(16383);
}

void TFileInfo::SetCameraModel(const std::string& model) {
    if (HeaderLines->Count() == 0) HeaderLines->Add("Image");
    std::string& first = (*HeaderLines)[0];
    const std::size_t p = ModelMarkPosition(first);
    if (p >= 2) first.erase(0, p - 2);
    first.insert(0, model);
}

std::string TFileInfo::GetCameraModel() const {
    if (!IsValid()) return "Error";
    if (HeaderLines->Count() == 0) return std::string();
    const std::string& first = (*HeaderLines)[0];
    const std::size_t p = std::min<std::size_t>(ModelMarkPosition(first), 8);
    return p >= 2 ? first.substr(0, p - 2) : std::string();
}

void TFileInfo::SetCompressed(int flag) {
    if (HeaderLines->Count() == 0) return;
    std::string& first = (*HeaderLines)[0];
    const auto compressed = first.find("Compressed");
    if (flag != 0 && compressed == std::string::npos) {
        const auto image = first.find("Image");
        if (image != std::string::npos) first.insert(image, "Compressed ");
    } else if (flag == 0 && compressed != std::string::npos) {
        first.erase(compressed, 11);
    }
}

// ---- reading and writing ----

long double TFileInfo::GetDataSize() const {
    if (!IsValid()) return -1;
    return static_cast<long double>(GetHeight()) * GetWidth() * 2;
}

int TFileInfo::ReadFileInfo(const std::string& name) {
    if (!IsValid()) return -1;
    if (IsFitsFileName(name)) {
        // Read and convert into a copy: a file that fails half-way (wrong
        // BITPIX, a bad number) leaves this header, its cards and its name as
        // they were, so a later save cannot write a mix into the old file.
        TFileInfo trial(*this);
        trial.SetQuiet(Quiet);
        trial.DoNotAsk = DoNotAsk;
        const int result = trial.ReadFitsHeader(name);
        if (result != 0) return result;
        const int quiet = Quiet;
        const int doNotAsk = trial.DoNotAsk;
        *this = trial;
        Quiet = quiet;
        DoNotAsk = doNotAsk;
        SetFileName(name);
        return 0;
    }
    return ReadSbigHeader(name, true);
}

int TFileInfo::ReadSbigHeader(const std::string& name, bool hasPixelRows) {
    FileHandle file = FileHandle::OpenRead(name);
    if (!file.IsOpen()) {
        Report("Can not open File");
        return -1;
    }
    SbigHeaderBlock block{};
    if (file.ReadAt(0, block.data(), block.size()) < block.size()) {
        Report(" Can not read File");
        return -1;
    }
    struct stat st {};
    const std::int64_t fileBytes = ::fstat(file.Fd(), &st) == 0 ? st.st_size : -1;
    file.Close();

    SbigHeaderDecoding decoded = DecodeSbigHeader(block);
    if (hasPixelRows) {
        // An image's rows lie behind the header: a size below 1 or rows
        // beyond the end of the file are refused before the header replaces
        // the current one.
        const core::StringList lines(decoded.lines);
        const std::string problem =
            ImageSizeProblem(name, "Height", lines.Values("Height"), "Width",
                             lines.Values("Width"), fileBytes - SbigHeaderBytes, 1);
        if (!problem.empty()) {
            Report(problem);
            return -1;
        }
    }
    if (!decoded.hasEnd && DoNotAsk == 0) {
        const int answer = core::MessageDlg(" Is this really a *.st? file (SBIG file format?)",
                                            platform::DialogKind::Confirmation,
                                            platform::DialogButtons::YesNo);
        // Yes stands for "Yes to all": the question is not asked again.
        if (answer == platform::IDYES) DoNotAsk = 1;
    }
    // Only a header that was read replaces the old one, with its name, so a
    // later save never writes the old lines into the new file.
    *HeaderLines = core::StringList(std::move(decoded.lines));
    SetFileName(name);
    ExposureSeconds = GetExposure() / 100.0L;
    EachExposureSeconds = GetEachExposure() / 100.0L;
    Valid = ValidMagic;
    AddMissingKeys();
    // The cards follow the lines read; an incomplete header is reported when
    // it is written as FITS, not when an ST-x file is merely read.
    const int quiet = FitsFileInfo.Quiet;
    FitsFileInfo.Quiet = 1;
    SbigToFits();
    FitsFileInfo.Quiet = quiet;
    return 0;
}

void TFileInfo::AppendDateRARecord(const std::string& name) {
    if (SharedIniFile == nullptr) return;
    const std::string dataFile = SharedIniFile->ReadDataFileVembra();
    if (dataFile == NoDateRAFile) return;
    StoreDateRA->SetFileName(dataFile);
    if (StoreDateRA->OpenDateRAFile() != 0) return;
    const long double jd = Calc.JulianDayOfText(RawValue("Date"), RawValue("TIME_OBS"));
    long double ra = 1000, dec = 1000;
    try {
        ra = GetRightAscensionOfLine(0);
        dec = GetDeclination();
    } catch (const HeaderNumberError&) {
        // A header without a usable line time or position still gets its
        // record, with the unknown markers.
    }
    StoreDateRA->AddDateRAToFile(jd, ra, dec, ExposureSeconds, name);
    StoreDateRA->CloseDateRAFile();
}

int TFileInfo::WriteFileInfo(const std::string& name, int overwriteSilently, const std::string& into) {
    if (!IsValid()) return -1;
    AppendDateRARecord(name);
    const std::string& path = into.empty() ? name : into;

    if (IsFitsFileName(name)) {
        SbigToFits();
        const int result = WriteFitsHeader(path);
        if (result == 0) SetFileName(name);
        return result;
    }

    FileHandle file;
    const bool exists = FileExists(path);
    if (exists) {
        if (overwriteSilently == 0 &&
            core::MessageBox("File exists, overwrite? ", "Overwrite?",
                             platform::DialogButtons::OkCancel) != platform::IDOK)
            return -2;
        // The pixel rows behind the header stay where they are.
        file = FileHandle::OpenReadWrite(path);
    } else {
        file = FileHandle::Create(path);
    }
    if (!file.IsOpen()) {
        Report("Can not open File (to write)");
        return -1;
    }
    const int result = WriteSbigHeader(file);
    if (result == 0) SetFileName(name);
    return result;
}

int TFileInfo::WriteSbigHeader(FileHandle& file) {
    const SbigHeaderEncoding encoded = EncodeSbigHeader(HeaderLines->Lines());
    for (const auto& line : encoded.droppedLines)
        core::ShowMessage(" Header full, line not written: " + line);
    // Whole or not at all, whatever cuts the write off.
    const bool written =
        RewriteHeader(file, std::string(reinterpret_cast<const char*>(encoded.bytes.data()), encoded.bytes.size()));
    const bool closed = file.Close();
    if (!written || !closed) {
        Report(" Can not write File");
        return -1;
    }
    return 0;
}

int TFileInfo::WriteFileInfoToHandle(FileHandle& handle) {
    if (!IsValid()) return -1;
    if (!handle.IsOpen()) {
        Report("File is not open (to write File Header)");
        return -1;
    }
    return WriteSbigHeader(handle);
}

int TFileInfo::AskAndWriteFileInfo(int overwriteSilently) {
    if (core::MessageBox(FileName, " Do you want to save the File Info ",
                         platform::DialogButtons::YesNo) == platform::IDYES)
        WriteFileInfo(FileName, overwriteSilently);
    return 1;
}

int TFileInfo::LoadTemplateFile() {
    if (!IsValid()) return -1;
    const std::string name = platform::ProgramFile("set\\filest7.ini");
    FileName = name;
    // The template is a header without pixel rows, whatever its Height.
    if (FileExists(name)) return ReadSbigHeader(name, false);
    Report(" Can not open file " + name + " Set all to default ");
    SetDefaults();
    WriteFileInfo(name, 1);
    return -1;
}
