#include "app/time_stamp_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "app/growing_image.h"
#include "core/file_input.h"
#include "core/image_hold.h"
#include "core/ini_file.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_handle.h"
#include "platform/file_door.h"
#include "platform/main_thread.h"
#include "platform/notifier.h"
#include "platform/paths.h"

TTimeStampFiles TimeStampData;

const char* const TTimeStampFiles::NoClockText =
    " Error: TimeDate2a==NULL in TTimeStampForm::ShowTimeStampData1Click(TObject *Sender)";

namespace {

// The largest time-stamp file read back: ten million stamps of a scan with
// room to spare, never the memory of the machine.
constexpr std::size_t kMaxStampFileBytes = 256u << 20;

const char* const kFilter = "*.tsf|*.tsf|*.txt|*.txt|*.*|*.*";
const std::string kCannotOpen = " Can not open File for timestamp data  ";
constexpr std::size_t kLongestHeaderLine = 289;

std::string WithSeparator(std::string text, char separator)
{
    if (separator != '.') std::replace(text.begin(), text.end(), '.', separator);
    return text;
}

// A file written beside its final name and renamed into place.
class AtomicFile {
public:
    explicit AtomicFile(std::string path) : path_(std::move(path)), temp_(path_ + kStampTempSuffix)
    {
        // Emptied where it stands when it is a file; anything else under the
        // name (a folder, a FIFO, a link) is a failure to name.
        fd_ = platform::OpenFile(temp_, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
        if (fd_ < 0) error_ = errno;
    }
    ~AtomicFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!done_) std::remove(temp_.c_str());
    }
    bool IsOpen() const { return fd_ >= 0; }
    void Line(const std::string& text)
    {
        text_ += text;
        text_ += "\r\n";
        if (text_.size() >= (1u << 16)) Flush();
    }
    bool Commit()
    {
        errno = 0;
        const bool written = Flush() && error_ == 0;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && error_ == 0) error_ = errno;
        if (!written || error_ != 0 || std::rename(temp_.c_str(), path_.c_str()) != 0) {
            if (error_ == 0) error_ = errno;
            return false;
        }
        done_ = true;
        return true;
    }
    // What the user needs to mend a failure: the file and the system's reason.
    std::string Failure() const
    {
        return path_ + ": " + std::strerror(error_ != 0 ? error_ : EIO) + " ";
    }

