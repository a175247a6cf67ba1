#include "platform/notifier_qt.h"

#include <algorithm>

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStringList>
#include <QTimer>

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

// What a title bar holds beside its title: the window's icon and the
// minimise, maximise and close buttons, with the margins between them.
constexpr int kTitleBarControls = 160;

// Widens a box to what its title needs. A message box fixes its own size
// from its layout when it shows, so the room is a spacer across the layout
// (it overlaps the first row and adds no height), not a minimum width.
void LeaveRoomForTitle(QDialog& box)
{
    const int width = TitleBarWidth(box.windowTitle());
    // The input box builds its layout when first asked for its size.
    box.minimumSizeHint();
    QLayout* layout = box.layout();
    if (layout == nullptr) {
        box.setMinimumWidth(width);
        return;
    }
    const QMargins margins = layout->contentsMargins();
    auto* room = new QSpacerItem(std::max(width - margins.left() - margins.right(), 0), 0,
                                 QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
        grid->addItem(room, 0, 0, 1, std::max(grid->columnCount(), 1));
    else
        layout->addItem(room);
}

// A box of the program: over `owner`, as wide as its title. Held by the
// caller through a QPointer, since an owner that goes away takes it along.
QMessageBox* NewBox(QWidget* owner, DialogKind kind, const std::string& caption, const std::string& text,
                    QMessageBox::StandardButtons buttons)
{
    auto* box = new QMessageBox(Icon(kind), Caption(caption), Text(text), buttons, owner);
    LeaveRoomForTitle(*box);
    return box;
}

void SetEscapeAndDefault(QMessageBox& box, DialogButtons buttons)
{
    if (buttons == DialogButtons::YesNo || buttons == DialogButtons::YesNoDefaultNo)
        box.setEscapeButton(QMessageBox::No);
    if (buttons == DialogButtons::YesNoDefaultNo)
        box.setDefaultButton(QMessageBox::No);
}

// A window that stands over the one that asked rather than asking itself:
// a box (a notice still standing, a question waiting; a box goes away with
// its answer, and a box it owned would go with it), a help pop-up, a tooltip.
bool OwnsNoBox(const QWidget* window)
{
    if (qobject_cast<const QMessageBox*>(window) != nullptr || qobject_cast<const QInputDialog*>(window) != nullptr)
        return true;
    const Qt::WindowType type = window->windowType();
    return !window->isModal() && (type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip);
}

// Moves the standing notice over a window of the program that comes up
// after it. A window that owns no box, a modal dialog (the notice waits
// until it is answered) and the notice's own owner change nothing.
class NoticeKeeper final : public QObject {
public:
    explicit NoticeKeeper(const QPointer<QMessageBox>& notice) : notice_(notice) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
            auto* window = qobject_cast<QWidget*>(watched);
            if (window != nullptr && window->isWindow() && notice_ && notice_->isVisible() && window != notice_ &&
                window != notice_->parentWidget() && !OwnsNoBox(window) && !window->isModal() &&
                !window->objectName().startsWith(QStringLiteral("qt_")))
                QTimer::singleShot(0, notice_.data(), [notice = notice_, owner = QPointer<QWidget>(window)] {
                    if (!notice || !owner || !owner->isVisible() || !notice->isVisible() ||
                        notice->parentWidget() == owner)
                        return;
                    notice->setParent(owner, notice->windowFlags());
                    notice->show();
                    notice->raise();
                });
        }
        return false;
    }

private:
    const QPointer<QMessageBox>& notice_;
};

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

int TitleBarWidth(const QString& title)
{
    // Window managers write titles bold.
    QFont font = QApplication::font();
    font.setBold(true);
    const int width = QFontMetrics(font).horizontalAdvance(title) + kTitleBarControls;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? std::min(width, screen->availableGeometry().width()) : width;
}

QtNotifier::QtNotifier(QWidget* parent) : parent_(parent) {}

QtNotifier::~QtNotifier() = default;

QWidget* QtNotifier::BoxOwner() const
{
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr)
        owner = QApplication::activeWindow();
    while (owner != nullptr && OwnsNoBox(owner))
        owner = owner->parentWidget() != nullptr ? owner->parentWidget()->window() : nullptr;
    return owner != nullptr ? owner : parent_.data();
}

