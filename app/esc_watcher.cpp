#include "app/esc_watcher.h"

#include "app/image_run.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include "app/return_form.h"
#include "core/caller.h"
#include "platform/counter.h"
#include "platform/main_thread.h"

namespace {

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

} // namespace

TEscBreak::TEscBreak()
{
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
    PollInput = [] { ImageEventTurn(false); };
    // Without windows (a program with no QApplication) there is no Return
    // window to show; the noted key is forgotten all the same.
    // An image read on its own thread has the window shown by the windows'
    // thread and waits for it.
    ShowReturnWindow = [] {
        // Whether anybody is there to press Return is the image's answer,
        // taken on the thread that asks, not the main thread's at the show.
        platform::RunOnMain([nobodyThere = core::Quiet()] {
            if (qobject_cast<QApplication*>(QCoreApplication::instance()))
                ShowReturnFormModal(nobodyThere);
        });
    };
}

TEscBreak::~TEscBreak()
{
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

void TEscBreak::Reset()
{
    Count = 0;
    // An Esc released just before would stop the image at its first line:
    // the Return window asks for another key first (under a script it
    // closes itself and switches pumping on).
    if (Enabled != 0 && LastScanCode == ReleaseCode && ShowReturnWindow)
        ShowReturnWindow();
    LastScanCode = 0;
}

int TEscBreak::Check()
{
    if (Enabled == 0) return 0;
    platform::Counter& counter = platform::CurrentCounter();
    const std::int64_t now = counter.Ticks();
    if (PollInput && !polling_ && now - lastPoll_ >= counter.TicksPerSecond() / 20) {
        lastPoll_ = now;
        polling_ = true;
        PollInput();
        polling_ = false;
    }
    return LastScanCode == ReleaseCode ? 1 : 0;
}

void TEscBreak::NoteKey(int qtKey, bool released)
{
    ++Count;
    LastScanCode = qtKey == Qt::Key_Escape && released ? ReleaseCode : 1;
}

bool TEscBreak::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A key event may pass the filter once for each widget it is
        // offered to; noting it again changes nothing.
        if (watched->isWidgetType() && !key->isAutoRepeat())
            NoteKey(key->key(), type == QEvent::KeyRelease);
    }
    // While the read-out polls, the windows get no input: no handler of the
    // program may run inside a read-out without break.
    if (polling_ && IsUserInput(type)) return true;
    return QObject::eventFilter(watched, event);
}
