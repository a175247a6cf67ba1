#pragma once
// The desktop's screen saver. The program switches it off so a long night of
// images is not interrupted, and gives it back at exit in the state it found.
//
// On Linux the desktop owns the screen saver; a program may only ask it to
// stay off (an inhibition, org.freedesktop.ScreenSaver Inhibit/UnInhibit on
// the session bus). So "the screen saver is active" means: this program holds
// no inhibition. The idle delay before it starts is a desktop setting, read
// where the desktop offers it (screen_saver_qt.h); elsewhere it is unknown.
//
// This file is the interface, a fake for tests, the parsers of the desktop
// settings and the texts the main window shows.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class ScreenSaver {
public:
    virtual ~ScreenSaver() = default;

    // True while the screen saver may start: this program holds no inhibition.
    virtual bool IsActive() = 0;
    // false takes an inhibition, true gives it back. Returns false when the
    // service could not be reached (Problem() says why); nothing changes then.
    virtual bool SetActive(bool active) = 0;
    // The desktop's idle delay before the screen saver starts, in seconds;
    // nothing when the desktop does not tell it.
    virtual std::optional<int> DelaySeconds() = 0;
    // Why the screen-saver service cannot be reached; "" when it can.
    virtual std::string Problem() = 0;
};

// The texts a problem is told with.
inline constexpr const char* kNoSessionBus = "no session bus";
inline constexpr const char* kNoScreenSaverService = "no screen-saver service on the session bus";

// A screen saver for tests: records the calls that would reach the service.
class FakeScreenSaver final : public ScreenSaver {
public:
    bool IsActive() override { return !inhibited_; }
    bool SetActive(bool active) override;
    std::optional<int> DelaySeconds() override { return delay_; }
    std::string Problem() override { return problem_; }

    void SetDelaySeconds(std::optional<int> seconds) { delay_ = seconds; }
    // A problem makes every switch fail, as an absent service does.
    void SetProblem(std::string problem) { problem_ = std::move(problem); }
    // "Inhibit" and "UnInhibit", in the order they reached the service.
    const std::vector<std::string>& Calls() const { return calls_; }

private:
    bool inhibited_ = false;
    std::optional<int> delay_;
    std::string problem_;
    std::vector<std::string> calls_;
};

// The screen saver installed for the program (tests install a fake; the
// caller keeps ownership); nullptr when none is installed.
ScreenSaver* InstalledScreenSaver();
void InstallScreenSaver(ScreenSaver* saver);

// What the main window shows of the screen saver: the state line, the delay
// line, and the flag (1 active). Without a service the state line names the
// problem and the flag is 1: nothing of this program holds the screen saver
// off, the desktop runs it as it likes.
struct ScreenSaverState {
    int active = 1;
    std::string stateText;  // "Screensaver is active" / "Screensaver is turned off"
    std::string delayText;  // "Screensaver delay time = " + seconds, or "unknown"
};
ScreenSaverState ReadScreenSaverState(ScreenSaver& saver);

// ---- where desktops keep the idle delay -------------------------------------

enum class DelayStore {
    GSettings,  // gsettings get <schema> <key>
    Xfconf,     // org.xfce.Xfconf GetProperty(<schema = channel>, <key = property>)
    KdeFile,    // $XDG_CONFIG_HOME/<schema = file>, [Daemon] <key>
};

struct DelaySource {
    const char* desktop;  // a name of $XDG_CURRENT_DESKTOP (compared without case)
    DelayStore store;
    const char* schema;
    const char* key;
    int secondsPerUnit;
};

// The source for $XDG_CURRENT_DESKTOP (a ':'-separated list; the first name
// the table knows wins); nullptr for a desktop the table does not know.
const DelaySource* DelaySourceFor(const std::string& currentDesktop);

// "uint32 300", "int32 5" or "300" (what gsettings prints) -> the number;
// nothing for anything else.
std::optional<long long> ParseSettingsInteger(const std::string& text);

// The value of `key` in the section [Daemon] of a KDE configuration file
// (kscreenlockerrc); nothing when it is not there or not a number.
std::optional<long long> KdeDaemonValue(const std::string& fileText, const std::string& key);

// value * secondsPerUnit when that is a sensible delay (0 .. a year);
// nothing otherwise.
std::optional<int> DelayFromValue(std::optional<long long> value, int secondsPerUnit);

} // namespace platform