private:
    bool Flush()
    {
        if (fd_ < 0 || error_ != 0) return false;
        std::size_t done = 0;
        while (done < text_.size()) {
            const ssize_t n = ::write(fd_, text_.data() + done, text_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        text_.clear();
        return true;
    }

    std::string path_, temp_, text_;
    int fd_ = -1;
    bool done_ = false;
    int error_ = 0;
};

const char* const kNoStamps = " No time stamp information saved ";

// One table value: 8 significant digits, 4 decimals, right-aligned.
std::string Column(long double value, std::size_t width, char decimal)
{
    std::string text = WithSeparator(core::FormatFixed(value, 8, 4), decimal);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string Number(int value, std::size_t width)
{
    std::string text = core::FormatInt(value);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

struct AutoSaveReset {
    int& flag;
    ~AutoSaveReset() { flag = 0; }
};

} // namespace

TTimeStampSeparators ReadTimeStampSeparators()
{
    core::IniFile ini(platform::ProgramFile("set\\TimeStamp.ini"));
    ini.Reload();
    TTimeStampSeparators s;
    const int decimal = ini.ReadInteger("Items", "DecimalSeparatorCharNr", 46);
    const int column = ini.ReadInteger("Items", "ColumnSeparatorCharNr", 32);
    // Any other byte garbles every number of the stamp files: a digit reads
    // as part of the number, a line end splits it.
    if (decimal == '.' || decimal == ',')
        s.Decimal = static_cast<char>(decimal);
    else
        core::ShowMessage(" " + ini.FileName() + ": [Items] DecimalSeparatorCharNr=" +
                          ini.ReadString("Items", "DecimalSeparatorCharNr", "") +
                          " is no decimal separator (46 '.' or 44 ','), '.' is used ");
    // The column separator parts the numbers of a line: a blank, a tab or
    // a printable sign that is no part of a number (no digit, sign, point or
    // the decimal separator); anything else would join or split numbers.
    const bool printable = column == '\t' || (column >= 32 && column <= 126);
    const bool inNumbers = (column >= '0' && column <= '9') || column == '+' || column == '-' || column == '.' ||
                           column == s.Decimal || column == 'e' || column == 'E';
    if (printable && !inNumbers)
        s.Column = static_cast<char>(column);
    else
        core::ShowMessage(" " + ini.FileName() + ": [Items] ColumnSeparatorCharNr=" +
                          ini.ReadString("Items", "ColumnSeparatorCharNr", "") +
                          " is no column separator (a blank, a tab or a sign no number holds), ' ' is used ");
    ini.ReportProblems();
    return s;
}

std::string FormatStampNumber(long double value, int precision, int digits, char decimalSeparator)
{
    return WithSeparator(core::FormatFixed(value, precision, digits), decimalSeparator);
}

bool ReadStampNumber(const std::string& text, long double& value)
{
    std::string t = text;
    std::replace(t.begin(), t.end(), ',', '.');
    const auto v = core::TextToFloat(t);
    if (!v) return false;
    value = *v;
    return true;
}

std::string TimeStampHeaderText(const std::string& sep)
{
    return "     Line" + sep + "          Time   " + sep + "   Difference " + sep + "Error (mean)" + sep +
           "Error(whole)";
}

std::string TimeStampLineText(int line, long double time, long double difference, long double errorToMean,
                              long double errorToWhole, const std::string& sep, char decimal)
{
    return Number(line, 7) + sep + Column(time, 17, decimal) + sep + Column(difference, 14, decimal) + sep +
           Column(errorToMean, 12, decimal) + sep + Column(errorToWhole, 12, decimal) + " ";
}

std::string TimeStampPairText(int frame, long double time, long double difference, const std::string& sep,
                              char decimal)
{
    return Number(frame, 7) + sep + Column(time, 17, decimal) + sep + Column(difference, 14, decimal) + sep;
}

TTimeStampTable TTimeStampFiles::TimeStampTable(const TTimeStampTableStyle& style) const
{
    TTimeStampTable table;
    if (TimeDate2a == nullptr) return table;
    const core::TimeDate& clock = *TimeDate2a;
    const int kind = Kind();
    const bool lineTable = kind == 1 || kind == 2 || kind == 3 || (kind == 6 && FastScan() == 1);
    const bool speckleTable = kind == 6 && FastScan() == 0;
    const bool pairTable = kind == 5 || kind == 11;
    if (!lineTable && !speckleTable && !pairTable) return table;
    table.ErrorRelativeToMean = lineTable;

    const int n = StampsInUse();
    // A sub-frame's line count is the index of its last stamp: 0 means no frame.
    const bool empty = kind == 11 ? clock.GetLineCount() < 1 || n == 0 : n == 0;
    if (empty) {
        table.Message = kNoStamps;
        return table;
    }
    const auto stamp = [&clock](int i) { return static_cast<long double>(clock.LineStamps[static_cast<std::size_t>(i)]); };
    const auto inRange = [this](int i) { return i >= FirstLine && i <= LastLine; };
    const long double scale = style.ScaleFactor;
    const std::string& sep = style.ColumnSeparator;
    const char dec = style.DecimalSeparator;

    if (pairTable) {
        table.Lines.push_back(" time1 in   " + style.UnitText);
        // Sub-array images count from their first stamp, sub-frames from the run start.
        const long double reference = kind == 5 ? stamp(0) : 0.0L;
        long double previous = reference;
        for (int i = 0; i < n; ++i) {
            const long double difference = stamp(i) - previous;
            const long double time = stamp(i) - reference;
            previous = stamp(i);
            if (inRange(i))
                table.Lines.push_back(std::string(i % 2 == 0 ? "B" : "E") + sep +
                                      TimeStampPairText(i / 2, time * scale, difference * scale, sep, dec));
        }
        if (kind == 5) table.Lines.push_back("Only the last Frames are stored (LinesCCD/HeightSubArray)");
        return table;
    }

    const long double interval = clock.GetLineInterval();
    table.ShowsLineInterval = true;
    table.LineInterval = interval;
    table.Lines.push_back(" time in  " + style.UnitText);
    table.Lines.push_back(TimeStampHeaderText(sep));

    // Frames of H lines (speckle); no speckle image since the start leaves
    // H at 0, which is read as frames of one line: no frame starts.
    const int h = std::max(LinesPerFrame, 1);
    const long double extra = ExtraLinesPerFrame;
    const auto frameStart = [h](int i) { return (i + 1) % h == 1; };

    long double sum = 0;
    int count = 0;
    if (lineTable) {
        const int f = n > 200 ? 30 : n > 100 ? 15 : 10;
        for (int i = f; i <= n - 2; ++i, ++count) sum += stamp(i) - stamp(i - 1);
    } else {
        for (int i = 10; i <= n - 1; ++i) {
            if (frameStart(i)) continue;
            sum += stamp(i) - stamp(i - 1);
            ++count;
        }
    }
    const long double mean = count > 0 ? sum / count : 0.0L;

    long double previous = 0;
    for (int i = 0; i < n; ++i) {
        const long double time = stamp(i);
        const long double difference = time - previous;
        previous = time;
        if (!inRange(i)) continue;
        long double errorToMean = mean - difference;
        long double errorToWhole = time - (i + 1) * interval;
        if (lineTable) {
            table.Lines.push_back(TimeStampLineText(i, time * scale, difference * scale, errorToMean * scale,
                                                    errorToWhole * scale, sep, dec));
            continue;
        }
        // The exposure between two frames lasts E further line periods.
        if (i > 0 && frameStart(i)) errorToMean = (extra + 1) * interval - difference;
        errorToWhole -= (i / h) * extra * interval;
        const char* tag = frameStart(i) && h > 1 ? "n" : " ";
        table.Lines.push_back(tag + sep + TimeStampLineText(i, time * scale, difference * scale, errorToMean * scale,
                                                            errorToWhole * scale, sep, dec));
    }
    return table;
}

std::vector<std::string> TimeStampFileSuffixes()
{
    const std::string raw = kRawStampExtension;
    std::vector<std::string> suffixes;
    for (const std::string& file : {raw, raw + kIsoStampSuffix, raw + kPairStampSuffix}) {
        suffixes.push_back(file);
        suffixes.push_back(file + kStampTempSuffix);
    }
    return suffixes;
}

int TTimeStampFiles::Kind() const
{
    return loaded_.clock && TimeDate2a == loaded_.clock.get() ? loaded_.kind : KindOfImage;
}

int TTimeStampFiles::FastScan() const
{
    return loaded_.clock && TimeDate2a == loaded_.clock.get() ? loaded_.fastScan : IsFastScan;
}

void SetTimeStampFormTimeDate(core::TimeDate* clock)
{
    TimeStampData.TimeDate2a = clock;
}

int TTimeStampFiles::StampsInUse() const
{
    if (TimeDate2a == nullptr) return 0;
    const core::TimeDate& c = *TimeDate2a;
    long long n = c.StampCount;
    if (Kind() == 5) n = static_cast<long long>(c.GetLineCount());
    // The sub-frame read-out counts the index of its last stamp.
    if (Kind() == 11) n = static_cast<long long>(c.GetLineCount()) + 1;
    n = std::min<long long>(n, c.GetStampCapacity());
    n = std::min<long long>(n, static_cast<long long>(c.LineStamps.size()));
    return static_cast<int>(std::max<long long>(n, 0));
}

int TTimeStampFiles::Saverawdatatofile()
{
    AutoSaveReset reset{AutoSave};
    if (TimeDate2a == nullptr) {
        core::ShowMessage(NoClockText);
        return -1;
    }
    const TTimeStampSeparators separators = ReadTimeStampSeparators();
    std::string name = TimeStampFileName;
    if (AutoSave == 0) {
        platform::FileDialogRequest request;
        request.initialFolder = ImageFolder;
        request.fileName = TimeStampFileName;
        request.filter = kFilter;
        request.defaultExtension = "tsf";
        const auto answer = platform::CurrentNotifier().SaveFile(request);
        if (!answer.ok) return 1;
        name = answer.fileName;
    }
    const std::string raw = platform::UserPath(name);
    if (FileExists(raw)) {
        if (AutoSave == 0 && core::AskYesNoCancel("File exists, overwrite ?") != platform::IDYES) return 1;
        BackupSettingsFile(raw);
    }
    return SaveRawData(raw, separators);
}

int TTimeStampFiles::SaveRawData(const std::string& rawName, const TTimeStampSeparators& sep)
{
    AutoSaveReset reset{AutoSave};
    if (TimeDate2a == nullptr) {
        core::ShowMessage(NoClockText);
        return -1;
    }
    core::TimeDate& clock = *TimeDate2a;
    const int n = StampsInUse();
    const int secondCount = std::min(clock.ReadoutStampCount, static_cast<int>(clock.ReadoutStamps.size()));
    const int first = std::max(FirstLine, 0);
    const int last = std::min(LastLine, n - 1);
    const int count = std::max(last - first + 1, 0);

    AtomicFile rawFile(rawName);
    AtomicFile isoFile(rawName + kIsoStampSuffix);
    std::unique_ptr<AtomicFile> pairFile;
    if (secondCount != 0) pairFile = std::make_unique<AtomicFile>(rawName + kPairStampSuffix);
    for (const AtomicFile* file : {&rawFile, &isoFile, pairFile.get()})
        if (file != nullptr && !file->IsOpen()) {
            core::ShowMessage(kCannotOpen + file->Failure());
            return -1;
        }
    const char dec = sep.Decimal;
    const long double interval = LineIntervalRead > 0 ? LineIntervalRead : clock.GetLineInterval();
    rawFile.Line("Shiftime=" + FormatStampNumber(interval, 12, 12, dec));
    rawFile.Line("NumberOfLines=" + core::FormatInt(count));
    rawFile.Line("KindOfImage=" + core::FormatInt(Kind()));
    rawFile.Line("IsFastScan=" + core::FormatInt(FastScan()));
    if (pairFile) {
        pairFile->Line(clock.GetRunStartDateNumbers());
        pairFile->Line(WithSeparator(clock.GetRunStartTimeNumbers(), dec));
    }
    for (int i = first; i <= last; ++i) {
        const long double stamp = clock.LineStamps[static_cast<std::size_t>(i)];
        rawFile.Line(FormatStampNumber(stamp, 12, 12, dec));
        // The stamps count from the image proper when the clock moved their
        // origin there (a drift scan without its first lines): the moment of
        // a line is that origin plus its stamp.
        isoFile.Line(WithSeparator(clock.RunSecondsToIsoString(stamp + clock.GetStampOffset()), dec));
        if (pairFile && i < secondCount)
            pairFile->Line(FormatStampNumber(stamp, 12, 12, dec) + sep.Column +
                           FormatStampNumber(clock.ReadoutStamps[static_cast<std::size_t>(i)], 12, 12, dec));
    }
    for (AtomicFile* file : {&rawFile, &isoFile, pairFile.get()})
        if (file != nullptr && !file->Commit()) {
            core::ShowMessage(kCannotOpen + file->Failure());
            return -1;
        }
    return 0;
}

int TTimeStampFiles::Loadrawdataformfile()
{
    if (TimeDate2a == nullptr) {
        core::ShowMessage(NoClockText);
        return -1;
    }
    platform::FileDialogRequest request;
    request.initialFolder = ImageFolder;
    request.fileName = TimeStampFileName;
    request.filter = kFilter;
    request.defaultExtension = "tsf";
    const auto answer = platform::CurrentNotifier().OpenFile(request);
    if (!answer.ok) return 1;
    return LoadRawData(answer.fileName);
}

int TTimeStampFiles::LoadRawData(const std::string& name)
{
    if (TimeDate2a == nullptr) {
        core::ShowMessage(NoClockText);
        return -1;
    }
    // A clock an image stamps is its read-out's until the image has ended:
    // not even a copy of it is taken meanwhile. The file is loaded then.
    if (core::ImageBeingTaken() && !platform::OnImageThread() &&
        !(loaded_.clock && TimeDate2a == loaded_.clock.get())) {
        core::AfterImage([this, name] { LoadRawData(name); });
        return 0;
    }
    // A clock of its own for the file (the shown clock's rate and anchor,
    // empty stores): the one shown so far may be one an image stamps later.
    auto own = std::make_shared<core::TimeDate>(*TimeDate2a);
    own->StampCount = 0;
    own->ReadoutStampCount = 0;
    core::TimeDate& clock = *own;
    int kind = 6, fastScan = 0;
    const auto keep = [&] {
        loaded_ = {own, kind, fastScan};
        TimeDate2a = own.get();
    };
    const std::string path = platform::UserPath(name);
    if (!FileExists(path)) {
        core::ShowMessage(" File does not exist ");
        return -1;
    }
    core::FileInput in(path, kMaxStampFileBytes);
    if (!in) {
        core::ShowMessage(" Can not open file ");
        return -1;
    }
    std::vector<std::string> header;
    for (int i = 0; i < 4; ++i) {
        std::string line;
        if (!std::getline(in, line)) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (i == 0 && line.size() > kLongestHeaderLine) {
            core::ShowMessage(" error reading data ");
            return -1;
        }
        header.push_back(line);
    }
    long long numberOfLines = 0;
    long double shiftime = 0;
    for (const auto& line : header) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "NumberOfLines") numberOfLines = core::TextToIntDef(value, 0);
        else if (key == "KindOfImage") kind = core::TextToIntDef(value, 6);
        else if (key == "IsFastScan") fastScan = core::TextToIntDef(value, 0);
        else if (key == "Shiftime" && !ReadStampNumber(value, shiftime)) shiftime = 0;
    }
    if (numberOfLines <= 0) {
        core::ShowMessage(" No data to read ");
        clock.StampCount = 0;
        clock.SetLineCount(0);
        keep();
        return 0;
    }
    // The store grows only as far as the rest of the file can fill it (a
    // value and its separator take two bytes at least), so a damaged or
    // hostile NumberOfLines cannot ask for gigabytes.
    const std::streamoff here = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(here);
    const long long valuesInFile = here < 0 || end < here ? 0 : (end - here + 1) / 2;
    const long long wanted = std::min(numberOfLines, valuesInFile);
    if (clock.GetStampCapacity() < wanted && clock.SetStampCapacity(static_cast<int>(wanted)) < 0) {
        core::ShowMessage("Can not allocate memory for time stamp data, \n ");
        return -1;
    }
    const long long room = std::min<long long>(wanted, static_cast<long long>(clock.LineStamps.size()));
    long long read = 0;
    long long next = 0;  // the line the next bare value stamps
    std::string text;
    bool stop = false;
    const std::string linesInFile = std::string(kLinesInFileKey) + "=";
    while (!stop && next < room && std::getline(in, text)) {
        // A journal's count of the lines in its image file stamps no line.
        if (text.rfind(linesInFile, 0) == 0) continue;
        std::istringstream fields(text);
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) tokens.push_back(token);
        // A stamp journal's record names its line ("<line> <stamp>"); a
        // stamp the damage of a journal took stands as "missing" in its
        // place (no number, the line keeps its place).
        if (tokens.size() == 2 && tokens[0].size() <= 10 &&
            tokens[0].find_first_not_of("0123456789") == std::string::npos) {
            next = std::atoll(tokens[0].c_str());
            tokens.erase(tokens.begin());
            if (next >= room) break;
        }
        for (const std::string& token : tokens) {
            if (next >= room) break;
            long double value = 0;
            if (token == kMissingStampText) {
                value = std::numeric_limits<double>::quiet_NaN();
            } else if (!ReadStampNumber(token, value)) {
                core::ShowMessage(" Not a number in the time stamp file: \"" + token + "\" (value " +
                                  core::FormatInt(next + 1) + "), " + core::FormatInt(read) + " values read ");
                stop = true;
                break;
            }
            clock.LineStamps[static_cast<std::size_t>(next)] = static_cast<double>(value);
            ++next;
            read = std::max(read, next);
        }
    }
    if (in.bad()) core::ShowMessage(" myn.bad ");
    clock.SetLineInterval(shiftime);
    clock.StampCount = static_cast<int>(read);
    clock.ReadoutStampCount = 0;
    clock.SetLineCount(static_cast<long double>(kind == 11 ? std::max<long long>(read - 1, 0) : read));
    keep();
    return 0;
}
