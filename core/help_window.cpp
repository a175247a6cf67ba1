#include "core/help_window.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "core/help_topics.h"

namespace core {

namespace {

const QString WindowTitle = QStringLiteral("Tarvelo Help");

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
    if (!QFileInfo(file).isFile()) {
        browser_->clear();
        browser_->setPlainText(QStringLiteral("The help page %1 is missing.\n\nHelp topic: %2")
                                   .arg(file, QString::fromLatin1(topic)));
        setWindowTitle(WindowTitle);
        return false;
    }
    QUrl url = QUrl::fromLocalFile(file);
    if (!location.fragment.empty())
        url.setFragment(QString::fromLatin1(location.fragment));
    browser_->setSource(url);
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? WindowTitle : title);
    return true;
}

HelpWindow* ShowHelpTopic(QWidget* /*window*/, const std::string& topic)
{
    // One help window for the whole program, as the help viewer was: it
    // belongs to no form, so closing a form leaves the help open.
    QPointer<HelpWindow>& shared = SharedHelpWindow();
    if (!shared)
        shared = new HelpWindow();
    shared->ShowTopic(topic);
    shared->show();
    shared->raise();
    shared->activateWindow();
    return shared.data();
}

} // namespace core
