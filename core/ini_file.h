#pragma once
// IniFile: a small reader/writer for the "[Section]" / "Key=Value" files the
// program shares with companion programs.
//
// Two ways to work with the file:
//  - Buffered (default): the file is read once into memory and written back
//    by UpdateFile(), which replaces it atomically.
//  - Direct: every read looks at the file as it is now and every write
//    re-reads it, changes the one line and saves it at once, so companion
//    programs and other objects on the same file see each change and ours
//    never overwrite theirs (the way the shared file "TR_PM_V1.ini" is used).
// Everything the program did not touch stays as it
// was: the order of sections and keys, comments, blank lines and lines the
// program does not understand. Section and key names are compared ASCII
// case-insensitively; blanks around keys and values are ignored when
// reading, as companion programs write "Key = Value" too. There is no
// escaping or quoting: a value is the rest of the line.
//
// Numbers use '.' as decimal separator; integers are also read in
// hexadecimal after "$", "x" or "0x". Lines are written with CR LF.

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/file_registry.h"
#include "core/string_list.h"

namespace core {

class IniFile {
public:
    enum class Mode { Buffered, Direct };

    // An empty ini file bound to no file (UpdateFile() then fails).
    IniFile() = default;
    // Reads `path` when it exists; a missing file gives an empty ini file
    // that UpdateFile() (or, Direct, the first write) creates.
    explicit IniFile(std::string path, Mode mode = Mode::Buffered);

    const std::string& FileName() const { return path_; }
    Mode GetMode() const { return mode_; }
    // Whether the file was found and read at the last reading.
    bool Loaded() const { return loaded_; }
    // Reads the file again (through the one reader of the program's files),
    // dropping unsaved changes; false when it is missing or refused (the
    // content is then empty). A line no save of the program writes (one
    // holding a control byte; in a file the program writes, a last line cut
    // off without its line end) is not taken.
    bool Reload();

    // What the reading and the typed reads found wrong: the file refused or
    // damaged lines left out, and every value of a listed key (see
    // core/file_registry.h) that was no value of its kind or lay outside its
    // range, which gave the read its fallback ("CallEverySec=abc (is not a
    // whole number)").
    const TSettingLoadProblem& Problem() const { return problem_; }
    bool HasProblem() const { return !problem_.damage.empty() || !problem_.keys.empty(); }
    // Keeps a damaged file once as "<name>.damaged-<date>", names it in the
    // message of damaged settings files, and from now on lets nothing be
    // saved over it (by any IniFile) until a value written differs from the
    // one read. Nothing happens for a sound file. True when there was a
    // problem.
    bool ReportProblems();
    // An owner's own refusal of what it read ("[] (a server without a
    // name)"), named with the others.
    void Refuse(std::string what) { problem_.keys.push_back(std::move(what)); }

    // ---- reading ----
    // The value of `key` in `section`; `fallback` when the section or key is
    // missing. The first section and the first key of that name count.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // The value as a 32-bit integer (decimal, or hex after $, x, 0x);
    // `fallback` when missing or not wholly a number.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;
    // The value as a number with '.'; `fallback` when missing or no number.
    long double ReadFloat(std::string_view section, std::string_view key,
                          long double fallback) const;
    // An integer value other than 0 is true; `fallback` when missing.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order.
    std::vector<std::string> ReadSections() const;
    // Key names of `section` in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;

    // ---- writing (Buffered: in memory until UpdateFile; Direct: saved at
    // once, and false when that failed) ----
    // Replaces the value of the key's line (the line keeps its key as
    // written), or adds "key=value" after the last key of the section, or
    // adds the section at the end of the file.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    // General number text, 15 significant digits ("0.1", "864458582.12345").
    bool WriteFloat(std::string_view section, std::string_view key, long double value);
    // "1" or "0".
    bool WriteBool(std::string_view section, std::string_view key, bool value);
    // Removes the key's line.
    bool DeleteKey(std::string_view section, std::string_view key);
    // Removes the section header and all its lines.
    bool EraseSection(std::string_view section);

    // ---- file ----
    // Writes the lines back atomically with CR LF; false when it could not
    // be written (the file on disk then stays as it was) or no file is bound.
    bool UpdateFile() const;
    // The lines as they would be written.
    const StringList& Lines() const { return lines_; }
    // Replaces the content by `text` (files read elsewhere; Buffered use).
    void SetText(std::string_view text)
    {
        lines_.SetText(text);
        indexed_ = false;
    }

private:
    // Direct mode: take the file's current content before a read or write;
    // false when the file exists but could not be read.
    bool Refresh() const;
    // After a change: Direct mode saves it at once.
    bool Commit();

    // The typed reads: the key's text, checked against the file's listed
    // key; nullopt for a missing key or a refused value (noted).
    std::optional<std::string> CheckedText(std::string_view section, std::string_view key) const;
    void NoteTaken(std::string_view section, std::string_view key, const std::string& text) const;

    // Where the first section of a name stands: its header, its first line
    // and the line after its last ([begin, end)); header -1 when missing.
    struct Span {
        int header = -1;
        int begin = -1;
        int end = -1;
    };
    // The sections and keys by name, so that a read or a write looks up
    // its line instead of walking the file: built in one pass over the lines
    // when first needed after a change, kept up to date by the writes.
    Span SectionSpan(std::string_view section) const;
    int KeyLineOf(std::string_view section, std::string_view key) const;
    void BuildIndex() const;
    // A line was inserted before `at`: every line index from there moves.
    void ShiftIndex(int at) const;
    // The span of the file's last section when it is the first of its name.
    Span* LastSpan() const;

    mutable bool indexed_ = false;
    // The last section header of the file (-1: none): the section a line
    // added at the end joins.
    mutable int lastHeader_ = -1;
    mutable std::unordered_map<std::string, Span> sectionIndex_;
    // "section\nkey" (lower case) -> the key's line in its first section.
    mutable std::unordered_map<std::string, int> keyIndex_;

    std::string path_;
    Mode mode_ = Mode::Buffered;
    const RegisteredFile* registered_ = nullptr;
    mutable TSettingLoadProblem problem_;
    // Section and key -> the value text the reads gave (for the save guard).
    mutable std::unordered_map<std::string, std::string> taken_;
    // The refusals already among problem_.keys.
    mutable std::unordered_set<std::string> refusalsNoted_;
    mutable bool lastRefused_ = false;
    // The file was refused by the reader (no file, unreadable, too large).
    bool refused_ = false;
    // Keys (lower case) of the lines left out as damaged.
    std::unordered_set<std::string> droppedKeys_;
    mutable bool loaded_ = false;
    mutable StringList lines_;
};

} // namespace core
