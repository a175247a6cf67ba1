/*
 * Holds text as a list of lines, and splits, checks, loads and saves such text. Loading reads the
 * whole file and passes through SetText to SplitLines; saving joins the lines with Text and hands
 * them to SaveBytesAtomically. SplitDamagedLines uses the same splitter but also marks the lines a
 * reader should not take values from. "Name=value" lines are stored as plain text and searched
 * from the top at each lookup, so there is no index to keep in step with changes.
 */
#include "core/string_list.h"
#include "platform/file_door.h"

#include "core/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

#include "core/number_format.h"

namespace core {

namespace {

// Changes A to Z only, whatever the locale; bytes of 0x80 and above stay as they are.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void CheckIndex(int index, int count, const char* what)
{
    if (index < 0 || index >= count)
        throw std::out_of_range(std::string("List index out of bounds (") +
                                std::to_string(index) + ") in " + what);
}

// The result is a view into `line` and lasts no longer than it. It is empty both for a line
// without '=' and for one that starts with '=', so a caller that must tell them apart looks for
// the '=' itself.
std::string_view NameOf(std::string_view line)
{
    std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

} // namespace

bool SameTextAscii(std::string_view a, std::string_view b)
{
    // Folding ASCII case never changes a length, so texts of different sizes cannot match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool SaveBytesAtomically(const std::string& path, std::string_view bytes)
{
    if (path.empty())
        return false;
    // Beside the target, so the rename stays on one file system and
    // replaces the file in one step.
    TemporaryFile temp(path, bytes);
    // The order matters: a temporary file that was not fully written must not replace the target.
    return temp.Written() && temp.PutInPlace();
}

namespace {

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace

// Checks run in turn for control bytes, overlong lines, repeated keys (when `keyed`) and a cut end
// (when `cutIsDamage`). `damaged` runs parallel to the returned lines, which are all kept, damaged
// ones too. For the first three, `damage` describes the first case and adds a total when there are
// more, so a badly broken file still gives a short text.
std::vector<std::string> SplitDamagedLines(std::string_view bytes, bool cutIsDamage, std::vector<bool>& damaged,
                                           std::string& damage, bool keyed)
{
    bool cut = false;
    std::vector<std::string> lines = SplitLines(bytes, cut);
    damaged.assign(lines.size(), false);
    std::vector<std::string> found;
    int controlLines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string control = ControlByteText(lines[i], i + 1);
        if (control.empty())
            continue;
        damaged[i] = true;
        if (++controlLines == 1)
            found.push_back(std::move(control));
    }
    if (controlLines > 1)
        found.push_back(std::to_string(controlLines) + " lines hold control bytes");
    // No save writes a line that long: what it holds is no value.
    int longLines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line of exactly the limit passes. One already marked for a control byte is not counted
        // again here.
        if (lines[i].size() <= kLongestSettingsLine || damaged[i])
            continue;
        damaged[i] = true;
        if (++longLines == 1)
            // Named by its start too: a key's value that long is named by
            // the key and value, as a refused value is.
            found.push_back("line " + std::to_string(i + 1) + " (" + lines[i].substr(0, 80) + "...) is " +
                            std::to_string(lines[i].size()) + " bytes long, longer than any line a save writes");
    }
    if (longLines > 1)
        found.push_back(std::to_string(longLines) + " lines are too long");
    // A save writes each key of a section once: a key again is no value of
    // the program's (a reader takes the first), and a save would drop it.
    if (keyed) {
        // Maps each folded key of the current section to the index of the line that first held it.
        std::unordered_map<std::string, std::size_t> seen;
        int repeats = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A damaged line does not claim its key, so a later sound line with that key counts as
            // the first.
            if (damaged[i])
                continue;
            const std::string_view line = TrimBlanks(lines[i]);
            if (!line.empty() && line.front() == '[') {
                // The same key under another section is no repeat.
                seen.clear();
                continue;
            }
            const std::size_t eq = line.find('=');
            if (line.empty() || line.front() == ';' || eq == std::string_view::npos)
                continue;
            const std::string key = LowerAscii(TrimBlanks(line.substr(0, eq)));
            if (key.empty())
                continue;
            // emplace leaves an existing entry alone, so `first` still points at the earliest
            // line.
            const auto [first, added] = seen.emplace(key, i);
            if (added)
                continue;
            damaged[i] = true;
            if (++repeats == 1)
                found.push_back("line " + std::to_string(i + 1) + " repeats the key " +
                                std::string(TrimBlanks(line.substr(0, eq))) + " of line " +
                                std::to_string(first->second + 1));
        }
        if (repeats > 1)
            found.push_back(std::to_string(repeats) + " keys are repeated");
    }
    // Every save ends each line: a last line without its end was cut off,
    // and its value may be cut too.
    if (cut && cutIsDamage) {
        // `cut` is true only when SplitLines added a last piece, so there is a line to mark.
        damaged.back() = true;
        found.push_back("ends in the middle of a line (cut off)");
    }
    damage.clear();
    for (std::size_t i = 0; i < found.size(); ++i)
        damage += (i ? "; " : "") + found[i];
    return lines;
}

bool LoadBytes(const std::string& path, std::string& bytes)
{
    // Every outcome other than a full read becomes false; a caller that needs the reason has to
    // use ReadWholeFile.
    return ReadWholeFile(path, bytes) == FileRead::Read;
}

const std::string& StringList::operator[](int index) const
{
    CheckIndex(index, Count(), "StringList");
    return lines_[static_cast<std::size_t>(index)];
}

std::string& StringList::operator[](int index)
{
    CheckIndex(index, Count(), "StringList");
    // The reference is good only until lines are added, inserted or deleted, as the vector may
    // move them.
    return lines_[static_cast<std::size_t>(index)];
}

int StringList::Add(std::string line)
{
    lines_.push_back(std::move(line));
    return Count() - 1;
}

void StringList::Insert(int index, std::string line)
{
    // One more than the count is allowed, so an index equal to Count() appends.
    CheckIndex(index, Count() + 1, "StringList::Insert");
    lines_.insert(lines_.begin() + index, std::move(line));
}

void StringList::Delete(int index)
{
    CheckIndex(index, Count(), "StringList::Delete");
    lines_.erase(lines_.begin() + index);
}

int StringList::IndexOf(std::string_view line) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(lines_[static_cast<std::size_t>(i)], line))
            return i;
    return -1;
}

