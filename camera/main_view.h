#pragma once
// What the camera handlers of the main window change on that window: the
// two status bars, labels, menu items and timers, addressed by the control
// names the window gives them ("Label22", "Clear3", "Timer7"). The main
// window implements it with its widgets; tests use a recording view. The
// camera layer stays free of Qt this way.

#include <functional>
#include <string>

class TMainView {
public:
    enum class LabelColor { ButtonFace, Yellow, Red };

    virtual ~TMainView() = default;

    // Status bars: bar 1 (driver, camera, camera information, cooler) and
    // bar 2 (filters). A panel the bar does not have is ignored ("" read).
    virtual void SetPanelText(int bar, int panel, const std::string& text) = 0;
    virtual std::string PanelText(int bar, int panel) const = 0;
    virtual int PanelCount(int bar) const = 0;

    // Labels and other controls by name.
    virtual void SetLabelText(const std::string& name, const std::string& text) = 0;
    virtual std::string LabelText(const std::string& name) const = 0;
    virtual void SetLabelColor(const std::string& name, LabelColor color) = 0;
    virtual void SetControlVisible(const std::string& name, bool visible) = 0;

    // Menu items (and submenus) by name.
    virtual void SetMenuEnabled(const std::string& name, bool enabled) = 0;
    virtual void SetMenuChecked(const std::string& name, bool checked) = 0;
    virtual void SetMenuCaption(const std::string& name, const std::string& caption) = 0;
    virtual std::string MenuCaption(const std::string& name) const = 0;

    // Window timers by name ("Timer2", "Timer7").
    virtual void SetTimerEnabled(const std::string& name, bool enabled) = 0;
    virtual bool TimerEnabled(const std::string& name) const = 0;

    // The hourglass while a long step runs.
    virtual void SetBusyCursor(bool busy) = 0;
    // Lets pending window messages run (timers, clicks): the wait loops call it.
    virtual void ProcessMessages() = 0;
    // Runs `step` once, `milliseconds` from now, from the window's event
    // loop; false where the view has none (the wait loops then turn
    // ProcessMessages instead).
    virtual bool After(int milliseconds, std::function<void()> step)
    {
        (void)milliseconds;
        (void)step;
        return false;
    }

    // The USB-camera choice window, modal (Establish Link, "Show many USB
    // cameras").
    virtual void ShowUsbChoiceModal() = 0;
    // The camera-handle window ("Open many cameras").
    virtual void ShowCameraHandleWindow() = 0;
    // Opens a program through the desktop ("Start Journal.exe").
    virtual void OpenProgram(const std::string& path) = 0;
};
