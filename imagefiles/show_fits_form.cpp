/*
 * Shows a FITS header as editable text, passes the file work on to viewer_ and reports the
 * outcomes as messages. Opening fills Memo1 from the viewer's cards and then runs both checks.
 * From there on the memo is the working copy: saving, exporting and the header check read it back
 * through ViewLines, so unsaved edits count, while the file check asks viewer_ alone. One shared
 * window is kept in ShowFitsForm; it is minimised instead of closed, so its text stays until
 * "Open" is clicked again.
 */
#include "imagefiles/show_fits_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "core/script_host.h"
#include "core/window_placement_qt.h"
#include "platform/notifier.h"
#include "platform/paths.h"

TShowFitsForm* ShowFitsForm = nullptr;

namespace {

// Latin-1 maps each byte to one character, so the cards keep their column positions whatever bytes
// they hold, and ViewLines can turn them back.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// A save that copies more data than this shows how far it is.
constexpr std::int64_t kProgressFrom = 16 * 1024 * 1024;

} // namespace

// The widgets are children of the window, so Qt frees them with it; FormCreate runs last because
// it hides buttons made here.
TShowFitsForm::TShowFitsForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("ShowFitsForm");
    setWindowTitle("Show Fits file header");

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    QFont courier("Courier New");
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    Memo1->setFont(courier);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        return b;
    };
    auto label = [this](const char* name, const char* caption) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(name);
        return l;
    };
    Button1 = button("Button1", "Open");
    Button2 = button("Button2", "Save");
    Button3 = button("Button3", "Save as");
    Button4 = button("Button4", "Check Header");
    Button5 = button("Button5", "Check Fits file");
    Button6 = button("Button6", "Help");
    Button7 = button("Button7", "Save header as text file");
    Button8 = button("Button8", "Hide");
    Label1 = label("Label1", "");
    Label2 = label("Label2", "");
    Label3 = label("Label3", "");
    Label4 = label("Label4", "");
    Label5 = label("Label5", " ========");

    auto* side = new QVBoxLayout;
    side->addWidget(Button1);
    side->addWidget(Label5);
    for (QWidget* w : {static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3),
                       static_cast<QWidget*>(Button4), static_cast<QWidget*>(Button5),
                       static_cast<QWidget*>(Button7), static_cast<QWidget*>(Button6),
                       static_cast<QWidget*>(Button8), static_cast<QWidget*>(Label1),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3),
                       static_cast<QWidget*>(Label4)})
        side->addWidget(w);
    side->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addLayout(side);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // The lambda drops the checked flag that clicked carries; passed on, it would land in saveAs.
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    // Clicks, keys and mouse presses all move the caret.
    connect(Memo1, &QPlainTextEdit::cursorPositionChanged, this, [this] { Memo1Click(); });
    FormCreate();
}

TShowFitsForm::~TShowFitsForm()
{
    // Only the shared window clears the pointer, so that the next ShowFitsHeaderWindow makes a new
    // one.
    if (ShowFitsForm == this)
        ShowFitsForm = nullptr;
}

// Hides the buttons that need an opened file; Button1Click brings them back.
void TShowFitsForm::FormCreate()
{
    move(20, 25);
    for (QPushButton* b : {Button2, Button3, Button4, Button5})
        b->setVisible(false);
}

void TShowFitsForm::Show(const std::string& text)
{
    platform::CurrentNotifier().Message(text, "Show Fits file header");
}

// Colours the row of equals signs under "Open" as a cue: red when the main window brings this
// window up, grey once "Open" is clicked, even if the dialog is then cancelled.
void TShowFitsForm::SetCueColor(const char* color)
{
    Label5->setStyleSheet(QString("color: %1").arg(color));
}

std::vector<std::string> TShowFitsForm::ViewLines() const
{
    std::vector<std::string> lines;
    const QString text = Memo1->toPlainText();
    // Splitting an empty text would give one empty line, not none.
    if (text.isEmpty())
        return lines;
    for (const QString& line : text.split('\n')) {
        const QByteArray bytes = line.toLatin1();
        lines.emplace_back(bytes.constData(), std::size_t(bytes.size()));
    }
    return lines;
}

void TShowFitsForm::Button1Click()
{
    SetCueColor("grey");
    Memo1->clear();
    platform::FileDialogRequest request;
    request.title = "Open";
    request.fileName = OpenDialogFileName;
    request.initialFolder = OpenDialogInitialDir;
    const platform::FileDialogAnswer answer = platform::CurrentNotifier().OpenFile(request);
    if (!answer.ok)
        return;
    const std::string failure = viewer_.Open(answer.fileName);
    if (!failure.empty()) {
        Show(failure);
        return;
    }
    setWindowTitle(Q(answer.fileName));
    QStringList lines;
    for (const std::string& card : viewer_.Lines())
        lines << Q(card);
    Memo1->setPlainText(lines.join('\n'));
    Label1->setText(" lines: " + QString::number(viewer_.LineCount()));
    Label3->setText(" Header Size " + QString::number(viewer_.HeaderSize()));
    // Whole() decides about the two save buttons again below, so this has to run first.
    for (QPushButton* b : {Button4, Button5, Button2, Button3})
        b->setVisible(true);
    // A header not read whole cannot be written back without losing cards
    // or moving the data: it is only shown.
    const bool whole = viewer_.Whole();
    Memo1->setReadOnly(!whole);
    Button2->setVisible(whole);
    Button3->setVisible(whole);
    if (!whole)
        Show(viewer_.NotWholeText());
    // Both checks come after the memo is filled, since the first reads its cards from there.
    Button4Click();
    Button5Click();
}

