#include "core/ini_file.h"

#include <cerrno>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_set>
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

// The taken text of a key whose value was refused.
constexpr const char* kStandIn = "\x01stand-in";

// The damaged files nothing may be saved over yet, each with the values its
// reads gave: a save goes ahead once a value written differs.
struct GuardedFile {
    std::unordered_map<std::string, std::string> taken;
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

std::string Lower(std::string_view text)
{
    std::string k(text);
    for (char& c : k)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return k;
}

// A section's key as the indexes hold it: both names in lower case.
std::string TakenKey(std::string_view section, std::string_view key)
{
    return Lower(section) + '\n' + Lower(key);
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
    const auto taken = file->second.taken.find(TakenKey(section, key));
    if (taken == file->second.taken.end() || taken->second == kStandIn)
        return;
    if (!value || !SameValue(*value, taken->second))
        Guarded().erase(file);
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
    refusalsNoted_.clear();
    indexed_ = false;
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
    // The keys taken in the section being read.
    std::unordered_set<std::string> sectionKeys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name, k, v;
        if (!damaged[i]) {
            if (SectionName(lines[i], name))
                sectionKeys.clear();
            else if (KeyLine(lines[i], k, v))
                sectionKeys.insert(Lower(k));
            lines_.Add(std::move(lines[i]));
        } else {
            problem_.keys.push_back("line " + std::to_string(i + 1));
            // A key again in its section loses nothing: its first line
            // was taken.
            if (KeyLine(lines[i], k, v) && sectionKeys.count(Lower(k)) == 0)
                droppedKeys_.insert(Lower(k));
        }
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
    lastRefused_ = refused_ || droppedKeys_.count(Lower(key)) != 0;
    const int i = KeyLineOf(section, key);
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
                if (refusalsNoted_.insert(refusal).second)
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
    taken_[TakenKey(section, key)] = lastRefused_ ? std::string(kStandIn) : text;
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
    refusalsNoted_.clear();
    return true;
}

bool IniFile::Refresh() const
{
    if (mode_ != Mode::Direct || path_.empty())
        return true;
    // Through the one reader, as at the first reading: what a NUL or a
    // damaged line is followed by is kept, the damaged line is not taken.
    // The reading is the file's as it is now, not a change of this object.
    if (const_cast<IniFile*>(this)->Reload())
        return true;
    return !refused_ && FileMissing(path_);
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
    return SectionSpan(section).header >= 0;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const
{
    Refresh();
    return KeyLineOf(section, key) >= 0;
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
    const Span r = SectionSpan(section);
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
    const Span r = SectionSpan(section);
    const int i = KeyLineOf(section, key);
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
        ShiftIndex(at);
        keyIndex_[TakenKey(section, key)] = at;
        return Commit();
    }
    const int ended = lines_.Count();
    if (lines_.Count() > 0 && !Trim(lines_[lines_.Count() - 1]).empty())
        lines_.Add("");
    const int header = lines_.Add("[" + std::string(section) + "]");
    lines_.Add(std::move(line));
    if (indexed_) {
        // The section that ended with the file ends before the new one.
        if (Span* last = LastSpan(); last && last->end == ended)
            last->end = header;
        // Keyed by its name as written, trimmed, as the index reads it.
        std::string_view name;
        SectionName(lines_[header], name);
        sectionIndex_.emplace(Lower(name), Span{header, header + 1, lines_.Count()});
        keyIndex_[TakenKey(name, key)] = header + 1;
        lastHeader_ = header;
    }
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
    const int i = KeyLineOf(section, key);
    if (i < 0)
        return true;
    lines_.Delete(i);
    indexed_ = false;
    return Commit();
}

bool IniFile::EraseSection(std::string_view section)
{
    if (!Refresh())
        return false;
    // One pass: every section of the name goes with all its lines.
    std::vector<std::string> kept;
    kept.reserve(lines_.Lines().size());
    bool erased = false;
    bool inside = false;
    for (const std::string& line : lines_.Lines()) {
        std::string_view name;
        if (SectionName(line, name))
            inside = SameTextAscii(name, section);
        if (inside)
            erased = true;
        else
            kept.push_back(line);
    }
    if (!erased)
        return true;
    std::string lineBreak = lines_.LineBreak();
    lines_ = StringList(std::move(kept));
    lines_.SetLineBreak(std::move(lineBreak));
    indexed_ = false;
    return Commit();
}

void IniFile::BuildIndex() const
{
    sectionIndex_.clear();
    keyIndex_.clear();
    // The section being walked, when it is the first of its name.
    Span* current = nullptr;
    std::string currentName;
    lastHeader_ = -1;
    for (int i = 0; i < lines_.Count(); ++i) {
        std::string_view name, k, v;
        if (SectionName(lines_[i], name)) {
            if (current)
                current->end = i;
            currentName = Lower(name);
            lastHeader_ = i;
            const auto [at, added] = sectionIndex_.emplace(currentName, Span{i, i + 1, -1});
            current = added ? &at->second : nullptr;
            continue;
        }
        if (current && KeyLine(lines_[i], k, v))
            keyIndex_.emplace(currentName + '\n' + Lower(k), i);
    }
    if (current)
        current->end = lines_.Count();
    indexed_ = true;
}

void IniFile::ShiftIndex(int at) const
{
    if (!indexed_)
        return;
    if (at == lines_.Count() - 1) {
        // Added at the end: only the file's last section grows.
        if (Span* last = LastSpan())
            ++last->end;
        return;
    }
    if (lastHeader_ >= at)
        ++lastHeader_;
    for (auto& [name, span] : sectionIndex_) {
        if (span.header >= at) {
            ++span.header;
            ++span.begin;
        }
        if (span.end >= at)
            ++span.end;
    }
    for (auto& [name, line] : keyIndex_)
        if (line >= at)
            ++line;
}

IniFile::Span* IniFile::LastSpan() const
{
    std::string_view name;
    if (lastHeader_ < 0 || !SectionName(lines_[lastHeader_], name))
        return nullptr;
    const auto found = sectionIndex_.find(Lower(name));
    return found != sectionIndex_.end() && found->second.header == lastHeader_ ? &found->second : nullptr;
}

IniFile::Span IniFile::SectionSpan(std::string_view section) const
{
    if (!indexed_)
        BuildIndex();
    const auto found = sectionIndex_.find(Lower(section));
    return found == sectionIndex_.end() ? Span{} : found->second;
}

int IniFile::KeyLineOf(std::string_view section, std::string_view key) const
{
    if (!indexed_)
        BuildIndex();
    const auto found = keyIndex_.find(TakenKey(section, key));
    return found == keyIndex_.end() ? -1 : found->second;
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
