// The main window as the camera layer sees it (TMainView): status bar
// panels, labels, menu items, timers, the busy cursor and the windows the
// camera layer opens.

#include "app/image_run.h"
#include "app/main_window.h"
#include "app/main_window_internal.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QThread>
#include <QTimer>

#include "app/multi_camera_window.h"
#include "camera/usb_choice_window.h"
#include "core/messages.h"
#include "platform/notifier.h"
#include "platform/shell.h"

namespace {

using main_window_internal::Q;
using main_window_internal::S;

} // namespace

// ---- TMainView -------------------------------------------------------------------

QLabel* TForm_CCD_control::Panel(int bar, int panel) const
{
    // Any bar other than 1 selects panels2_ here, which is harmless because the next check turns
    // away everything but 1 and 2 before the reference is used: bar 3 gives nullptr, not a panel
    // of the second bar.
    const auto& panels = bar == 1 ? panels1_ : panels2_;
    if (bar != 1 && bar != 2)
        return nullptr;
    // Panels count from zero, so with four panels 3 is the last valid index and 4 gives nullptr.
    // The size is cast to int to keep the comparison signed.
    if (panel < 0 || panel >= int(panels.size()))
        return nullptr;
    return panels[std::size_t(panel)];
}

void TForm_CCD_control::SetPanelText(int bar, int panel, const std::string& text)
{
    if (QLabel* label = Panel(bar, panel))
        label->setText(Q(text));
}

std::string TForm_CCD_control::PanelText(int bar, int panel) const
{
    // A missing panel and a panel with no text both read as an empty string, so a caller cannot
    // tell them apart here.
    QLabel* label = Panel(bar, panel);
    return label ? S(label->text()) : std::string();
}

int TForm_CCD_control::PanelCount(int bar) const
{
    return bar == 1 ? int(panels1_.size()) : bar == 2 ? int(panels2_.size()) : 0;
}

void TForm_CCD_control::SetLabelText(const std::string& name, const std::string& text)
{
    // The lookup goes by Qt object name through all nested children, so renaming a label in the
    // window's setup silently turns this call into a no-op.
    if (auto* label = findChild<QLabel*>(Q(name)))
        label->setText(Q(text));
}

std::string TForm_CCD_control::LabelText(const std::string& name) const
{
    auto* label = findChild<QLabel*>(Q(name));
    return label ? S(label->text()) : std::string();
}

void TForm_CCD_control::SetLabelColor(const std::string& name, LabelColor color)
{
    auto* label = findChild<QLabel*>(Q(name));
    if (!label)
        return;
    // Starts from the label's own palette so that only the background role changes and its other
    // colours stay.
    QPalette palette = label->palette();
    switch (color) {
    // Taken from the application's palette, since the label's own may still hold the yellow or red
    // of an earlier call.
    case LabelColor::ButtonFace: palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button)); break;
    case LabelColor::Yellow: palette.setColor(QPalette::Window, Qt::yellow); break;
    case LabelColor::Red: palette.setColor(QPalette::Window, Qt::red); break;
    }
    label->setPalette(palette);
}

void TForm_CCD_control::SetControlVisible(const std::string& name, bool visible)
{
    if (auto* widget = findChild<QWidget*>(Q(name)))
        widget->setVisible(visible);
}

void TForm_CCD_control::SetMenuEnabled(const std::string& name, bool enabled)
{
    if (auto it = actions_.find(name); it != actions_.end())
        it->second->setEnabled(enabled);
}

void TForm_CCD_control::SetMenuChecked(const std::string& name, bool checked)
{
    if (auto it = actions_.find(name); it != actions_.end()) {
        // Must come before setChecked, because Qt ignores a check on an action that is not
        // checkable.
        it->second->setCheckable(true);
        it->second->setChecked(checked);
    }
}

void TForm_CCD_control::SetMenuCaption(const std::string& name, const std::string& caption)
{
    if (auto it = actions_.find(name); it != actions_.end())
        it->second->setText(Q(caption));
}

std::string TForm_CCD_control::MenuCaption(const std::string& name) const
{
    auto it = actions_.find(name);
    return it != actions_.end() ? S(it->second->text()) : std::string();
}

void TForm_CCD_control::SetTimerEnabled(const std::string& name, bool enabled)
{
    auto it = timers_.find(name);
    if (it == timers_.end())
        return;
    // Reached only for a timer that exists, so the flag follows the last request made to a real
    // Timer10.
    if (name == "Timer10")
        guidingTimerOn_ = enabled;
    // Starting a timer that already runs restarts its interval, so repeated enabling faster than
    // the interval keeps it from firing.
    if (enabled)
        it->second->start();
    else
        it->second->stop();
}

bool TForm_CCD_control::TimerEnabled(const std::string& name) const
{
    auto it = timers_.find(name);
    return it != timers_.end() && it->second->isActive();
}

void TForm_CCD_control::SetBusyCursor(bool busy)
{
    // Qt stacks override cursors: two calls with true need two with false before the normal cursor
    // returns.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TForm_CCD_control::ProcessMessages()
{
    ImageEventTurn();
    // The wheel queries need no more than a few hundred a second.
    QThread::msleep(2);
}

bool TForm_CCD_control::After(int milliseconds, std::function<void()> step)
{
    // The window is the context object, so a step still pending when the window is destroyed is
    // dropped. The call returns at once, and the step runs later from the event loop.
    QTimer::singleShot(milliseconds, this, std::move(step));
    return true;
}

void TForm_CCD_control::ShowUsbChoiceModal()
{
    // Nobody is there to pick a camera: the window would wait for ever, and
    // the camera the settings name is linked instead.
    if (!platform::CurrentNotifier().SomeoneAnswers()) {
        core::ShowMessage(" Several USB cameras found: nobody is there to choose one, the camera the settings "
                          "name is linked (MultiUSB=234 and CameraNumber in the settings name one by serial "
                          "number) ");
        return;
    }
    if (FormQueryUSB) {
        FormQueryUSB->exec();
        return;
    }
    // Without an existing window a local one serves for this single choice; exec blocks until it
    // closes, so it outlives its use.
    TFormQueryUSB window(this);
    window.exec();
}

void TForm_CCD_control::ShowCameraHandleWindow()
{
    ShowCameraHandlesWindow(this);
}

void TForm_CCD_control::OpenProgram(const std::string& path)
{
    platform::ShellExecuteText("open", path, "", "");
}
