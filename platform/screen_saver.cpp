/*
 * Holds the parts of the screen-saver support that need no desktop connection. Desktop names lead
 * through a table to the place of the idle delay, and the text found there is parsed to a number
 * and then scaled to seconds. Every parsing step gives nothing on bad input, so a failure travels
 * to the end as an unknown delay. The rest is a fake that records its switches, the
 * installed-object pointer, and the texts for the window.
 */
#include "platform/screen_saver.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <sstream>

namespace platform {

namespace {

// Atomic for the pointer alone; the object behind it must stay alive while it is installed.
std::atomic<ScreenSaver*> installed{nullptr};

// Where the desktops this program knows keep the idle delay before their
// screen saver starts. GNOME-based desktops share GNOME's key.
constexpr DelaySource kDelaySources[] = {
    {"GNOME", DelayStore::GSettings, "org.gnome.desktop.session", "idle-delay", 1},
    {"Unity", DelayStore::GSettings, "org.gnome.desktop.session", "idle-delay", 1},
    {"Budgie", DelayStore::GSettings, "org.gnome.desktop.session", "idle-delay", 1},
    {"Pantheon", DelayStore::GSettings, "org.gnome.desktop.session", "idle-delay", 1},
    {"X-Cinnamon", DelayStore::GSettings, "org.cinnamon.desktop.session", "idle-delay", 1},
    {"MATE", DelayStore::GSettings, "org.mate.session", "idle-delay", 60},
    {"XFCE", DelayStore::Xfconf, "xfce4-screensaver", "/saver/idle-activation/delay", 60},
    {"KDE", DelayStore::KdeFile, "kscreenlockerrc", "Timeout", 60},
};

std::string Trim(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters: isspace on a negative char, as in UTF-8 text, is undefined.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool SameNoCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both must end together, so "kde" matches "KDE" but "KD" does not.
    return i == a.size() && !b[i];
}

// The whole text must be the number: "300s" leaves a rest and "+5" is not accepted, so both give
// nothing, as does a value too large for long long. A minus sign passes; DelayFromValue turns
// negatives away.
std::optional<long long> WholeNumber(const std::string& text)
{
    long long value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

// Only real changes are recorded: switching off twice in a row gives one "Inhibit". With a problem
// set, neither the state nor the record changes.
bool FakeScreenSaver::SetActive(bool active)
{
    if (!problem_.empty())
        return false;
    if (active && inhibited_)
        calls_.push_back("UnInhibit");
    else if (!active && !inhibited_)
        calls_.push_back("Inhibit");
    inhibited_ = !active;
    return true;
}

ScreenSaver* InstalledScreenSaver() { return installed.load(); }

void InstallScreenSaver(ScreenSaver* saver) { installed.store(saver); }

ScreenSaverState ReadScreenSaverState(ScreenSaver& saver)
{
    ScreenSaverState state;
    const std::string problem = saver.Problem();
    // The problem is asked for first because it overrides whatever IsActive would say; the delay
    // below is read either way.
    if (!problem.empty()) {
        state.active = 1;
        state.stateText = "Screensaver: " + problem;
    } else {
        state.active = saver.IsActive() ? 1 : 0;
        state.stateText = state.active ? "Screensaver is active" : "Screensaver is turned off";
    }
    const std::optional<int> delay = saver.DelaySeconds();
    state.delayText = "Screensaver delay time = " + (delay ? std::to_string(*delay) : std::string("unknown"));
    return state;
}

// The list's order counts, not the table's: "ubuntu:GNOME" passes over the unknown first name and
// finds GNOME. The result points into the constant table, so it stays valid and is not to be
// freed.
const DelaySource* DelaySourceFor(const std::string& currentDesktop)
{
    std::stringstream names(currentDesktop);
    std::string name;
    while (std::getline(names, name, ':'))
        for (const DelaySource& source : kDelaySources)
            if (SameNoCase(Trim(name), source.desktop))
                return &source;
    return nullptr;
}

std::optional<long long> ParseSettingsInteger(const std::string& text)
{
    std::string value = Trim(text);
    // gsettings names the type of an integer that is not a plain int32.
    for (const char* type : {"uint32 ", "int32 ", "uint64 ", "int64 ", "uint16 ", "int16 "}) {
        const std::string prefix = type;
        // At most one type name is removed: "uint32 300" becomes "300", while a second type name
        // would make the number test fail.
        if (value.compare(0, prefix.size(), prefix) == 0) {
            value = Trim(value.substr(prefix.size()));
            break;
        }
    }
    return WholeNumber(value);
}

std::optional<long long> KdeDaemonValue(const std::string& fileText, const std::string& key)
{
    std::stringstream lines(fileText);
    std::string line;
    bool inDaemon = false;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other section header ends the section, including a nested one such as
            // "[Daemon][Other]".
            inDaemon = line == "[Daemon]";
            continue;
        }
        if (!inDaemon)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || Trim(line.substr(0, equals)) != key)
            continue;
        // The first matching key decides, even when its value is not a number; later ones are not
        // looked at.
        return WholeNumber(Trim(line.substr(equals + 1)));
    }
    return std::nullopt;
}

std::optional<int> DelayFromValue(std::optional<long long> value, int secondsPerUnit)
{
    constexpr long long kYear = 366LL * 24 * 3600;
    // Dividing the limit instead of multiplying the value avoids overflow. At 60 seconds per unit
    // the largest value accepted is 527040; 5 gives 300 seconds. The year's limit also keeps the
    // result within int.
    if (!value || *value < 0 || secondsPerUnit <= 0 || *value > kYear / secondsPerUnit)
        return std::nullopt;
    return static_cast<int>(*value * secondsPerUnit);
}

} // namespace platform
