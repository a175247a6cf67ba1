// A key hook for the tests only, loaded with LD_PRELOAD into a program a
// test starts: with TARVELO_TEST_ESC_DIR and TARVELO_TEST_ESC_AFTER set, the
// first pwrite to an image file under that folder that reaches offset
// TARVELO_TEST_ESC_AFTER presses Esc once: a key press and its release sent
// to the main window on the windows' thread, as the window system delivers
// a key the person at the screen pressed. Journals do not count. With
// TARVELO_TEST_ESC_ASK set, Esc is pressed each time the file it names
// appears (the hook takes the file away): a test presses Esc at a moment
// of its own choosing. Built only with the tests.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "shim_files.h"

namespace {

using pwrite_fn = ssize_t (*)(int, const void*, size_t, off_t);

std::atomic<bool> pressed{false};

bool UnderWatchedFolder(int fd)
{
    return shim_files::ImageFileUnder(fd, "TARVELO_TEST_ESC_DIR");
}

void PressEsc()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->objectName() == QStringLiteral("Form_CCD_control")) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(window, &press);
                    QCoreApplication::sendEvent(window, &release);
                    std::fprintf(stderr, "test: Esc pressed\n");
                    return;
                }
        },
        Qt::QueuedConnection);
}

void Watch(int fd, size_t size, off_t offset)
{
    const char* after = getenv("TARVELO_TEST_ESC_AFTER");
    if (after == nullptr || pressed.load()) return;
    if (static_cast<long long>(offset) + static_cast<long long>(size) < std::atoll(after)) return;
    if (!UnderWatchedFolder(fd) || pressed.exchange(true)) return;
    PressEsc();
}

// Looks for the asking file every hundredth of a second while the program
// runs; the thread is left to end with the process.
struct AskWatcher {
    AskWatcher()
    {
        const char* ask = getenv("TARVELO_TEST_ESC_ASK");
        if (ask == nullptr || *ask == '\0') return;
        std::thread([path = std::string(ask)] {
            for (;;) {
                if (unlink(path.c_str()) == 0) PressEsc();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }).detach();
    }
} askWatcher;

} // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    static pwrite_fn real;
    if (real == nullptr) real = reinterpret_cast<pwrite_fn>(dlsym(RTLD_NEXT, "pwrite"));
    Watch(fd, size, offset);
    return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    static pwrite_fn real;
    if (real == nullptr) real = reinterpret_cast<pwrite_fn>(dlsym(RTLD_NEXT, "pwrite64"));
    Watch(fd, size, offset);
    return real(fd, data, size, offset);
}

} // extern "C"