void TShowFitsForm::Button2Click(bool saveAs)
{
    // Checked here as well as by hiding the buttons: the method is public, and a later open that
    // fails leaves the buttons as they were.
    if (!viewer_.Opened())
        return;
    if (!viewer_.Whole()) {
        Show(viewer_.NotWholeText());
        return;
    }
    std::string target = viewer_.FileName();
    if (saveAs) {
        platform::FileDialogRequest request;
        request.title = "Save as";
        request.fileName = "unnamed";
        request.filter = "*.fit|*.fit";
        request.defaultExtension = "fit";
        request.initialFolder = FolderOf(viewer_.FileName());
        const platform::FileDialogAnswer answer = platform::CurrentNotifier().SaveFile(request);
        if (!answer.ok)
            return;
        target = answer.fileName;
    }
    // The save's progress turns the event loop: no script line runs inside it.
    const core::HandlerTurnsLoop noLines;
    std::unique_ptr<QProgressDialog> progress;
    // ViewLines is evaluated before the save starts, so the cards are fixed while events run.
    const std::string result =
        viewer_.Save(ViewLines(), target, [&](std::int64_t done, std::int64_t total) {
            // Returning early for small totals also keeps a total of zero away from the division
            // below.
            if (total < kProgressFrom)
                return;
            if (!progress) {
                // The empty QString leaves out the cancel button, as the callback has no step that
                // stops a save. Window modality keeps clicks and typing out of this window while
                // events are processed.
                progress = std::make_unique<QProgressDialog>("Saving " + Q(target), QString(), 0,
                                                             1000, this);
                progress->setWindowModality(Qt::WindowModal);
                progress->setMinimumDuration(0);
            }
            // Counted in thousandths, because the dialog takes an int and a byte count may not
            // fit: 24 MiB of 48 gives 500.
            progress->setValue(int(done * 1000 / total));
            QCoreApplication::processEvents();
        });
    progress.reset();
    Show(result);
}

void TShowFitsForm::Button3Click() { Button2Click(true); }

void TShowFitsForm::Button4Click()
{
    // Works on the memo's text and needs no opened file; the lambda turns a file name into its
    // place among the program's files.
    Show(imagefiles::FitsHeaderViewer::CheckHeader(
        ViewLines(), [](const std::string& name) { return platform::ProgramFile(name); }));
}

void TShowFitsForm::Button5Click() { Show(viewer_.CheckFitsFile()); }

void TShowFitsForm::Button6Click() { Show(imagefiles::FitsViewerHelp); }

void TShowFitsForm::Button7Click()
{
    platform::FileDialogRequest request;
    request.title = "Save header as text file";
    request.initialFolder = FolderOf(viewer_.FileName());
    const platform::FileDialogAnswer answer = platform::CurrentNotifier().SaveFile(request);
    // This button is not hidden at the start, so a click without an opened file ends here quietly.
    if (!answer.ok || !viewer_.Opened())
        return;
    Show(viewer_.SaveAsText(ViewLines(), answer.fileName));
}

void TShowFitsForm::Button8Click() { showMinimized(); }

void TShowFitsForm::Memo1Click()
{
    const QTextCursor cursor = Memo1->textCursor();
    // Named as the caret's place, so it is not read as the image's size.
    Label2->setText(" caret: line " + QString::number(cursor.blockNumber() + 1) + ", column " +
                    QString::number(cursor.positionInBlock()));
}

void TShowFitsForm::ShowFromMainWindow(const std::string& lastImageFileName)
{
    core::ShowFillingScreen(this);
    OpenDialogFileName = lastImageFileName;
    OpenDialogInitialDir = FolderOf(lastImageFileName);
    SetCueColor("red");
}

void TShowFitsForm::closeEvent(QCloseEvent* event)
{
    // An accepted close event would hide the window; ignoring it leaves the window there to be
    // minimised.
    event->ignore();
    showMinimized();
}

void ShowFitsHeaderWindow(QWidget* owner, const std::string& lastImageFileName)
{
    // The owner counts only when the window is created; later calls reuse it whatever owner they
    // pass.
    if (!ShowFitsForm)
        ShowFitsForm = new TShowFitsForm(owner);
    ShowFitsForm->ShowFromMainWindow(lastImageFileName);
}
