#include "core/ini_file.h"

#include <cerrno>
#include <unistd.h>

#include "core/number_format.h"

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
    loaded_ = !path_.empty() && lines_.LoadFromFile(path_);
    if (!loaded_)
        lines_.Clear();
    return loaded_;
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
    Refresh();
    int i = FindKey(lines_, FindSection(lines_, section), key);
    if (i < 0)
        return std::string(fallback);
    std::string_view k, v;
    KeyLine(lines_[i], k, v);
    return std::string(v);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const
{
    return TextToIntDef(ReadString(section, key, ""), fallback);
}

long double IniFile::ReadFloat(std::string_view section, std::string_view key,
                               long double fallback) const
{
    return TextToFloatDef(ReadString(section, key, ""), fallback);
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
    return lines_.SaveToFile(path_);
}

} // namespace core
