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

bool IsAddress(const QString& file)
{
    return file.startsWith("http://", Qt::CaseInsensitive) || file.startsWith("https://", Qt::CaseInsensitive) ||
           file.startsWith("mailto:", Qt::CaseInsensitive) || file.startsWith("ftp://", Qt::CaseInsensitive);
}

} // namespace

int QtShell::Execute(const ShellRequest& request)
{
    const QString file = Q(request.file);
    if (IsAddress(file))
        return QDesktopServices::openUrl(QUrl(file)) ? kShellDone : kShellNoAssociation;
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
