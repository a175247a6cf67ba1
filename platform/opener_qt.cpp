#include "platform/opener_qt.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace platform {

bool DesktopOpener::Open(const std::string& target)
{
    const QString text = QString::fromLatin1(target.data(), int(target.size()));
    // A file path goes as a file URL, so blanks and '#' in it stay part of
    // the name; an address goes as it was written.
    const QUrl url = HasAddressScheme(target) ? QUrl(text, QUrl::TolerantMode) : QUrl::fromLocalFile(text);
    return QDesktopServices::openUrl(url);
}

Opener& CurrentOpener()
{
    if (Opener* opener = InstalledOpener())
        return *opener;
    static DesktopOpener desktop;
    return desktop;
}

} // namespace platform