// The last line gets its break too, so SplitLines does not take the saved text for a cut one. An
// empty list gives an empty text, while a list of one empty line gives a single break.
std::string StringList::Text() const
{
    std::size_t size = 0;
    for (const auto& l : lines_)
        size += l.size() + lineBreak_.size();
    std::string text;
    text.reserve(size);
    for (const auto& l : lines_) {
        text += l;
        text += lineBreak_;
    }
    return text;
}

// "a\r\n\nb" gives "a", "" and "b": the pair is one end, the second LF ends an empty line, and "b"
// has no end, so `cut` is true. Text that finishes with a line end adds no empty line after it.
std::vector<std::string> SplitLines(std::string_view text, bool& cut)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.emplace_back(text.substr(start, i - start));
        // A CR LF or LF CR pair is one line end; a lone CR or LF is one too.
        if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c)
            i += 2;
        else
            i += 1;
        start = i;
    }
    cut = start < text.size();
    if (cut)
        lines.emplace_back(text.substr(start));
    return lines;
}

std::string ControlByteText(std::string_view line, std::size_t lineNumber)
{
    for (std::size_t k = 0; k < line.size(); ++k) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes
        // without this cast.
        const unsigned char c = static_cast<unsigned char>(line[k]);
        if (c >= 0x20 || c == '\t')
            continue;
        return "holds a control byte (0x" + FormatHex(c, 2) + ") in line " + std::to_string(lineNumber) +
               " at position " + std::to_string(k + 1);
    }
    return "";
}

void StringList::SetText(std::string_view text)
{
    bool cut = false;
    // Text counts only up to its first NUL; without one, find gives npos and substr takes
    // everything. An unfinished last line is kept like the others.
    lines_ = SplitLines(text.substr(0, text.find('\0')), cut);
}

std::string StringList::Names(int index) const
{
    return std::string(NameOf((*this)[index]));
}

std::string StringList::ValueFromIndex(int index) const
{
    const std::string& line = (*this)[index];
    std::size_t eq = line.find('=');
    // Splits at the first '=', so "a=b=c" has the value "b=c".
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

int StringList::IndexOfName(std::string_view name) const
{
    for (int i = 0; i < Count(); ++i) {
        const std::string& line = lines_[static_cast<std::size_t>(i)];
        // The test for '=' keeps an empty `name` from matching lines that have no name at all.
        if (line.find('=') != std::string::npos && SameTextAscii(NameOf(line), name))
            return i;
    }
    return -1;
}

std::string StringList::Values(std::string_view name) const
{
    int i = IndexOfName(name);
    // An empty result can mean a missing name or an empty value; IndexOfName tells which.
    return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value removes the line, or does nothing when the name is missing. Otherwise the first
// line with that name is replaced where it stands, taking the caller's spelling of the name, or a
// new line goes to the end.
void StringList::SetValue(std::string_view name, std::string_view value)
{
    int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
        return;
    }
    std::string line(name);
    line += '=';
    line += value;
    if (i < 0)
        Add(std::move(line));
    else
        lines_[static_cast<std::size_t>(i)] = std::move(line);
}

bool StringList::LoadFromFile(const std::string& path)
{
    std::string bytes;
    // The bytes go to a local first, so a failed read leaves the list as it was.
    if (!LoadBytes(path, bytes))
        return false;
    SetText(bytes);
    return true;
}

bool StringList::SaveToFile(const std::string& path) const
{
    return SaveBytesAtomically(path, Text());
}

} // namespace core
