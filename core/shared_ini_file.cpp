/*
 * Keeps a small ini file shared with companion programs, and appends fixed-width text records to a
 * data file. The ini side holds no open file: its public calls check the validity marker, then
 * build a fresh core::IniFile, with writes meeting in WriteString. The record side keeps one
 * descriptor from open to close; AddDateRAToFile opens it when needed, has FormatLine build the
 * record and writes that at the file's end. A null-device name goes through the same calls without
 * a descriptor.
 */
#include "core/shared_ini_file.h"
#include "platform/file_door.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/ini_file.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "core/string_list.h"
#include "platform/paths.h"

namespace {

const char* const kSharedIniName = "TR_PM_V1.ini";
const char* const kNoRecordFile = "nul.dat";
constexpr int kValidIni = 123;
// Must not be less than the 142-byte record, since AddDateRAToFile cuts its copy to the buffer's
// size.
constexpr int kBufferSize = 150;
constexpr int kFieldWidth = 20;
constexpr int kNameWidth = 40;

// Windows takes "nul" with any extension as the null device, so the
// companion's "nul.dat" means no record file.
bool IsNullDeviceName(const std::string& path)
{
    // Only the part before the first dot counts, so "nul.dat" gives "nul"; a name without a dot is
    // compared whole.
    std::string name = platform::ExtractFileName(path);
    std::string base = name.substr(0, name.find('.'));
    return core::SameTextAscii(base, "nul") || path == "/dev/null";
}

} // namespace

// ---- TMyIniFile -----------------------------------------------------------

TMyIniFile::TMyIniFile()
{
    // The name is joined on directly, so the folder's text has to end with its separator.
    Path = platform::WindowsFolder() + kSharedIniName;
    Valid = kValidIni;
}

TMyIniFile::~TMyIniFile()
{
    // Every write went to disk when it was made; nothing is pending.
    Valid = 0;
}

bool TMyIniFile::IsValid() const
{
    if (Valid == kValidIni)
        return true;
    core::ShowMessage("TMyIniFile is not valid " + core::FormatInt(Valid));
    return false;
}

void TMyIniFile::WriteString(const std::string& section, const std::string& key,
                             const std::string& value)
{
    std::error_code ec;
    // The error code is not looked at; the result of the write below decides whether the user sees
    // a message.
    std::filesystem::create_directories(platform::ExtractFilePath(Path), ec);
    // Direct mode re-reads the file for the change and refuses to replace a
    // file it could not read, so the companion programs' sections survive.
    core::IniFile ini(Path, core::IniFile::Mode::Direct);
    // What a damaged file held beside the lines taken (garbage, lines after
    // a NUL) is kept once as a copy and named before the file is written.
    if (ini.HasProblem()) {
        TSettingLoadProblem problem = ini.Problem();
        // Copied before the report, so the report can carry the copy's name, and before the write,
        // which changes the original.
        problem.copiedTo = KeepDamagedSettingsFile(Path);
        ReportSettingsLikeFile(problem);
    }
    if (!ini.WriteString(section, key, value))
        core::ShowMessage("Unable to write to " + Path);
}

void TMyIniFile::WriteProgramDir(const std::string& key)
{
    if (!IsValid())
        return;
    WriteString("Dirs1", key, platform::ProgramFolder());
}

std::string TMyIniFile::ReadDataFileVembra() const
{
    if (!IsValid())
        return kNoRecordFile;
    core::IniFile ini(Path);
    // The fallback name is one IsNullDeviceName accepts, so a TStoreDateRA given it takes records
    // without touching a file.
    return ini.ReadString("Files1", "DataFileVembra", kNoRecordFile);
}

void TMyIniFile::WriteLastImageTarvelo(const std::string& fileName)
{
    if (!IsValid())
        return;
    WriteString("Files1", "LastImageTarvelo", fileName);
}

// ---- TStoreDateRA ---------------------------------------------------------

TStoreDateRA::TStoreDateRA() : Buffer(kBufferSize, 0) {}

TStoreDateRA::~TStoreDateRA()
{
    CloseDateRAFile();
}

// The descriptor is not copied, as two objects would otherwise close the same one. The buffer
// takes only its size, and LastRecord starts empty.
TStoreDateRA::TStoreDateRA(const TStoreDateRA& source)
    : FileName(source.FileName), RecordLength(source.RecordLength),
      Buffer(source.Buffer.size(), 0)
{
}

TStoreDateRA& TStoreDateRA::operator=(const TStoreDateRA& source)
{
    // Without this test, assigning an object to itself would close its own open file.
    if (&source == this)
        return *this;
    CloseDateRAFile();
    FileName = source.FileName;
    RecordLength = source.RecordLength;
    Buffer.assign(source.Buffer.size(), 0);
    return *this;
}

