#include "platform/shell_qt.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform {

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

int QtShell::Execute(const ShellRequest& request)
{
    const QString file = Q(request.file);
    // An address goes as it was written; a file path as a file URL, so
    // blanks and '#' in it stay part of the name.
    if (HasAddressScheme(request.file))
        return QDesktopServices::openUrl(QUrl(file, QUrl::TolerantMode)) ? kShellDone : kShellNoAssociation;
    QFileInfo info(file);
    if (!info.exists())
        return kShellFileNotFound;
    if (info.isFile() && info.isExecutable()) {
        const QStringList arguments = QProcess::splitCommand(Q(request.parameters));
        return QProcess::startDetached(info.absoluteFilePath(), arguments, Q(request.directory)) ? kShellDone
                                                                                                 : kShellNoAssociation;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? kShellDone : kShellNoAssociation;
}

} // namespace platform
