#pragma once
// TEscBreak: the Esc key of a read-out that does not let the event loop
// turn (EnableBreak 0). The watcher is a key filter on the application: it
// notes the last key event it sees; once per line the read-out asks Check
// whether that was the release of Esc. While the loop does not turn, Check
// lets the window system hand over its input (at most every 50 ms) with
// every input event but Esc held back from the windows, so no button or
// menu of the program runs inside the read-out.
//
// Reset clears what was noted before an image: a key released before the
// image never stops it. When that key was Esc, the "press Return" window
// (TReturnForm) asks for Return first, so the user sees why the image waits.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

class TEscBreak : public QObject {
    Q_OBJECT
public:
    // Installs itself as a key filter on the application (when one exists).
    TEscBreak();
    ~TEscBreak() override;

    // Each image handler sets it to UseEscBreak when EnableBreak is 0.
    int Enabled = 1;
    // The scan code of releasing Esc, and the code of the last key event
    // the filter saw (0 while none).
    std::uint8_t ReleaseCode = 0x81;
    // Noted by the windows' thread, asked by an image's read-out thread.
    std::atomic<std::uint8_t> LastScanCode{0};
    std::atomic<int> Count{0};

    // Count := 0 and the noted key forgotten; when enabled and that key was
    // the release of Esc, the Return window is shown modally first. Called
    // before every read-out that runs without the event loop.
    void Reset();
    // 1 when enabled and the last key event was the release of Esc.
    int Check();

    // Notes a key event (what the filter calls; tests call it directly):
    // the release of Esc notes ReleaseCode, any other key event 1.
    void NoteKey(int qtKey, bool released);

    // How Check lets the window system deliver input; the application's
    // event loop by default. Tests may replace it.
    std::function<void()> PollInput;
    // Shows the Return window modally (ShowReturnFormModal by default).
    std::function<void()> ShowReturnWindow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::atomic<bool> polling_{false};
    std::int64_t lastPoll_ = 0;
};