void TStoreDateRA::SetFileName(const std::string& name)
{
    // Takes effect at the next open: while a file is open, records go on to that one.
    FileName = name;
}

int TStoreDateRA::OpenDateRAFile()
{
    CloseDateRAFile();
    if (IsNullDeviceName(FileName)) {
        NullDevice = true;
        Open = true;
        Position = 0;
        return 0;
    }
    const std::string path = platform::UserPath(FileName);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // Creating without O_TRUNC keeps the content if another program makes the file just after
        // the existence test. After a failed creation the open below is still tried, and it
        // decides the result.
        int created = platform::OpenFile(path, O_WRONLY | O_CREAT, nullptr, 0666);
        if (created < 0)
            core::ShowMessage("TStoreDateRA::OpenDateRAFile() : Can not open File (FileCreate) " +
                              FileName);
        else
            ::close(created);
    }
    Handle = platform::OpenFile(path, O_RDWR);
    if (Handle < 0) {
        core::ShowMessage("TStoreDateRA::OpenDateRAFile() : Can not open File (FileOpen) " +
                          FileName);
        return -1;
    }
    Position = static_cast<std::int32_t>(::lseek(Handle, 0, SEEK_END));
    Open = true;
    return 0;
}

void TStoreDateRA::CloseDateRAFile()
{
    if (Handle >= 0)
        ::close(Handle);
    // Back to -1, so that a second call, such as the destructor's, does not close a number the
    // system has since given to another file.
    Handle = -1;
    Open = false;
    NullDevice = false;
}

int TStoreDateRA::AddDateRAToFile(long double julianDay, long double rightAscension,
                                  long double declination, long double exposure,
                                  const std::string& imageFileName)
{
    static const std::string context =
        " TStoreDateRA::AddDateRAToFile(long double d,long double r,long double e, AnsiString "
        "FileName)  \n";
    if (!Open && OpenDateRAFile() == -1)
        return -1;
    // Built before the null-device test, so LastLine gives the record even when nothing is
    // written.
    LastRecord = FormatLine(julianDay, rightAscension, declination, exposure, imageFileName);
    if (NullDevice)
        return 0;
    // Sought anew for each record, because another program may have lengthened the file since the
    // last one.
    off_t end = ::lseek(Handle, 0, SEEK_END);
    if (end < 0) {
        core::ShowMessage(context + " Error FileSeek in File: " + imageFileName);
        return -1;
    }
    Position = static_cast<std::int32_t>(end);
    int length = std::min<int>(RecordLength, static_cast<int>(LastRecord.size()));
    length = std::min<int>(length, static_cast<int>(Buffer.size()));
    std::memcpy(Buffer.data(), LastRecord.data(), static_cast<size_t>(length));
    int done = 0;
    // One write may take only part of the record, so the loop goes on from `done`. An interrupted
    // call is repeated; a result of 0 ends the loop, which could otherwise run forever.
    while (done < length) {
        ssize_t n = ::write(Handle, Buffer.data() + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<int>(n);
    }
    if (done < length) {
        core::ShowMessage(context + " Error writing line to file: " + imageFileName);
        return -1;
    }
    return 0;
}

std::string TStoreDateRA::FormatNumber(long double value)
{
    // 2451545 becomes "2451545.000000000", 17 characters: two blanks go in front to make 19 and
    // one behind to make 20. A text of 19 gets only the blank behind.
    std::string text = core::FormatFixed(value, 18, 9);
    // Too wide for its field: the exponent form with as many digits as fit,
    // so that every record keeps its 142 bytes.
    for (int precision = 18; text.size() > kFieldWidth && precision >= 1; --precision)
        text = core::FormatExponent(value, precision, 0);
    if (text.size() < kFieldWidth - 1)
        text.insert(0, kFieldWidth - 1 - text.size(), ' ');
    if (text.size() < kFieldWidth)
        text.append(kFieldWidth - text.size(), ' ');
    return text;
}

std::string TStoreDateRA::FormatLine(long double julianDay, long double rightAscension,
                                     long double declination, long double exposure,
                                     const std::string& imageFileName)
{
    // The widths add up to the record length: 4 * 20 + 40 + 20 + 2 = 142. RecordLength in the
    // header must change along with any of them.
    std::string line = FormatNumber(julianDay) + FormatNumber(rightAscension) +
                       FormatNumber(declination) + FormatNumber(exposure);
    // Cut before padding, so the subtraction below cannot go under zero and wrap.
    std::string name = imageFileName.substr(0, kNameWidth);
    name.append(kNameWidth - name.size(), ' ');
    line += name;
    line.append(20, ' ');
    line += "\r\n";
    return line;
}
