/*
 * Reads the header cards of a FITS file as text lines, checks the lines and the file around them,
 * and writes an edited set of lines back. Open fills the shared state (name, lines, axis values,
 * header size), and CheckFitsFile measures the file against it. The edited lines are not kept
 * here: the caller passes them to CheckHeader, Save and SaveAsText, and both saves do nothing
 * before a successful Open. Save takes only the file name from Open and reads the header on disk
 * again to find the data. It builds the result in a temporary file, so a failure before the rename
 * leaves the target as it was.
 */
#include "imagefiles/fits_header_viewer.h"
#include "platform/file_door.h"
#include "core/file_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/string_list.h"
#include "imagefiles/file_handle.h"

namespace imagefiles {

namespace {

// Marks a text that is no integer, as the integer test of the checks reads
// it; the value itself therefore counts as no integer.
constexpr long long NoInteger = -123456789;

// Only spaces are cut; tabs and other characters stay. A text of blanks alone gives an empty
// string.
std::string TrimBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The keyword of a card, blanks at its end made up to 8 columns, so a line
// whose trailing blanks were lost still names its keyword.
std::string Keyword(const std::string& line)
{
    std::string key = CardColumns(line, 1, 8);
    key.resize(8, ' ');
    return key;
}

// The whole trimmed text must be one integer: "  1024 " gives 1024, while "12.5" stops at the "."
// and gives NoInteger.
long long IntegerOf(const std::string& text)
{
    std::string t = TrimBlanks(text);
    // from_chars accepts a minus sign but no plus sign, so a leading "+" is taken off first.
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    long long value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return NoInteger;
    // The 32-bit limit lets Open cast the result to int without loss.
    if (value < INT32_MIN || value > INT32_MAX)
        return NoInteger;
    return value;
}

bool IsInteger(const std::string& text) { return IntegerOf(text) != NoInteger; }

// The same whole-text rule as IntegerOf, but for floating point. A plain "12" passes too, so
// CheckHeader tests for integers separately to demand a decimal point.
bool IsReal(const std::string& text)
{
    std::string t = TrimBlanks(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    double value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

// Reads cards from the start of an open file as the viewer shows them:
// each card's text up to its first zero byte; stops after a card that
// starts with a zero byte, after the END card, after a short read (its
// bytes are the last line) or after the card limit. `whole` tells whether
// it stopped at the END card.
std::vector<std::string> ReadCards(FileHandle& file, bool& whole)
{
    std::vector<std::string> cards;
    whole = false;
    char card[FitsCardSize];
    for (int i = 0; i < FitsViewerMaxCards; ++i) {
        const std::size_t got =
            file.ReadAt(static_cast<std::int64_t>(i) * FitsCardSize, card, sizeof card);
        if (got == 0)
            break;
        // The search covers only the bytes just read; after a short read the rest of the buffer
        // still holds the previous card.
        const char* zero = static_cast<const char*>(std::memchr(card, 0, got));
        cards.emplace_back(card, zero ? static_cast<std::size_t>(zero - card) : got);
        // A full card is required: a file cut off right after the letters END does not count as
        // having a whole header.
        if (got == sizeof card && IsEndCard(cards.back())) {
            whole = true;
            break;
        }
        // A card starting with a zero byte has already been added as an empty line, so it still
        // counts in the number of lines.
        if (got < sizeof card || card[0] == 0)
            break;
    }
    return cards;
}

// Rounds the card count up to whole blocks: 36 cards give 35 / 36 + 1 = 1 block, 2880 bytes; 37
// cards give 2 blocks, 5760 bytes.
int HeaderSizeOf(std::size_t cards)
{
    // 0 cards still take one block.
    return ((static_cast<int>(cards) - 1) / FitsCardsPerBlock + 1) * FitsBlockSize;
}

// Sets ok to whether the file could be opened, so an empty list file is not an error. Empty lines
// are dropped and a carriage return at a line's end is removed.
std::vector<std::string> ReadListFile(const std::string& path, bool& ok)
{
    std::vector<std::string> lines;
    core::FileInput in(path);
    ok = static_cast<bool>(in);
    std::string line;
    while (ok && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// Returns the first line with the same 8-column keyword, or null; later duplicates are not looked
// at. The pointer leads into `view` and is good only while that vector is unchanged.
const std::string* FindByKeyword(const std::vector<std::string>& view, const std::string& line)
{
    const std::string key = Keyword(line);
    for (const std::string& v : view)
        if (Keyword(v) == key)
            return &v;
    return nullptr;
}

// "/d/a.fits" gives "/d" and "a.fits" gives ".". "/a.fits" needs its own case, as the text before
// its slash is empty.
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// A file written beside its target and renamed over it when complete.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& target) : target_(target)
    {
        // The temporary name differs from the target only by its suffix, so both are in one folder
        // and the rename need not cross file systems.
        name_ = target + ".temXXXXXX";
        file_ = FileHandle(platform::CreateUniqueFile(name_));
        if (!file_.IsOpen())
            name_.clear();
    }
    // A name that is not empty means an uncommitted file, which is deleted here. This is how each
    // early return in Save cleans up.
    ~ReplacementFile()
    {
        if (!name_.empty()) {
            file_.Close();
            ::unlink(name_.c_str());
        }
    }
    bool IsOpen() const { return file_.IsOpen(); }
    FileHandle& File() { return file_; }

    // Keeps the target's permissions (a new target gets those of `like`),
    // flushes and renames over the target.
    bool Commit(const std::string& like)
    {
        // A file that exists at the target decides the permissions; `like` is asked only when
        // there is none, and 0644 remains if both fail.
        struct stat st {};
        mode_t mode = 0644;
        if (::stat(target_.c_str(), &st) == 0 || ::stat(like.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
        bool ok = ::fchmod(file_.Fd(), mode) == 0;
        // The call stands before "&& ok" so that flushing and closing are done even after an
        // earlier failure; only the rename depends on all of them.
        ok = file_.Sync() && ok;
        ok = file_.Close() && ok;
        ok = ok && std::rename(name_.c_str(), target_.c_str()) == 0;
        if (!ok)
            return false;
        // From here on the file is the target, so the destructor must find no name to delete.
        name_.clear();
        // Syncing the folder makes the rename itself durable. Its result is not reported, since
        // the target has already been replaced.
        const int dir = platform::OpenFolderToSync(FolderOf(target_));
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    std::string target_;
    std::string name_;
    FileHandle file_;
};

std::string NothingSaved(const std::string& target)
{
    return "Can not write file " + target + " , nothing saved";
}

} // namespace

// Columns count from 1 and both ends are included: 11 to 30 gives 20 characters. A line that ends
// earlier gives what it has, or an empty string.
std::string CardColumns(const std::string& line, int from, int to)
{
    const std::size_t start = static_cast<std::size_t>(from - 1);
    if (start >= line.size() || to < from)
        return "";
    return line.substr(start, static_cast<std::size_t>(to - from + 1));
}

// Only columns 1 to 8 decide, so text further right is ignored. "END" alone and "END" with blanks
// match; "ENDING" does not.
bool IsEndCard(const std::string& line)
{
    std::string key = CardColumns(line, 1, 8);
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key == "END";
}

// Returns an empty string on success. On failure nothing has been assigned yet, so the file opened
// before stays current.
std::string FitsHeaderViewer::Open(const std::string& name)
{
    FileHandle file = FileHandle::OpenRead(name);
    if (!file.IsOpen())
        return "Can not read file " + name;
    fileName_ = name;
    lines_ = ReadCards(file, whole_);
    // A file without one of the three cards must not inherit the previous
    // file's value.
    naxis1_ = naxis2_ = bitpix_ = 0;
    for (const std::string& card : lines_) {
        // The compared names include their blanks, so "NAXIS1  " can not match a longer keyword
        // such as "NAXIS10 ". If a keyword is repeated, its last card wins.
        const std::string key = CardColumns(card, 1, 8);
        int* target = key == "NAXIS1  " ? &naxis1_
                      : key == "NAXIS2  " ? &naxis2_
                      : key == "BITPIX  " ? &bitpix_
                                          : nullptr;
        if (target) {
            // Columns 11 to 30 are the fixed-format value field of a FITS card. A value that is no
            // integer is stored as 0.
            const long long value = IntegerOf(CardColumns(card, 11, 30));
            *target = value == NoInteger ? 0 : static_cast<int>(value);
        }
    }
    lineCount_ = static_cast<int>(lines_.size());
    headerSize_ = HeaderSizeOf(lines_.size());
    opened_ = 1;
    return "";
}

std::string FitsHeaderViewer::NotWholeText() const
{
    return " The header of " + fileName_ + " has no END card in its " + std::to_string(lineCount_) +
           " cards: where its data start is unknown, it is shown read-only and can not be saved ";
}

// Collects all findings about `view` in one text, or returns FitsHeaderOk. `listFile` turns a
// list's name into its path; if a list can not be read, only that error is returned and earlier
// findings are dropped.
std::string FitsHeaderViewer::CheckHeader(
    const std::vector<std::string>& view,
    const std::function<std::string(const std::string&)>& listFile)
{
    std::string report;
    for (std::size_t i = 0; i < view.size(); ++i)
        if (view[i].size() > FitsCardSize)
            report += " line " + std::to_string(i) + " to long, will be cut: \n" + view[i] + "\n \n ";

    // The order matters: the checks below use the lists by index, 0 for required keywords, 1 for
    // strings, 2 for integers, 3 for floating point.
    const char* names[] = {FitsMinimumList, FitsStringList, FitsIntegerList, FitsFloatList};
    std::vector<std::string> lists[4];
    for (int l = 0; l < 4; ++l) {
        bool ok = false;
        const std::string path = listFile(names[l]);
        lists[l] = ReadListFile(path, ok);
        if (!ok)
            return "Can not read file " + path;
    }

    for (const std::string& ref : lists[0])
        if (!FindByKeyword(view, ref))
            report += "missing:\"" + CardColumns(ref, 1, 8) + "\"\n\n";

    // A fixed-format logical value stands in column 30, so the T or F is looked for only there.
    const std::string simple = view.empty() ? "" : CardColumns(view[0], 30, 30);
    if (simple != "T" && simple != "F")
        report += "Line 1, SIMPLE, must be \"T\" or \"F\" \n\n";

    for (const std::string& ref : lists[1]) {
        // An absent keyword is no finding here or in the next two loops; only the minimum list
        // demands presence.
        const std::string* line = FindByKeyword(view, ref);
        if (line && CardColumns(*line, 1, 11) != CardColumns(ref, 1, 11))
            report += "String:chars 9-11 differ, should be:\"" + CardColumns(ref, 1, 11) +
                      "\" are:\"" + CardColumns(*line, 1, 11) + "\"\n\n";
    }
    for (const std::string& ref : lists[2]) {
        const std::string* line = FindByKeyword(view, ref);
        if (!line)
            continue;
        if (!IsInteger(CardColumns(*line, 11, 30)))
            report += "Should be an integer value: \n" + *line + "\n\n";
        if (CardColumns(*line, 9, 10) != "= ")
            report += CardColumns(*line, 1, 8) + "should be followed by \"= \" \n";
    }
    for (const std::string& ref : lists[3]) {
        const std::string* line = FindByKeyword(view, ref);
        if (!line)
            continue;
        const std::string value = CardColumns(*line, 11, 30);
        // "12" reads as a real but also as an integer, so it is reported for its missing point;
        // "12." passes, because the integer test stops at the point.
        if (!IsReal(value))
            report += "Should be a floating point value: \n" + *line + "\n\n";
        else if (IsInteger(value))
            report += "Should be a floating point value with a decimal separator \".\" \n" +
                      *line + "\n\n";
        if (CardColumns(*line, 9, 10) != "= ")
            report += CardColumns(*line, 1, 8) + "should be followed by \"= \" \n";
    }
    return report.empty() ? FitsHeaderOk : report;
}

// Compares the file as it is now with the sizes taken at Open, and returns all findings together
// or FitsFileOk.
std::string FitsHeaderViewer::CheckFitsFile() const
{
    FileHandle file = FileHandle::OpenRead(fileName_);
    struct stat st {};
    if (!file.IsOpen() || ::fstat(file.Fd(), &st) != 0)
        return " Can not open file";
    const std::int64_t s = st.st_size;
    // Bytes between the last card and the end of the header blocks: 40 cards take 3200 of 5760
    // bytes, which leaves 2560.
    const std::int64_t padding = headerSize_ - static_cast<std::int64_t>(lineCount_) * FitsCardSize;
    // Floating-point data (negative BITPIX) take |BITPIX| bits per value.
    const std::int64_t bits = bitpix_ < 0 ? -static_cast<std::int64_t>(bitpix_) : bitpix_;
    // The cast comes first so that the product is formed in 64 bits. 100 by 50 values of 16 bits
    // give 10000 bytes.
    const std::int64_t data = static_cast<std::int64_t>(naxis1_) * naxis2_ * bits / 8;
    // Rounds header and data up to whole blocks: 10000 + 2880 = 12880 bytes need 5 blocks, 14400
    // bytes.
    const std::int64_t expected = ((data + headerSize_ - 1) / FitsBlockSize + 1) * FitsBlockSize;

    std::string report;
    if (s % FitsBlockSize != 0)
        report += " File size mod 2880  <> 0      \n\n";
    if (expected < s)
        report += " File size  larger :" + std::to_string(s) + "  then it should be " +
                  std::to_string(expected) + "   \n\n";
    else if (s < expected)
        report += " File size  smaller :" + std::to_string(s) + " then it should be " +
                  std::to_string(expected) + " , trailer missing? \n\n";

    // The trailer after the data must be zeros, whatever the file size.
    const std::int64_t dataEnd = data + headerSize_;
    // When the data would run past the end of the file there is no trailer to read; the size test
    // further down reports that case.
    if (dataEnd <= s) {
        char buffer[FitsBlockSize];
        for (std::int64_t at = dataEnd; at < s;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, s - at));
            const std::size_t got = file.ReadAt(at, buffer, want);
            if (got == 0)
                break;
            bool zeros = true;
            for (std::size_t i = 0; i < got; ++i)
                zeros = zeros && buffer[i] == 0;
            if (!zeros) {
                report += " Trailer is not 0 padded  \n\n ";
                break;
            }
            // Moves on by the bytes really read, so a short read skips nothing.
            at += static_cast<std::int64_t>(got);
        }
    }
    if (s < dataEnd)
        report += "(NAXIS1 * NAXIS2 * BITPIX/8) + Header size > File size  \n\n ";

    if (padding > 0) {
        std::string pad(static_cast<std::size_t>(padding), ' ');
        const std::size_t got =
            file.ReadAt(static_cast<std::int64_t>(lineCount_) * FitsCardSize, pad.data(), pad.size());
        for (std::size_t i = 0; i < got; ++i)
            if (pad[i] != ' ') {
                report += " Header is not 0x20 padded  \n\n ";
                break;
            }
    }
    return report.empty() ? FitsFileOk : report;
}

// Writes the header from `view` and the data of the opened file to `target`, which may be that
// same file, since the source is only read and the target replaced at the end. Returns the outcome
// as text, empty when nothing is open.
std::string FitsHeaderViewer::Save(const std::vector<std::string>& view, const std::string& target,
                                   const Progress& progress) const
{
    if (!opened_)
        return "";
    // The header: the cards up to END, an END added when the view has none,
    // filled with blank cards to whole blocks.
    std::string header;
    bool ended = false;
    // Lines after the END card are not written, and longer lines are cut to 80 characters.
    for (std::size_t i = 0; i < view.size() && !ended; ++i) {
        std::string card = view[i].substr(0, std::min<std::size_t>(view[i].size(), FitsCardSize));
        // The unsigned type matters: as a signed char, a byte above 0x7F would be negative.
        for (unsigned char c : card)
            if (c < 0x20 || c > 0x7E)
                return " Line " + std::to_string(i + 1) +
                       " holds a character a FITS header can not hold (only printable ASCII), "
                       "nothing saved ";
        card.resize(FitsCardSize, ' ');
        header += card;
        ended = IsEndCard(card);
    }
    if (!ended)
        header += std::string("END").append(FitsCardSize - 3, ' ');
    const std::size_t cards = header.size() / FitsCardSize;
    // 40 cards leave 4 in the last block and need 32 blanks. The outer remainder turns 36 into 0
    // when the cards already fill their blocks.
    const std::size_t blank = (FitsCardsPerBlock - cards % FitsCardsPerBlock) % FitsCardsPerBlock;
    header.append(blank * FitsCardSize, ' ');

    // The data start where the header of the file as it now is ends, not
    // where it ended at the open: an earlier save may have grown it.
    FileHandle source = FileHandle::OpenRead(fileName_);
    struct stat st {};
    if (!source.IsOpen() || ::fstat(source.Fd(), &st) != 0)
        return "Can not read file " + fileName_;
    bool whole = false;
    std::vector<std::string> onDisk = ReadCards(source, whole);
    if (!whole)
        return " The header of " + fileName_ + " has no END card in its " + std::to_string(onDisk.size()) +
               " cards: where its data start is unknown, nothing saved ";
    // The data start where the END card's block ends.
    const std::int64_t oldHeader = HeaderSizeOf(onDisk.size());
    // A file that ends within its header blocks has no data to copy, and the loop below is then
    // skipped.
    const std::int64_t total = st.st_size > oldHeader ? st.st_size - oldHeader : 0;

    ReplacementFile out(target);
    if (!out.IsOpen())
        return "Can not create a temporary file beside " + target + " , nothing saved";
    if (out.File().WriteAt(0, header.data(), header.size()) != header.size())
        return NothingSaved(target);
    // The data move with the header: growing from 36 to 37 cards shifts their start from 2880 to
    // 5760.
    const std::int64_t dataStart = static_cast<std::int64_t>(header.size());
    char block[FitsBlockSize];
    for (std::int64_t done = 0; done < total; done += FitsBlockSize) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(FitsBlockSize, total - done));
        // A short read ends the save before the commit, so an incomplete copy never replaces the
        // target.
        if (source.ReadAt(oldHeader + done, block, want) != want)
            return "Can not read file " + fileName_;
        // A short last block is completed with zeros.
        std::memset(block + want, 0, sizeof block - want);
        if (out.File().WriteAt(dataStart + done, block, sizeof block) != sizeof block)
            return NothingSaved(target);
        // The last step is capped at `total`, so the count does not pass it when the final block
        // is partly filled.
        if (progress)
            progress(std::min<std::int64_t>(done + FitsBlockSize, total), total);
    }
    if (!out.Commit(fileName_))
        return NothingSaved(target);
    // The number includes the added END card and the blank fill cards, so it is a multiple of 36.
    return "Lines Stored " + std::to_string(cards + blank);
}

std::string FitsHeaderViewer::SaveAsText(const std::vector<std::string>& view,
                                         const std::string& target) const
{
    if (!opened_)
        return "";
    const auto slash = target.rfind('/');
    const auto dot = target.rfind('.');
    // The dot must come after the last slash; otherwise a dot in a folder name would be taken for
    // the file's extension.
    const bool keywordsOnly = dot != std::string::npos &&
                              (slash == std::string::npos || dot > slash) &&
                              target.substr(dot) == ".t8t";
    std::string text;
    int written = 0;
    // With ".t8t" each line gives just its trimmed keyword, else its first 70 columns, trimmed.
    // The END card is written too and is the last one.
    for (const std::string& line : view) {
        if (keywordsOnly)
            text += TrimBlanks(CardColumns(line, 1, 8)) + "\r\n";
        else
            text += TrimBlanks(CardColumns(line, 1, 70)) + "   \r\n";
        ++written;
        if (IsEndCard(line))
            break;
    }
    if (!core::SaveBytesAtomically(target, text))
        return NothingSaved(target);
    return "Lines Stored " + std::to_string(written);
}

} // namespace imagefiles
