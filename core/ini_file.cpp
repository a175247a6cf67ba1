#include "core/ini_file.h"

#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <unistd.h>

#include "core/number_format.h"
#include "core/settings.h"
#include "core/whole_file.h"

namespace core {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// "[Name]" (blanks around allowed) -> Name.
bool SectionName(std::string_view line, std::string_view& name)
{
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[')
        return false;
    std::size_t close = t.find(']');
    if (close == std::string_view::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// "Key=Value" -> Key and Value, trimmed; comments (';') and lines without
// '=' or without a key are no key lines.
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value)
{
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return false;
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return !key.empty();
}

// Lines [begin, end) of the first section named `section`; begin is -1
// when there is none.
struct Range {
    int header = -1;
    int begin = -1;
    int end = -1;
};

Range FindSection(const StringList& lines, std::string_view section, int from = 0)
{
    Range r;
    std::string_view name;
    for (int i = from; i < lines.Count(); ++i) {
        if (!SectionName(lines[i], name))
            continue;
        if (r.header >= 0) {
            r.end = i;
            return r;
        }
        if (SameTextAscii(name, section)) {
            r.header = i;
            r.begin = i + 1;
        }
    }
    if (r.header >= 0)
        r.end = lines.Count();
    return r;
}

int FindKey(const StringList& lines, const Range& r, std::string_view key)
{
    std::string_view k, v;
    for (int i = r.begin; r.header >= 0 && i < r.end; ++i)
        if (KeyLine(lines[i], k, v) && SameTextAscii(k, key))
            return i;
    return -1;
}

// The taken text of a key whose value was refused.
constexpr const char* kStandIn = "\x01stand-in";

// The damaged files nothing may be saved over yet, each with the values its
// reads gave: a save goes ahead once a value written differs.
struct GuardedFile {
    std::vector<std::pair<std::string, std::string>> taken;
};

std::mutex& GuardMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, GuardedFile>& Guarded()
{
    static auto* files = new std::map<std::string, GuardedFile>;
    return *files;
}

std::string TakenKey(std::string_view section, std::string_view key)
{
    std::string k;
    for (char c : section) k += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    k += '\n';
    for (char c : key) k += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return k;
}

// The same value, whichever way its number is written ("10", "10.0").
bool SameValue(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const auto x = TextToFloat(a);
    const auto y = TextToFloat(b);
    return x && y && *x == *y;
}

// A write to a guarded file: a value other than the one read lifts the guard.
void NoteWrite(const std::string& path, std::string_view section, std::string_view key, const std::string* value)
{
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lock(GuardMutex());
    auto file = Guarded().find(path);
    if (file == Guarded().end())
        return;
    const std::string k = TakenKey(section, key);
    for (const auto& [takenKey, text] : file->second.taken)
        if (takenKey == k) {
            if (text == kStandIn)
                return;
            if (!value || !SameValue(*value, text))
                Guarded().erase(file);
            return;
        }
}

bool SaveGuarded(const std::string& path)
{
    std::lock_guard<std::mutex> lock(GuardMutex());
    return Guarded().count(path) != 0;
}

bool FileMissing(const std::string& path)
{
    return ::access(path.c_str(), F_OK) != 0 && errno == ENOENT;
}

} // namespace

IniFile::IniFile(std::string path, Mode mode) : path_(std::move(path)), mode_(mode)
{
    Reload();
}

bool IniFile::Reload()
{
    lines_.Clear();
    loaded_ = false;
    refused_ = false;
    droppedKeys_.clear();
    problem_ = TSettingLoadProblem{};
    problem_.path = path_;
    taken_.clear();
    if (path_.empty())
        return false;
    registered_ = FindRegisteredFile(path_);
    std::string bytes;
    std::string reason;
    const FileRead read = ReadWholeFile(path_, bytes, &reason);
    if (read == FileRead::Refused) {
        problem_.damage = reason + "; none of its values was used";
        refused_ = true;
        return false;
    }
    if (read == FileRead::Missing)
        return false;
    std::vector<bool> damaged;
    std::string damage;
    const bool cutIsDamage = registered_ && registered_->writtenByProgram;
    std::vector<std::string> lines = SplitDamagedLines(bytes, cutIsDamage, damaged, damage, true);
    // In a file of sections every key stands in one: a key line before the
    // first section belongs to none, no reader takes it and a save drops it.
    if (registered_ && registered_->format == FileFormat::Ini) {
        int outside = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string_view name, k, v;
            if (damaged[i])
                continue;
            if (SectionName(lines[i], name))
                break;
            if (!KeyLine(lines[i], k, v))
                continue;
            damaged[i] = true;
            if (++outside == 1)
                damage += std::string(damage.empty() ? "" : "; ") + "line " + std::to_string(i + 1) + " (" +
                          lines[i].substr(0, 80) + ") stands outside any section";
        }
        if (outside > 1)
            damage += "; " + std::to_string(outside) + " lines stand outside any section";
    }
    // The first line of the section being read, among the lines taken.
    int sectionBegin = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!damaged[i]) {
            std::string_view name;
            if (SectionName(lines[i], name))
                sectionBegin = lines_.Count() + 1;
            lines_.Add(std::move(lines[i]));
        } else {
            problem_.keys.push_back("line " + std::to_string(i + 1));
            std::string_view k, v;
            // A key again in its section loses nothing: its first line
            // was taken.
            if (KeyLine(lines[i], k, v) &&
                FindKey(lines_, Range{0, sectionBegin, lines_.Count()}, k) < 0)
                droppedKeys_.emplace_back(k);
        }
    problem_.damage = damage;
    loaded_ = true;
    return true;
}

