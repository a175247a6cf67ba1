#pragma once
// The program's own small help window. The help pages are HTML files in the
// program folder (help/<file>/<page>.htm for the topic
// "help\<file>.chm::/<page>.htm", core/help_topics.h); one window shows
// them, and links between pages work inside it.

#include <string>

#include <QWidget>

class QTextBrowser;

namespace core {

class HelpWindow final : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the topic's page. When the page is missing the window says so,
    // naming the file it looked for, and the result is false.
    bool ShowTopic(const std::string& topic);
    // Shows a page given by its path (an HTML or a text file); a missing
    // file is said as for a topic, and the result is false.
    bool ShowFile(const std::string& path);

    QTextBrowser* Browser() const { return browser_; }

    // Puts the window over `owner` (a modal dialog that is open), or frees it
    // from its dialog when `owner` is null, keeping it shown as it was.
    void BelongTo(QWidget* owner);

protected:
    // Escape closes the help as it closes the program's dialogs.
    void keyPressEvent(QKeyEvent* event) override;
    // The dialog it belongs to closes: the help stays open, over the modal
    // dialog below that one or alone.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ShowMissing(const QString& file, const QString& what);
    QTextBrowser* browser_ = nullptr;
};

// The window help asked for now belongs to: the modal dialog that is open
// (help over any other window could not be used until it closes), else
// `window`.
QWidget* HelpOwner(QWidget* window);

// Opens `topic` (relative to the program folder) in the help window, which
// is created on first use and shared by all windows; brings it to the front.
// `window` is the window asking (may be null). The window belongs to no form,
// except while a modal dialog is open: then it is that dialog's, so it can be
// read, scrolled and closed while the dialog waits. Returns the help window.
HelpWindow* ShowHelpTopic(QWidget* window, const std::string& topic);
// The same for a page given by its path (where no program of the desktop
// opens it).
HelpWindow* ShowHelpFile(QWidget* window, const std::string& path);

} // namespace core
