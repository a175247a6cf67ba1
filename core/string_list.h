#pragma once
// StringList: the list of text lines the program keeps its settings, headers
// and logs in, with the name=value semantics the program relies on.
//
// Lines hold bytes (Latin-1 as the files have them); nothing is converted.
// Name lookups compare ASCII letters case-insensitively and take the first
// line that matches; names are not trimmed ("Key =1" has the name "Key ").
// Setting an empty value deletes the line, so a key the user cleared does
// not stay behind as "Key=".
//
// Files are read with any line end (CR LF, LF, LF CR as in the camera header
// files, or a lone CR) and written with CR LF after every line unless
// another line end is set. Saving replaces the file atomically, so a crash
// while saving never leaves a half-written settings file.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The lines of `text` split at CR LF, LF CR, LF or CR, every other byte kept
// (a NUL too); `cut` tells whether the last line lacks its line end.
std::vector<std::string> SplitLines(std::string_view text, bool& cut);

// "holds a control byte (0x00) in line 4 at position 3" for the first byte
// of `line` below a blank (a tab aside), "" when it has none; `lineNumber`
// counts from 1.
std::string ControlByteText(std::string_view line, std::size_t lineNumber);

// The longest line a save of the program writes into a settings-like file
// (a path, a command, a list of values); a longer one is junk.
constexpr std::size_t kLongestSettingsLine = 64 * 1024;

// The lines of a file's bytes and which of them no save of the program
// writes: a line holding a control byte, a line longer than
// kLongestSettingsLine, (when `cutIsDamage`) a last line without its line
// end, and (when `keyed`, a file of "[section]" and "key=value" lines) a key
// that stands again in its section: the first one is taken. `damage` says
// what was found ("" when sound): "holds a control byte (0x00) in line 4 at
// position 3; ends in the middle of a line (cut off)".
std::vector<std::string> SplitDamagedLines(std::string_view bytes, bool cutIsDamage, std::vector<bool>& damaged,
                                           std::string& damage, bool keyed = false);

class StringList {
public:
    StringList() = default;
    explicit StringList(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    // ---- lines ----
    int Count() const { return static_cast<int>(lines_.size()); }
    // Index outside 0..Count()-1 -> std::out_of_range.
    const std::string& operator[](int index) const;
    std::string& operator[](int index);
    // Appends a line and returns its index.
    int Add(std::string line);
    // Inserts before `index` (Count() appends); out of range -> std::out_of_range.
    void Insert(int index, std::string line);
    // Removes the line at `index`; out of range -> std::out_of_range.
    void Delete(int index);
    void Clear() { lines_.clear(); }
    // Index of the first line equal to `line`, ASCII case-insensitive; -1 if none.
    int IndexOf(std::string_view line) const;
    const std::vector<std::string>& Lines() const { return lines_; }

    // ---- whole text ----
    // Every line followed by the line end (CR LF by default).
    std::string Text() const;
    // Replaces the lines by those of `text`, split at CR LF, LF CR, LF or
    // CR; a line end at the very end gives no extra empty line. Text from
    // the first NUL byte on is not read (files such as set/lastfile.ini end
    // their text with a NUL).
    void SetText(std::string_view text);

    // Line end written by Text() and SaveToFile() (default "\r\n").
    const std::string& LineBreak() const { return lineBreak_; }
    void SetLineBreak(std::string lineBreak) { lineBreak_ = std::move(lineBreak); }

    // ---- name=value ----
    // The part of line `index` before its first '=' ("" when it has none).
    std::string Names(int index) const;
    // The part of line `index` after its first '=' ("" when it has none).
    std::string ValueFromIndex(int index) const;
    // Index of the first line whose name equals `name` (ASCII
    // case-insensitive); -1 if none.
    int IndexOfName(std::string_view name) const;
    // Value of the first line named `name`; "" when there is none.
    std::string Values(std::string_view name) const;
    // Replaces the first line named `name` by name=value (in the spelling of
    // `name` given here), appends name=value when there is none, and
    // deletes that line when `value` is empty.
    void SetValue(std::string_view name, std::string_view value);

    // ---- files ----
    // Reads the file's bytes as SetText does; false (list unchanged) when
    // the file cannot be read.
    bool LoadFromFile(const std::string& path);
    // Writes Text() atomically; false when the file could not be written
    // (the old file then stays as it was).
    bool SaveToFile(const std::string& path) const;

private:
    std::vector<std::string> lines_;
    std::string lineBreak_ = "\r\n";
};

// ASCII case-insensitive equality, as the program compares names and keys.
bool SameTextAscii(std::string_view a, std::string_view b);

// Writes `bytes` to a temporary file in the folder of `path`, flushes it to
// disk and renames it over `path`. False when any step fails; the temporary
// file is then removed and `path` is untouched.
bool SaveBytesAtomically(const std::string& path, std::string_view bytes);

// The whole file as bytes, through the one reader of the program's files
// (core/whole_file.h): false when it is missing or refused (not a regular
// file, unreadable, too large); errno then says why.
bool LoadBytes(const std::string& path, std::string& bytes);

} // namespace core
