/*
 * Shows help pages in one window shared by the whole program. ShowHelpTopic and ShowHelpFile fetch
 * or create that window, load the page, and then BringToFront ties it to an open modal dialog, if
 * there is one, and raises it. While tied, the window is the dialog's child and filters its
 * events, so it can detach when the dialog hides. BelongTo is the place where owner and filter
 * change, and it keeps them in step.
 */
#include "core/help_window.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "core/help_topics.h"

namespace core {

namespace {

const QString WindowTitle = QStringLiteral("Tarvelo Help");

// The QPointer turns null by itself when the window is deleted, so SharedShown can then create a
// new one instead of using a dangling pointer.
QPointer<HelpWindow>& SharedHelpWindow()
{
    static QPointer<HelpWindow> window;
    return window;
}

} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(WindowTitle);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpBrowser"));
    browser_->setOpenExternalLinks(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);

    resize(720, 560);
}

bool HelpWindow::ShowTopic(const std::string& topic)
{
    const HelpTopicLocation location = HelpTopicFile(topic);
    const QString file = QFile::decodeName(QByteArray::fromStdString(location.file));
    if (!QFileInfo(file).isFile())
        return ShowMissing(file, QStringLiteral("Help topic: ") + QString::fromLatin1(topic));
    // fromLocalFile takes a '#' as part of the file name, so the fragment has to be set on the URL
    // separately.
    QUrl url = QUrl::fromLocalFile(file);
    if (!location.fragment.empty())
        url.setFragment(QString::fromLatin1(location.fragment));
    browser_->setSource(url);
    // Read after setSource, since the title belongs to the page just loaded; a page without one
    // gets the general title.
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? WindowTitle : title);
    return true;
}

// The path is used as given: no program folder is put in front and no fragment is split off.
bool HelpWindow::ShowFile(const std::string& path)
{
    const QString file = QFile::decodeName(QByteArray::fromStdString(path));
    if (!QFileInfo(file).isFile())
        return ShowMissing(file, QStringLiteral("No program on this desktop opens it either."));
    browser_->setSource(QUrl::fromLocalFile(file));
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? WindowTitle : title);
    return true;
}

bool HelpWindow::ShowMissing(const QString& file, const QString& what)
{
    browser_->clear();
    // Both values go into one arg call, so a "%2" inside the file name is not replaced. Plain text
    // keeps markup characters in the name visible.
    browser_->setPlainText(QStringLiteral("The help page %1 is missing.\n\n%2").arg(file, what));
    setWindowTitle(WindowTitle);
    return false;
}

void HelpWindow::BelongTo(QWidget* owner)
{
    QWidget* current = parentWidget();
    // With the owner unchanged, nothing is reparented and the filter is not installed again.
    if (owner == current)
        return;
    if (current != nullptr)
        current->removeEventFilter(this);
    // Both must be read before setParent, which hides the window. Passing the current flags along
    // keeps it a top-level window; without them it would be embedded in its owner.
    const bool shown = isVisible();
    const QRect frame = geometry();
    // A new parent hides a window; it comes back where it stood.
    setParent(owner, windowFlags());
    setGeometry(frame);
    if (owner != nullptr)
        owner->installEventFilter(this);
    if (shown)
        show();
}

// Qt deletes children with their parent, so the help has to leave the dialog at its Hide event to
// outlive it. The event itself is passed on, not consumed.
bool HelpWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog is hidden before it goes away (its end, or its deletion).
    if (watched == parentWidget() && event->type() == QEvent::Hide)
        BelongTo(QApplication::activeModalWidget());
    return QWidget::eventFilter(watched, event);
}

void HelpWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape with a modifier goes to the base class. Closing only hides the window, as it is not
    // set to delete itself on close, so the next request reuses it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

// One help window for the whole program, as the help viewer was: it
// belongs to no form, so closing a form leaves the help open.
HelpWindow* SharedShown()
{
    QPointer<HelpWindow>& shared = SharedHelpWindow();
    if (!shared)
        shared = new HelpWindow();
    return shared.data();
}

HelpWindow* BringToFront(HelpWindow* shared, QWidget* window)
{
    // With a modal dialog open, owner is that dialog, whichever window asked. Otherwise it is the
    // asking window or null, and unless that window is modal the help is set free.
    QWidget* owner = HelpOwner(window);
    // Only a modal dialog keeps the help: over any other window it stays
    // the program's, and closing that window leaves it open.
    shared->BelongTo(owner != nullptr && owner->isModal() ? owner : nullptr);
    // Showing comes after BelongTo, so the window already has its owner when it appears; raise and
    // activateWindow matter when it was open behind others.
    shared->show();
    shared->raise();
    shared->activateWindow();
    return shared;
}

} // namespace

QWidget* HelpOwner(QWidget* window)
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return window;
}

HelpWindow* ShowHelpFile(QWidget* window, const std::string& path)
{
    HelpWindow* shared = SharedShown();
    // The result can be ignored: for a missing file the window holds the message, and it is
    // brought forward either way.
    shared->ShowFile(path);
    return BringToFront(shared, window);
}

HelpWindow* ShowHelpTopic(QWidget* window, const std::string& topic)
{
    HelpWindow* shared = SharedShown();
    shared->ShowTopic(topic);
    return BringToFront(shared, window);
}

} // namespace core
