#pragma once
// The dialogs of the running program, with Qt Widgets. Installed by the app
// once the application object exists (InstallNotifier).

#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include "platform/notifier.h"

namespace platform {

class QtNotifier final : public Notifier {
public:
    // `parent` is the window a box belongs to when no window of the program
    // is active (a timer's message while the user works elsewhere); may be
    // null, or change later.
    explicit QtNotifier(QWidget* parent = nullptr);
    ~QtNotifier() override;
    void SetParent(QWidget* parent) { parent_ = parent; }
    // The window a box shown now belongs to: the modal dialog that is open,
    // else the window the user works in, else the parent given. Every box
    // and file dialog is made a child of it, so it stands above the window
    // that asked and never pulls another window over that one. A box (a
    // notice still standing, a question waiting) or a tool window owns no
    // box: its own owner does.
    QWidget* BoxOwner() const;

    void Message(const std::string& text, const std::string& caption, DialogKind kind) override;
    // The notice (a box the caller does not wait for) stands until its OK:
    // a window of the program shown or activated after it (the settings a
    // step opens, the control image a scan fills the screen with) takes the
    // notice over, so it stands above that window and is never hidden
    // behind it.
    void Notice(const std::string& text, const std::string& caption, DialogKind kind) override;
    // The standing notice (null when none).
    QMessageBox* StandingNotice() const { return notice_.data(); }
    int Question(const std::string& text, const std::string& caption, DialogButtons buttons,
                 DialogKind kind) override;
    int QuestionWithHelp(const std::string& text, const std::string& caption, DialogButtons buttons,
                         DialogKind kind, int helpContext) override;
    // What a box's Help button runs with its context (the help window); a
    // box shows no Help button while there is none.
    void SetHelpHandler(std::function<void(int)> handler) { help_ = std::move(handler); }
    InputAnswer Input(const std::string& caption, const std::string& prompt,
                      const std::string& defaultValue) override;
    FileDialogAnswer OpenFile(const FileDialogRequest& request) override;
    FileDialogAnswer SaveFile(const FileDialogRequest& request) override;
    FileDialogAnswer SelectFolder(const std::string& caption,
                                  const std::string& initialFolder) override;

private:
    QPointer<QWidget> parent_;
    // The notice shown now (none: null).
    QPointer<QMessageBox> notice_;
    // Watches the program's windows for the notice (see Notice).
    std::unique_ptr<QObject> noticeKeeper_;
    std::function<void(int)> help_;
};

// The width a box needs so that the window manager's title bar shows its
// whole title beside the bar's icon and buttons (at most the screen's).
int TitleBarWidth(const QString& title);

// The program's filter "Text|*.txt;*.log|All|*.*" in Qt's form
// "Text (*.txt *.log);;All (*.*)".
QString QtFileFilter(const std::string& filter);

} // namespace platform
