#pragma once
// The dialogs of the running program, with Qt Widgets. Installed by the app
// once the application object exists (InstallNotifier).

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/notifier.h"

namespace platform {

class QtNotifier final : public Notifier {
public:
    // Boxes are shown over `parent` (may be null, or change later).
    explicit QtNotifier(QWidget* parent = nullptr);
    void SetParent(QWidget* parent) { parent_ = parent; }

    void Message(const std::string& text, const std::string& caption, DialogKind kind) override;
    void Notice(const std::string& text, const std::string& caption, DialogKind kind) override;
    int Question(const std::string& text, const std::string& caption, DialogButtons buttons,
                 DialogKind kind) override;
    InputAnswer Input(const std::string& caption, const std::string& prompt,
                      const std::string& defaultValue) override;
    FileDialogAnswer OpenFile(const FileDialogRequest& request) override;
    FileDialogAnswer SaveFile(const FileDialogRequest& request) override;
    FileDialogAnswer SelectFolder(const std::string& caption,
                                  const std::string& initialFolder) override;

private:
    QPointer<QWidget> parent_;
};

// The program's filter "Text|*.txt;*.log|All|*.*" in Qt's form
// "Text (*.txt *.log);;All (*.*)".
QString QtFileFilter(const std::string& filter);

} // namespace platform