std::optional<std::string> IniFile::CheckedText(std::string_view section, std::string_view key) const
{
    Refresh();
    // What a refused file or a damaged line held was lost: the fallback
    // stands in for it.
    lastRefused_ = refused_;
    for (const std::string& dropped : droppedKeys_)
        lastRefused_ = lastRefused_ || SameTextAscii(dropped, key);
    int i = FindKey(lines_, FindSection(lines_, section), key);
    if (i < 0)
        return std::nullopt;
    std::string_view k, v;
    KeyLine(lines_[i], k, v);
    if (mode_ == Mode::Buffered && registered_) {
        if (const RegisteredKey* listed = FindRegisteredKey(*registered_, section, key)) {
            std::string why;
            if (!CheckRegisteredValue(*listed, v, why)) {
                lastRefused_ = true;
                const std::string refusal = RefusalText(key, v, why);
                bool known = false;
                for (const std::string& noted : problem_.keys)
                    known = known || noted == refusal;
                if (!known)
                    problem_.keys.push_back(refusal);
                return std::nullopt;
            }
        }
    }
    return std::string(v);
}

void IniFile::NoteTaken(std::string_view section, std::string_view key, const std::string& text) const
{
    if (!registered_)
        return;
    // What stands in for a refused value is the program's, not the
    // observer's: writing it back changes nothing.
    const std::string value = lastRefused_ ? std::string(kStandIn) : text;
    const std::string k = TakenKey(section, key);
    for (auto& [takenKey, held] : taken_)
        if (takenKey == k) {
            held = value;
            return;
        }
    taken_.emplace_back(k, value);
}

bool IniFile::ReportProblems()
{
    if (!HasProblem())
        return false;
    TSettingLoadProblem problem = problem_;
    if (problem.copiedTo.empty() && loaded_)
        problem.copiedTo = KeepDamagedSettingsFile(path_);
    ReportSettingsLikeFile(problem);
    {
        std::lock_guard<std::mutex> lock(GuardMutex());
        Guarded()[path_].taken = taken_;
    }
    problem_.damage.clear();
    problem_.keys.clear();
    return true;
}

bool IniFile::Refresh() const
{
    if (mode_ != Mode::Direct || path_.empty())
        return true;
    loaded_ = lines_.LoadFromFile(path_);
    if (loaded_)
        return true;
    lines_.Clear();
    return FileMissing(path_);
}

