#pragma once
// What every fuzz target shares: a notifier that swallows the program's
// boxes (a reader reports bad input through them, thousands of times a
// second), and a scratch file for readers that only take a file name.
//
// The scratch file has no name anywhere (a memory file, or failing that an
// unlinked file in /tmp) and is handed to the reader as /proc/self/fd/N,
// so a fuzzer that stops, crashes or is killed leaves no file behind. A
// memory file also keeps the disk out of the loop: rewriting a file on
// ext4 thousands of times a second makes every close flush it.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/notifier.h"
#include "script/line_queue_qt.h"

namespace fuzz {

class SilentNotifier final : public platform::Notifier {
public:
    void Message(const std::string&, const std::string&, platform::DialogKind) override {}
    int Question(const std::string&, const std::string&, platform::DialogButtons buttons,
                 platform::DialogKind) override {
        return platform::SafeAnswer(buttons);
    }
    platform::InputAnswer Input(const std::string&, const std::string&,
                                const std::string& defaultValue) override {
        return {false, defaultValue};
    }
    platform::FileDialogAnswer OpenFile(const platform::FileDialogRequest&) override { return {}; }
    platform::FileDialogAnswer SaveFile(const platform::FileDialogRequest&) override { return {}; }
    platform::FileDialogAnswer SelectFolder(const std::string&, const std::string&) override {
        return {};
    }
};

// Installs the silent notifier for the whole run.
inline void Silence() {
    static SilentNotifier notifier;
    platform::InstallNotifier(&notifier);
}

// For a reader of files: the boxes silenced from the first input on, and
// whether this input is one to read at all (a settings file is never
// larger than `most` bytes; larger ones only slow the fuzzer down).
inline bool SilencedAndSmall(std::size_t size, std::size_t most = 65536) {
    static const bool silenced = [] {
        Silence();
        return true;
    }();
    (void)silenced;
    return size <= most;
}

class ScratchFile {
public:
    ScratchFile() {
        fd_ = ::memfd_create("tarvelo-fuzz", MFD_CLOEXEC);
        if (fd_ < 0) fd_ = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            char name[] = "/tmp/tarvelo-fuzz-XXXXXX";
            fd_ = ::mkstemp(name);
            if (fd_ >= 0) ::unlink(name);
        }
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~ScratchFile() { ::close(fd_); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Makes the file hold exactly these bytes; returns its name.
    const std::string& Hold(const std::uint8_t* data, std::size_t size) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        return path_;
    }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Runs `work(step)` as a line asked of the queue of callers, as the
// program's lines are: with no event loop the queue runs it at once, and
// what it raises comes out here.
template <class Work>
void AsLine(Work work)
{
    script::LineQueue::Ask({"fuzz", "", [&work](const script::LineQueue::Step& step) {
                                work(step);
                                return script::LineQueue::Then{};
                            },
                            {}});
}

} // namespace fuzz
