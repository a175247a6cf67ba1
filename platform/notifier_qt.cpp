#include "platform/notifier_qt.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace platform {

namespace {

// The program's texts are Latin-1 bytes; Qt holds Unicode.
QString Text(const std::string& bytes) { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())); }

std::string Bytes(const QString& text)
{
    QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), size_t(latin1.size()));
}

QMessageBox::Icon Icon(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Information: return QMessageBox::Information;
    case DialogKind::Warning: return QMessageBox::Warning;
    case DialogKind::Error: return QMessageBox::Critical;
    case DialogKind::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons Buttons(DialogButtons buttons)
{
    switch (buttons) {
    case DialogButtons::Ok: return QMessageBox::Ok;
    case DialogButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case DialogButtons::YesNo:
    case DialogButtons::YesNoDefaultNo: return QMessageBox::Yes | QMessageBox::No;
    case DialogButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

int Answer(int button, DialogButtons buttons)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    }
    // Closed by the window manager or Esc without a Cancel button.
    return SafeAnswer(buttons);
}

// The caption of a box without one is the program's name, as Windows
// showed the application title.
QString Caption(const std::string& caption)
{
    return caption.empty() ? QStringLiteral("Tarvelo") : Text(caption);
}

QString WithDefaultSuffix(const QString& name, const std::string& extension)
{
    if (name.isEmpty() || extension.empty())
        return name;
    QString base = name.section('/', -1);
    return base.contains('.') ? name : name + '.' + Text(extension);
}

QString StartPath(const FileDialogRequest& request)
{
    QString folder = Text(request.initialFolder);
    QString name = Text(request.fileName);
    if (name.isEmpty())
        return folder;
    if (folder.isEmpty() || name.startsWith('/'))
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace

QString QtFileFilter(const std::string& filter)
{
    QStringList parts = Text(filter).split('|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        entries << parts[i] + " (" + patterns.simplified() + ")";
    }
    // A lone pattern without a description.
    if (parts.size() % 2 == 1 && !parts.back().isEmpty())
        entries << parts.back();
    return entries.join(";;");
}

QtNotifier::QtNotifier(QWidget* parent) : parent_(parent) {}

void QtNotifier::Message(const std::string& text, const std::string& caption, DialogKind kind)
{
    QMessageBox box(Icon(kind), Caption(caption), Text(text), QMessageBox::Ok, parent_);
    box.exec();
}

void QtNotifier::Notice(const std::string& text, const std::string& caption, DialogKind kind)
{
    // Not modal: the caller goes on at once, and the box frees itself when
    // its OK closes it. One notice at a time: a notice while one is open
    // takes its place in the same box (refused clicks do not stack boxes).
    if (notice_) {
        notice_->setIcon(Icon(kind));
        notice_->setWindowTitle(Caption(caption));
        notice_->setText(Text(text));
        notice_->raise();
        return;
    }
    auto* box = new QMessageBox(Icon(kind), Caption(caption), Text(text), QMessageBox::Ok, parent_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setObjectName(QStringLiteral("NoticeBox"));
    notice_ = box;
    box->show();
}

int QtNotifier::Question(const std::string& text, const std::string& caption,
                         DialogButtons buttons, DialogKind kind)
{
    QMessageBox box(Icon(kind), Caption(caption), Text(text), Buttons(buttons), parent_);
    if (buttons == DialogButtons::YesNo || buttons == DialogButtons::YesNoDefaultNo)
        box.setEscapeButton(QMessageBox::No);
    if (buttons == DialogButtons::YesNoDefaultNo)
        box.setDefaultButton(QMessageBox::No);
    return Answer(box.exec(), buttons);
}

int QtNotifier::QuestionWithHelp(const std::string& text, const std::string& caption,
                                 DialogButtons buttons, DialogKind kind, int helpContext)
{
    if (!help_ || helpContext == 0)
        return Question(text, caption, buttons, kind);
    QMessageBox box(Icon(kind), Caption(caption), Text(text), Buttons(buttons), parent_);
    QPushButton* help = box.addButton(QMessageBox::Help);
    if (buttons == DialogButtons::YesNo || buttons == DialogButtons::YesNoDefaultNo)
        box.setEscapeButton(QMessageBox::No);
    if (buttons == DialogButtons::YesNoDefaultNo)
        box.setDefaultButton(QMessageBox::No);
    // Help shows its page and leaves the question standing, as it did.
    for (;;) {
        const int button = box.exec();
        if (box.clickedButton() != help)
            return Answer(button, buttons);
        help_(helpContext);
    }
}

InputAnswer QtNotifier::Input(const std::string& caption, const std::string& prompt,
                              const std::string& defaultValue)
{
    bool ok = false;
    QString value = QInputDialog::getText(parent_, Caption(caption), Text(prompt),
                                          QLineEdit::Normal, Text(defaultValue), &ok);
    if (!ok)
        return {false, defaultValue};
    return {true, Bytes(value)};
}

FileDialogAnswer QtNotifier::OpenFile(const FileDialogRequest& request)
{
    QString name = QFileDialog::getOpenFileName(parent_, Text(request.title), StartPath(request),
                                                QtFileFilter(request.filter));
    if (name.isEmpty())
        return {};
    return {true, Bytes(name)};
}

FileDialogAnswer QtNotifier::SaveFile(const FileDialogRequest& request)
{
    QString name = QFileDialog::getSaveFileName(parent_, Text(request.title), StartPath(request),
                                                QtFileFilter(request.filter));
    if (name.isEmpty())
        return {};
    return {true, Bytes(WithDefaultSuffix(name, request.defaultExtension))};
}

FileDialogAnswer QtNotifier::SelectFolder(const std::string& caption,
                                          const std::string& initialFolder)
{
    QString folder = QFileDialog::getExistingDirectory(parent_, Text(caption), Text(initialFolder));
    if (folder.isEmpty())
        return {};
    return {true, Bytes(folder)};
}

} // namespace platform