void QtNotifier::Message(const std::string& text, const std::string& caption, DialogKind kind)
{
    QPointer<QMessageBox> box = NewBox(BoxOwner(), kind, caption, text, QMessageBox::Ok);
    box->exec();
    delete box.data();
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
    auto* box = NewBox(BoxOwner(), kind, caption, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setObjectName(QStringLiteral("NoticeBox"));
    notice_ = box;
    if (!noticeKeeper_ && QCoreApplication::instance() != nullptr) {
        noticeKeeper_ = std::make_unique<NoticeKeeper>(notice_);
        QCoreApplication::instance()->installEventFilter(noticeKeeper_.get());
    }
    box->show();
}

int QtNotifier::Question(const std::string& text, const std::string& caption,
                         DialogButtons buttons, DialogKind kind)
{
    QPointer<QMessageBox> box = NewBox(BoxOwner(), kind, caption, text, Buttons(buttons));
    SetEscapeAndDefault(*box, buttons);
    const int button = box->exec();
    // A box that went with its owner was answered by nobody.
    const int answer = box ? Answer(button, buttons) : SafeAnswer(buttons);
    delete box.data();
    return answer;
}

int QtNotifier::QuestionWithHelp(const std::string& text, const std::string& caption,
                                 DialogButtons buttons, DialogKind kind, int helpContext)
{
    if (!help_ || helpContext == 0)
        return Question(text, caption, buttons, kind);
    QPointer<QMessageBox> box = NewBox(BoxOwner(), kind, caption, text, Buttons(buttons));
    QPushButton* help = box->addButton(QMessageBox::Help);
    SetEscapeAndDefault(*box, buttons);
    // Help shows its page and leaves the question standing, as it did. The
    // page opens once the question stands again, so that it belongs to the
    // box and can be read, scrolled and closed while the question waits.
    bool helpAsked = false;
    for (;;) {
        if (helpAsked)
            QTimer::singleShot(0, box.data(), [this, helpContext] {
                if (help_)
                    help_(helpContext);
            });
        const int button = box->exec();
        if (!box)
            return SafeAnswer(buttons);
        if (box->clickedButton() != help) {
            const int answer = Answer(button, buttons);
            delete box.data();
            return answer;
        }
        helpAsked = true;
    }
}

InputAnswer QtNotifier::Input(const std::string& caption, const std::string& prompt,
                              const std::string& defaultValue)
{
    QPointer<QInputDialog> dialog = new QInputDialog(BoxOwner());
    dialog->setWindowTitle(Caption(caption));
    dialog->setLabelText(Text(prompt));
    dialog->setTextEchoMode(QLineEdit::Normal);
    dialog->setTextValue(Text(defaultValue));
    LeaveRoomForTitle(*dialog);
    const bool ok = dialog->exec() == QDialog::Accepted && dialog;
    const QString value = ok ? dialog->textValue() : QString();
    delete dialog.data();
    if (!ok)
        return {false, defaultValue};
    return {true, Bytes(value)};
}

FileDialogAnswer QtNotifier::OpenFile(const FileDialogRequest& request)
{
    QString name = QFileDialog::getOpenFileName(BoxOwner(), Text(request.title), StartPath(request),
                                                QtFileFilter(request.filter));
    if (name.isEmpty())
        return {};
    return {true, Bytes(name)};
}

FileDialogAnswer QtNotifier::SaveFile(const FileDialogRequest& request)
{
    QString name = QFileDialog::getSaveFileName(BoxOwner(), Text(request.title), StartPath(request),
                                                QtFileFilter(request.filter));
    if (name.isEmpty())
        return {};
    return {true, Bytes(WithDefaultSuffix(name, request.defaultExtension))};
}

FileDialogAnswer QtNotifier::SelectFolder(const std::string& caption,
                                          const std::string& initialFolder)
{
    QString folder = QFileDialog::getExistingDirectory(BoxOwner(), Text(caption), Text(initialFolder));
    if (folder.isEmpty())
        return {};
    return {true, Bytes(folder)};
}

} // namespace platform
