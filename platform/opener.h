#pragma once
// Opening a document, a web address or a mail address with whatever the
// desktop has for it (the program's web page in the browser, a "mailto:"
// address in the e-mail program, a sound file in the player). The program
// uses the desktop's services (platform/opener_qt.h); tests install a
// RecordingOpener, so no test starts a browser or a player.

#include <string>
#include <vector>

namespace platform {

class Opener {
public:
    virtual ~Opener() = default;
    // `target` is an address with a scheme ("https://...", "mailto:...") or
    // a file path. False when nothing on the desktop took it.
    virtual bool Open(const std::string& target) = 0;
};

// An opener for tests: keeps every target and answers with `answer`.
class RecordingOpener final : public Opener {
public:
    bool Open(const std::string& target) override
    {
        targets_.push_back(target);
        return answer_;
    }
    const std::vector<std::string>& Targets() const { return targets_; }
    void SetAnswer(bool answer) { answer_ = answer; }
    void Clear() { targets_.clear(); }

private:
    std::vector<std::string> targets_;
    bool answer_ = true;
};

// The opener installed for the program (tests install a fake; the caller
// keeps ownership); nullptr when none is.
Opener* InstalledOpener();
void InstallOpener(Opener* opener);

// True when `target` starts with an address scheme ("mailto:", "https:"),
// not counting a one-letter drive name ("c:\...").
bool HasAddressScheme(const std::string& target);

} // namespace platform