bool IniFile::Commit()
{
    return mode_ == Mode::Direct ? UpdateFile() : true;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const
{
    const std::optional<std::string> text = CheckedText(section, key);
    std::string value = text ? *text : std::string(fallback);
    NoteTaken(section, key, value);
    return value;
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const
{
    const std::optional<std::string> text = CheckedText(section, key);
    const std::int32_t value = text ? TextToIntDef(*text, fallback) : fallback;
    NoteTaken(section, key, FormatInt(value));
    return value;
}

long double IniFile::ReadFloat(std::string_view section, std::string_view key,
                               long double fallback) const
{
    const std::optional<std::string> text = CheckedText(section, key);
    const long double value = text ? TextToFloatDef(*text, fallback) : fallback;
    NoteTaken(section, key, FormatGeneral(value, 15));
    return value;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const
{
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool IniFile::SectionExists(std::string_view section) const
{
    Refresh();
    return FindSection(lines_, section).header >= 0;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const
{
    Refresh();
    return FindKey(lines_, FindSection(lines_, section), key) >= 0;
}

std::vector<std::string> IniFile::ReadSections() const
{
    Refresh();
    std::vector<std::string> names;
    std::string_view name;
    for (int i = 0; i < lines_.Count(); ++i)
        if (SectionName(lines_[i], name))
            names.emplace_back(name);
    return names;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const
{
    Refresh();
    std::vector<std::string> keys;
    Range r = FindSection(lines_, section);
    std::string_view k, v;
    for (int i = r.begin; r.header >= 0 && i < r.end; ++i)
        if (KeyLine(lines_[i], k, v))
            keys.emplace_back(k);
    return keys;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string written(value);
    NoteWrite(path_, section, key, &written);
    if (!Refresh())
        return false;   // never replace a file we could not read
    Range r = FindSection(lines_, section);
    int i = FindKey(lines_, r, key);
    if (i >= 0) {
        std::string_view k, v;
        KeyLine(lines_[i], k, v);
        lines_[i] = std::string(k) + "=" + std::string(value);
        return Commit();
    }
    std::string line = std::string(key) + "=" + std::string(value);
    if (r.header >= 0) {
        // After the section's last non-blank line, so blank lines that
        // separate it from the next section stay in between.
        int at = r.begin;
        for (int j = r.begin; j < r.end; ++j)
            if (!Trim(lines_[j]).empty())
                at = j + 1;
        lines_.Insert(at, std::move(line));
        return Commit();
    }
    if (lines_.Count() > 0 && !Trim(lines_[lines_.Count() - 1]).empty())
        lines_.Add("");
    lines_.Add("[" + std::string(section) + "]");
    lines_.Add(std::move(line));
    return Commit();
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    return WriteString(section, key, FormatInt(value));
}

bool IniFile::WriteFloat(std::string_view section, std::string_view key, long double value)
{
    return WriteString(section, key, FormatGeneral(value, 15));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key)
{
    NoteWrite(path_, section, key, nullptr);
    if (!Refresh())
        return false;
    int i = FindKey(lines_, FindSection(lines_, section), key);
    if (i < 0)
        return true;
    lines_.Delete(i);
    return Commit();
}

bool IniFile::EraseSection(std::string_view section)
{
    if (!Refresh())
        return false;
    bool erased = false;
    for (Range r = FindSection(lines_, section); r.header >= 0;
         r = FindSection(lines_, section, r.header)) {
        for (int i = r.end - 1; i >= r.header; --i)
            lines_.Delete(i);
        erased = true;
    }
    return erased ? Commit() : true;
}

bool IniFile::UpdateFile() const
{
    if (path_.empty())
        return false;
    // A damaged file keeps its bytes until the observer changes a value.
    if (SaveGuarded(path_))
        return true;
    return lines_.SaveToFile(path_);
}

} // namespace core
