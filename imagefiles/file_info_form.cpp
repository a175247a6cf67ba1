/*
 * Edits a copy of an image header in a window. SetFileInfo copies the caller's header into
 * EditorHeader and remembers the caller's object; the buttons query or change the copy, and
 * Button1Click rebuilds the text view from it. A click in the text view passes through eventFilter
 * to SelectLine, which fills the key and value fields that Button40Click later applies.
 * Button35Click copies the result back into the caller's object, while Button3Click and
 * Button39Click write it to a file. The editor headers are globals that live from the form's
 * constructor to its destructor, so the handlers depend on a live form.
 */
#include "imagefiles/file_info_form.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <filesystem>

#include "core/command_line.h"
#include "core/edit_confirm_qt.h"
#include "core/help_window.h"
#include "core/number_format.h"
#include "core/string_list.h"
#include "imagefiles/editor_header_save.h"
#include "imagefiles/file_info.h"
#include "imagefiles/header_change_rules.h"
#include "platform/notifier.h"
#include "platform/paths.h"

// The header being viewed and edited. The form's constructor allocates it together with the next
// two, and the destructor deletes them and sets them back to null.
TFileInfo* EditorHeader = nullptr;
// Takes the results of Button15Click and Button16Click; Button30Click brings them into view by
// swapping.
TFileInfo* EditorSecondHeader = nullptr;
// Holds the first header while Button30Click exchanges the other two.
TFileInfo* EditorSwapHeader = nullptr;
// The one form that ShowFileInfoWindow reuses. The destructor sets it to null, so the next call
// builds a new form.
TFileInfoForm* FileInfoForm = nullptr;

namespace {

// Latin-1 maps each byte to one character, so header bytes above 127 come back unchanged through
// S.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }
// Characters outside Latin-1 have no byte here and do not survive the conversion.
std::string S(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

platform::Notifier& Box() { return platform::CurrentNotifier(); }

// Reads a number that may have spaces around it and one plus sign in front: " +12.5 " gives 12.5,
// while "12 s", "" and "+" give false. On false, value keeps what it held.
bool ParseNumber(const std::string& text, long double& value)
{
    std::size_t from = text.find_first_not_of(' ');
    const std::size_t to = text.find_last_not_of(' ');
    if (from == std::string::npos)
        return false;
    // std::from_chars accepts a leading minus but no plus, so the plus is stepped over here.
    if (text[from] == '+')
        ++from;
    double d = 0;
    const char* last = text.data() + to + 1;
    const auto [end, ec] = std::from_chars(text.data() + from, last, d);
    // The error code catches text without a number and values outside the range of a double; the
    // end test catches anything left over behind the number.
    if (ec != std::errc() || end != last)
        return false;
    value = d;
    return true;
}

// The integer of a text, 0 when it is none.
int IntegerOr0(const std::string& text)
{
    // "3.0" gives 3 and "-7" gives -7, but "3.5" and "3000000000" give 0. The size test comes
    // before the cast because converting a value that does not fit an int is undefined.
    long double v = 0;
    if (!ParseNumber(text, v) || v != std::floor(v) || std::fabs(v) > 2147483647.0L)
        return 0;
    return static_cast<int>(v);
}

// Buttons the constructor hides and ShowTestControls reveals. The names must match the table in
// the constructor, because a name that Button does not find is skipped silently.
constexpr const char* kTestControls[] = {"Button11", "Button12", "Button27", "Button20",
                                         "Button21", "Button22", "Button23", "Button24",
                                         "Button19", "Button30", "Button16", "Button15",
                                         "Button8"};
// Used twice: as a command line parameter it makes Button36 visible, and Button36Click expects it
// as the answer.
constexpr const char* kHiddenWord = "vaxor";

} // namespace

// Every widget gets the form as its parent, directly or through the layout, so Qt deletes them
// with the form. The editor headers have no such parent and are deleted in the destructor.
TFileInfoForm::TFileInfoForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("FileInfoForm");
    setWindowTitle(" File Info ");
    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName("RichEdit1");
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A scroll-area widget receives its mouse events on the viewport, so a filter on RichEdit1
    // itself would not see the clicks.
    RichEdit1->viewport()->installEventFilter(this);
    auto edit = [this](const char* name, const char* text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        return e;
    };
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    Edit13 = edit("Edit13", "");
    // Read-only because Button40Click uses this text as the key to change; it is filled by
    // SelectLine or Button8Click.
    Edit13->setReadOnly(true);
    Edit13->setStyleSheet("background: silver");
    Edit14 = edit("Edit14", "");
    Edit2 = edit("Edit2", "");
    Edit3 = edit("Edit3", "");
    // The line number that Button13Click reads, with 400 as the starting suggestion.
    Edit4 = edit("Edit4", "400");
    Edit5 = edit("Edit5", "");
    Edit6 = edit("Edit6", "");
    Edit7 = edit("Edit7", "");
    Edit8 = edit("Edit8", "");
    Label4 = label("Label4", "Message:");
    Label5 = label("Label5", "");
    Label6 = label("Label6", "");
    Label13 = label("Label13", "If anything is changed, press button , to update the file");

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(label("Label7", "In this form the file info can be viewed."), row++, 0, 1, 3);
    grid->addWidget(label("Label8", "Some items may be changed . (carefully !!)"), row++, 0, 1, 3);
    grid->addWidget(label("Label9", "To change an item click it in text field ."), row++, 0, 1, 3);
    grid->addWidget(label("Label10", "and change it in the edit field and press Change"), row++, 0, 1, 3);
    grid->addWidget(label("T", "Then save the file"), row++, 0, 1, 3);
    grid->addWidget(Edit13, row, 0);
    grid->addWidget(label("Label3", "="), row, 1);
    grid->addWidget(Edit14, row, 2);
    grid->addWidget(AddButton("Button40", "Change", &TFileInfoForm::Button40Click), row++, 3);
    grid->addWidget(Label4, row++, 0, 1, 4);
    grid->addWidget(Label5, row++, 0, 1, 4);
    grid->addWidget(Label6, row++, 0, 1, 4);
    // Object name, caption and handler of each button. The object name is also the key under which
    // Button finds it, so renaming one means changing the lookups as well.
    const struct {
        const char* name;
        const char* caption;
        void (TFileInfoForm::*handler)();
    } buttons[] = {
        {"Button1", "Show FileInfo / Update", &TFileInfoForm::Button1Click},
        {"Button2", "Load File Info", &TFileInfoForm::Button2Click},
        {"Button17", "Load Default file", &TFileInfoForm::Button17Click},
        {"Button3", "Save File Info as", &TFileInfoForm::Button3Click},
        {"Button39", "save", &TFileInfoForm::Button39Click},
        {"Button35", "update File", &TFileInfoForm::Button35Click},
        {"Button4", "Save to text file", &TFileInfoForm::Button4Click},
        {"Button10", "Print File Info", &TFileInfoForm::Button10Click},
        {"Button6", "Get", &TFileInfoForm::Button6Click},
        {"Button7", "Set", &TFileInfoForm::Button7Click},
        {"Button26", "Insert Item", &TFileInfoForm::Button26Click},
        {"Button29", "Add new items", &TFileInfoForm::Button29Click},
        {"Button28", "Get Sec Per Line", &TFileInfoForm::Button28Click},
        {"Button13", "Time, Date (begin)at line number", &TFileInfoForm::Button13Click},
        {"Button9", "add minutes", &TFileInfoForm::Button9Click},
        {"Button14", "add seconds", &TFileInfoForm::Button14Click},
        {"Button31", "Get Ra at line", &TFileInfoForm::Button31Click},
        {"Button32", "Get Dec at column", &TFileInfoForm::Button32Click},
        {"Button33", "Get Ra Begin", &TFileInfoForm::Button33Click},
        {"Button34", "Set Ra Begin", &TFileInfoForm::Button34Click},
        {"Button18", "Get File Name", &TFileInfoForm::Button18Click},
        {"Button25", "Image Size in Bytes", &TFileInfoForm::Button25Click},
        {"Button5", "Hide", &TFileInfoForm::Button5Click},
        {"Button36", "test", &TFileInfoForm::Button36Click},
        {"Button8", "Change sec per line", &TFileInfoForm::Button8Click},
        {"Button30", "Swap 1 , 2", &TFileInfoForm::Button30Click},
        {"Button16", "Copy rect", &TFileInfoForm::Button16Click},
        {"Button15", "copy part", &TFileInfoForm::Button15Click},
        {"Button11", "Compressed", &TFileInfoForm::Button11Click},
        {"Button12", "Not Compressed", &TFileInfoForm::Button12Click},
        {"Button27", "Get Size", &TFileInfoForm::Button27Click},
        {"Button20", "Set Ext", &TFileInfoForm::Button20Click},
        {"Button21", "Set Path", &TFileInfoForm::Button21Click},
        {"Button22", "Set Name", &TFileInfoForm::Button22Click},
        {"Button23", "Set Drive", &TFileInfoForm::Button23Click},
        {"Button24", "Set Name/Ext", &TFileInfoForm::Button24Click},
        {"Button19", "Set File Name", &TFileInfoForm::Button19Click},
    };
    int column = 0;
    for (const auto& b : buttons) {
        grid->addWidget(AddButton(b.name, b.caption, b.handler), row, column);
        // Four buttons to a row: after the fourth, the column returns to 0 and the next row
        // starts.
        if (++column == 4) {
            column = 0;
            ++row;
        }
    }
    // The 37 buttons fill nine rows and leave one in the tenth. Without this step Label13 would
    // land on top of that last button.
    ++row;
    grid->addWidget(Label13, row++, 0, 1, 4);
    grid->addWidget(label("Label1", "Name"), row, 0);
    grid->addWidget(Edit2, row, 1, 1, 3);
    ++row;
    grid->addWidget(label("Label2", "Value"), row, 0);
    grid->addWidget(Edit3, row, 1, 1, 3);
    ++row;
    grid->addWidget(Edit4, row, 0);
    grid->addWidget(Edit5, row, 1);
    grid->addWidget(Edit6, row, 2);
    ++row;
    grid->addWidget(label("Label11", "Mid Exposure Time"), row, 0);
    grid->addWidget(Edit7, row, 1);
    grid->addWidget(Edit8, row, 2);
    auto* bar = new QMenuBar(this);
    BuildMenu(bar);
    auto* layout = new QHBoxLayout(this);
    layout->setMenuBar(bar);
    layout->addWidget(RichEdit1, 1);
    auto* side = new QVBoxLayout;
    side->addLayout(grid);
    side->addStretch();
    layout->addLayout(side);

    // The header lines get room to be read, within a 1280 x 800 screen.
    RichEdit1->setMinimumWidth(360);
    resize(1180, 700);
    move(15, 20);
    // Has to follow the button loop, since the buttons are looked up by name and are not
    // registered before it.
    HideTestControls();
    EditorHeader = new TFileInfo;
    EditorSecondHeader = new TFileInfo;
    EditorSwapHeader = new TFileInfo;
    Button("Button36")->setVisible(core::IsCommandLineParam(kHiddenWord) != 0);
}

TFileInfoForm::~TFileInfoForm()
{
    // The pointers become null after the deletion, which the null test in Button1Click relies on.
    delete EditorHeader;
    delete EditorSecondHeader;
    delete EditorSwapHeader;
    EditorHeader = EditorSecondHeader = EditorSwapHeader = nullptr;
    // Clears the global only when it points at this form, so destroying another instance leaves it
    // intact.
    if (FileInfoForm == this)
        FileInfoForm = nullptr;
}

// Creates a button, connects its click to a member function of this form and records it under its
// name. A second button with the same name would take over the entry, and lookups would no longer
// reach the first.
QPushButton* TFileInfoForm::AddButton(const char* name, const char* caption,
                                      void (TFileInfoForm::*handler)())
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    buttons_[name] = b;
    return b;
}

// Gives null for an unknown name. The loops over kTestControls test for that, but the constructor,
// FormActivate and SelectLine use the result directly, so Button8, Button35, Button36 and Button39
// must stay in the table.
QPushButton* TFileInfoForm::Button(const char* name) const
{
    const auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second;
}

void TFileInfoForm::SetFileInfo(TFileInfo& header)
{
    *EditorHeader = header;
    // Only the address is kept for Button35Click, so the caller's header must live as long as that
    // button can be pressed.
    TargetHeader = &header;
    HeaderShown = true;
}

// Button8 does not necessarily stay visible after this: SelectLine hides it on each click in the
// text and shows it again only for items that call for it.
void TFileInfoForm::ShowTestControls()
{
    for (const char* name : kTestControls)
        if (QPushButton* b = Button(name))
            b->setVisible(true);
}

void TFileInfoForm::HideTestControls()
{
    for (const char* name : kTestControls)
        if (QPushButton* b = Button(name))
            b->setVisible(false);
}

// With OpenedForLastImage equal to 1 the update button and its hint disappear and the save button
// is widened. The flag has to be set before the form is shown, because showEvent calls this.
void TFileInfoForm::FormActivate()
{
    const bool update = OpenedForLastImage != 1;
    Button("Button35")->setVisible(update);
    Label13->setVisible(update);
    if (!update)
        Button("Button39")->setMinimumWidth(160);
}

void TFileInfoForm::SetCaption()
{
    setWindowTitle(Q(" File Info  Filename: " + EditorHeader->GetFileName()));
}

// The text view is a snapshot of the lines and does not follow EditorHeader by itself, so handlers
// that change the header call this afterwards. It leaves the key and value fields as they are.
void TFileInfoForm::Button1Click()
{
    // Clearing comes before the test below, so the view is empty, not stale, when there is no
    // header to show.
    RichEdit1->clear();
    // Until a header is taken, loaded or asked for, the editor holds only the
    // built-in sample lines; showing them would pass them off as an image's.
    if (!EditorHeader || !HeaderShown)
        return;
    QFont font = RichEdit1->font();
    font.setPointSize(10);
    RichEdit1->setFont(font);
    const core::StringList& lines = EditorHeader->Lines();
    QStringList text;
    // Header line i becomes text block i. SelectLine depends on this, as it receives the block
    // number of a click as the line index.
    for (int i = 0; i < lines.Count(); ++i)
        text << Q(lines[i]);
    RichEdit1->setPlainText(text.join('\n'));
    SetCaption();
}

// Loading does not change TargetHeader, so a later Button35Click copies the loaded header into the
// object given to SetFileInfo. A cancelled dialog only redraws the view.
void TFileInfoForm::Button2Click()
{
    platform::FileDialogRequest request;
    request.title = "Load File Info";
    request.fileName = "sat01.st7";
    request.filter = "st7|*.st7";
    request.defaultExtension = "st7";
    const platform::FileDialogAnswer answer = Box().OpenFile(request);
    if (answer.ok) {
        EditorHeader->ReadFileInfo(answer.fileName);
        HeaderShown = true;
        SetCaption();
    }
    Button1Click();
}

void TFileInfoForm::Button17Click()
{
    EditorHeader->LoadTemplateFile();
    HeaderShown = true;
    SetCaption();
    Button1Click();
}

void TFileInfoForm::Button3Click()
{
    platform::FileDialogRequest request;
    request.title = "Save File Info as";
    request.fileName = EditorHeader->GetFileName().empty() ? "Unnamed.st7" : EditorHeader->GetFileName();
    request.filter = "st7|*.st7";
    const platform::FileDialogAnswer answer = Box().SaveFile(request);
    if (!answer.ok)
        return;
    std::error_code ec;
    // The question appears only for an existing file other than the header's own. The names are
    // compared as text, so another spelling of the same path counts as another file. Any answer
    // but Yes stops the save.
    if (std::filesystem::exists(answer.fileName, ec) && answer.fileName != EditorHeader->GetFileName() &&
        Box().Question(" Do you really want to save this File Info to an other ST-7 file ? The other "
                       "file may be destroyed.(it can not be accessed) ?",
                       "Save File Info as", platform::DialogButtons::YesNoCancel,
                       platform::DialogKind::Warning) != platform::IDYES)
        return;
    imagefiles::WriteHeaderKeepingData(*EditorHeader, answer.fileName);
    SetCaption();
}

void TFileInfoForm::Button39Click()
{
    const std::string name = EditorHeader->GetFileName();
    // The file name is the text of the box and the question stands in its title, so the user sees
    // which file will be written.
    if (Box().Question(name, " Do you want to save the File Info ", platform::DialogButtons::YesNo) ==
        platform::IDYES)
        imagefiles::WriteHeaderKeepingData(*EditorHeader, name);
}

// Works in memory only: the caller's object takes over the edited lines, file name and flags, and
// no file is written here. Without a target nothing happens.
void TFileInfoForm::Button35Click()
{
    if (TargetHeader)
        *TargetHeader = *EditorHeader;
}

void TFileInfoForm::Button4Click()
{
    platform::FileDialogRequest request;
    request.title = "Save to text file";
    request.fileName = "unnamed.txt";
    request.filter = "text|*.txt";
    request.defaultExtension = "txt";
    const platform::FileDialogAnswer answer = Box().SaveFile(request);
    if (!answer.ok)
        return;
    std::error_code ec;
    if (std::filesystem::exists(answer.fileName, ec) &&
        Box().Question(" File exists, overwrite ?", "Save to text file",
                       platform::DialogButtons::YesNoCancel,
                       platform::DialogKind::Warning) != platform::IDYES)
        return;
    // Saves what the view shows, not EditorHeader. Each text block ends with CR LF; an empty
    // document still has one block, so an empty view gives a file of just those two bytes.
    std::string text;
    for (QTextBlock b = RichEdit1->document()->begin(); b.isValid(); b = b.next())
        text += S(b.text()) + "\r\n";
    if (!core::SaveBytesAtomically(answer.fileName, text))
        Box().Message("Can not write file " + answer.fileName, "Save to text file");
}

// Printing uses the font of the view, so it is raised to 14 points for the dialog and the print.
void TFileInfoForm::Button10Click()
{
    QFont font = RichEdit1->font();
    font.setPointSize(14);
    RichEdit1->setFont(font);
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) {
        printer.setDocName("");
        RichEdit1->print(&printer);
    }
    // Restored after a cancelled dialog too. The size must agree with the one Button1Click sets,
    // or the view would change size at the next redraw.
    font.setPointSize(10);
    RichEdit1->setFont(font);
}

void TFileInfoForm::Button6Click() { Edit3->setText(Q(EditorHeader->GetValue(S(Edit2->text())))); }

// Takes the key typed in Edit2 and the value in Edit3, the same pair Button6Click uses, whereas
// Button40Click works on the line that was clicked.
void TFileInfoForm::Button7Click()
{
    imagefiles::SetHeaderItemRaw(*EditorHeader, S(Edit2->text()), S(Edit3->text()), Box());
    Button1Click();
}

void TFileInfoForm::Button26Click()
{
    const platform::InputAnswer answer = Box().Input(" Insert Item ", " Insert ", "Default_Item=123");
    if (answer.ok)
        EditorHeader->AddItem(answer.value);
    Button1Click();
}

void TFileInfoForm::Button29Click()
{
    EditorHeader->AddMissingKeys();
    Button1Click();
}

void TFileInfoForm::Button8Click()
{
    imagefiles::ChangeSecondsPerLine(*EditorHeader, Box());
    Button1Click();
    // GetSecondsPerLine falls back to a number in the Note, so the Note is put into the edit
    // fields afterwards. A following Button40Click then acts on the Note.
    Edit13->setText("Note");
    Edit14->setText(Q(EditorHeader->GetValue("Note")));
}

void TFileInfoForm::Button28Click()
{
    Box().Message(" Seconds per line " + core::FormatGeneral(EditorHeader->GetSecondsPerLine()), "");
}

void TFileInfoForm::Button13Click()
{
    const int line = IntegerOr0(S(Edit4->text()));
    std::string date, time;
    EditorHeader->GetLineDateTime(date, time, line);
    Edit5->setText(Q(date));
    Edit6->setText(Q(time));
    // Reuses date and time, so the begin values must already be in their fields at this point.
    EditorHeader->GetLineMidExposureDateTime(date, time, line);
    Edit7->setText(Q(date));
    Edit8->setText(Q(time));
}

// A cancelled box counts as the default being entered, so false means only that the text was no
// number, which has then been reported. For example, cancelling in Button9Click shifts the time by
// -60 minutes.
bool TFileInfoForm::AskNumber(const std::string& title, const std::string& prompt,
                              const std::string& def, long double& value)
{
    const platform::InputAnswer answer = Box().Input(title, prompt, def);
    const std::string text = answer.ok ? answer.value : def;
    if (ParseNumber(text, value))
        return true;
    Box().Message(imagefiles::NotANumberMessage(text), title, platform::DialogKind::Error);
    return false;
}

void TFileInfoForm::Button9Click()
{
    long double minutes = 0;
    // ShiftHeaderTime is given seconds here as in Button14Click, so the default of -60 minutes
    // becomes -3600.
    if (AskNumber("Input number of minutes to add", "Minutes", "-60", minutes))
        imagefiles::ShiftHeaderTime(*EditorHeader, minutes * 60);
    Button1Click();
}

void TFileInfoForm::Button14Click()
{
    long double seconds = 0;
    if (AskNumber("Input number of seconds to add", "seconds", "60", seconds))
        imagefiles::ShiftHeaderTime(*EditorHeader, seconds);
    Button1Click();
}

void TFileInfoForm::Button31Click()
{
    const platform::InputAnswer answer = Box().Input(" Input Line Number ", " input ", "0");
    const int line = IntegerOr0(answer.ok ? answer.value : "0");
    Box().Message("  Right ascension : " +
                      core::FormatGeneral(EditorHeader->GetRightAscensionOfLine(line)),
                  "");
}

void TFileInfoForm::Button32Click()
{
    const platform::InputAnswer answer = Box().Input(" Input Column Number ", " input ", "0");
    const int column = IntegerOr0(answer.ok ? answer.value : "0");
    Box().Message("  Declination : " +
                      core::FormatGeneral(EditorHeader->GetDeclinationOfColumn(column)),
                  "");
}

void TFileInfoForm::Button33Click()
{
    Box().Message("  Ra begin  " + core::FormatGeneral(EditorHeader->GetRightAscensionOfFirstLine()), "");
}

void TFileInfoForm::Button34Click()
{
    long double ra = 0;
    if (AskNumber(" Ra begin ", " input ", "15.0", ra))
        EditorHeader->SetRightAscensionOfFirstLine(ra);
    Button1Click();
}

void TFileInfoForm::Button18Click()
{
    const TFileInfo& h = *EditorHeader;
    Box().Message("  FileName:  " + h.GetFileName() + " \n  Path:  " + h.GetFilePath() +
                      " \n ext:    " + h.GetFileExt() + " \n Name:   " + h.GetFileNameAndExt() +
                      " \n part:   " + h.GetFileNameWithoutExt() + " \n drive:  " + h.GetFileDrive(),
                  "");
}

// A pixel takes two bytes, so a header of 765 x 510 gives 780300 bytes and 390150 pixels. The size
// of -1 for an invalid object also shows as -1 pixel, since floor(-0.5) is -1.
void TFileInfoForm::Button25Click()
{
    const long double size = EditorHeader->GetDataSize();
    Box().Message(" Size in bytes ( without header ) = \n   " + core::FormatGeneral(size) +
                      "  \n  = Pixel " + core::FormatGeneral(std::floor(size / 2)),
                  "");
}

void TFileInfoForm::Button40Click()
{
    // ChangeHeaderItem receives the edit field wrapped as a control, not just its text; the key is
    // the one in Edit13.
    core::LineEditControl value(Edit14);
    imagefiles::ChangeHeaderItem(*EditorHeader, S(Edit13->text()), value, Box());
    Button1Click();
}

// Only minimises, like closeEvent, so the edited header stays in memory for the next time.
void TFileInfoForm::Button5Click() { showMinimized(); }

void TFileInfoForm::Button36Click()
{
    const platform::InputAnswer answer =
        Box().Input(" Test password: type  vaxor  ", " Only to test the program", "*****");
    if (answer.ok && answer.value == kHiddenWord)
        ShowTestControls();
    else
        Box().Message(" Wrong password ", "");
}

// Exchanges the contents by three deep copies, so the global pointers keep their addresses. The
// file name travels with the lines, so a following save is offered under the name of the header
// swapped in.
void TFileInfoForm::Button30Click()
{
    *EditorSwapHeader = *EditorHeader;
    *EditorHeader = *EditorSecondHeader;
    *EditorSecondHeader = *EditorSwapHeader;
    Button1Click();
}

void TFileInfoForm::Button15Click()
{
    long double first = 0, last = 0;
    if (AskNumber("Input number of the first line", " number", "510", first) &&
        AskNumber("Input number of the last line", " number", "1000", last))
        CopyPartFileInfo(*EditorHeader, int(first), int(last), *EditorSecondHeader);
    Button1Click();
}

void TFileInfoForm::Button16Click()
{
    // A fixed rectangle: left 50, top 500, right 300, bottom 700. As with Button15Click, the
    // result is in the second header.
    CopyRectFileInfo(*EditorHeader, 50, 500, 300, 700, *EditorSecondHeader);
    Button1Click();
}

void TFileInfoForm::BuildMenu(QMenuBar* bar)
{
    // Menu entries call the same handlers as the buttons, so both ways behave alike.
    auto item = [this](QMenu* menu, const char* caption, void (TFileInfoForm::*handler)()) {
        connect(menu->addAction(caption), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("File_FileInfo");
    item(file, "Load", &TFileInfoForm::Button2Click);
    item(file, "Load Default File", &TFileInfoForm::Button17Click);
    item(file, "Save", &TFileInfoForm::Button39Click);
    item(file, "Save as", &TFileInfoForm::Button3Click);
    file->addSeparator();
    item(file, "Save as text file", &TFileInfoForm::Button4Click);
    file->addSeparator();
    file->addAction("Print");  // no action, as the program has it
    file->addSeparator();
    item(file, "Hide", &TFileInfoForm::Button5Click);
    QMenu* edit = bar->addMenu("&Edit");
    edit->setObjectName("Edit_FileInfo");
    item(edit, "Copy", &TFileInfoForm::CopyClick);
    item(edit, "Copy all", &TFileInfoForm::CopyAllClick);
    QMenu* help = bar->addMenu("&Help");
    help->setObjectName("Help_FileInfo");
    item(help, "Help", &TFileInfoForm::HelpClick);
}

void TFileInfoForm::HelpClick() { core::ShowHelpTopic(this, "..\\Rizav\\help\\tarvlh.chm::/fileinfo.htm"); }

void TFileInfoForm::CopyClick() { RichEdit1->copy(); }

void TFileInfoForm::CopyAllClick()
{
    RichEdit1->selectAll();
    QGuiApplication::clipboard()->setText(RichEdit1->toPlainText());
}

void TFileInfoForm::Button11Click()
{
    if (Box().Question(" This will only add the word \" Compressed \" to the first line of the file Info \n Tarvelo "
                       "or Pelmoric do not suport compressed files and they can not compress files \n Do you "
                       "really want to do this ? \n",
                       "Compressed", platform::DialogButtons::YesNoCancel,
                       platform::DialogKind::Warning) == platform::IDYES) {
        // Changes the editor's copy only; a file gets the mark when the header is saved.
        EditorHeader->SetCompressed(1);
        Button1Click();
    }
}

void TFileInfoForm::Button12Click()
{
    if (Box().Question(" This will only remove the word \" Compressed \" from the first line of the file Info \n "
                       "Tarvelo or Pelmoric do not suport compressed files and they can not change compressed "
                       "files to uncompressed files \n Do you really want to do this ? \n",
                       "Not Compressed", platform::DialogButtons::YesNoCancel,
                       platform::DialogKind::Warning) == platform::IDYES) {
        EditorHeader->SetCompressed(0);
        Button1Click();
    }
}

void TFileInfoForm::Button27Click()
{
    // The figure counts four bytes on top of each line's length, plus one at the end: the two
    // lines "a=1" and "End" give 7 + 7 + 1 = 15.
    Box().Message(" Size of File Info in Bytes " + std::to_string(EditorHeader->GetTextSize()), "");
}

// Shared by the six file name buttons, which pass the matching getter and setter. The setter runs
// after a cancelled box as well, then with the current value.
void TFileInfoForm::AskFileNamePart(const char* title, const char* prompt,
                                    std::string (TFileInfo::*getter)() const,
                                    void (TFileInfo::*setter)(const std::string&))
{
    const std::string current = (EditorHeader->*getter)();
    const platform::InputAnswer answer = Box().Input(title, prompt, current);
    (EditorHeader->*setter)(answer.ok ? answer.value : current);
    Button1Click();
}

void TFileInfoForm::Button19Click()
{
    // SetFileName also derives the FITS flag and the header size: a name ending in .fits switches
    // the header to FITS and 5760 bytes, one ending in .st7 back to 2048.
    AskFileNamePart(" Set File Name ", " like /home/observer/images/sat01.st7 ", &TFileInfo::GetFileName,
                    &TFileInfo::SetFileName);
}
void TFileInfoForm::Button21Click()
{
    AskFileNamePart(" Set File Path ", " like /home/observer/images/ ", &TFileInfo::GetFilePath,
                    &TFileInfo::SetFilePath);
}
void TFileInfoForm::Button22Click()
{
    AskFileNamePart(" Set File Name Part ", " file ", &TFileInfo::GetFileNameWithoutExt,
                    &TFileInfo::SetFileNameWithoutExt);
}
void TFileInfoForm::Button20Click()
{
    AskFileNamePart(" Set File Ext ", " like  .txt ", &TFileInfo::GetFileExt, &TFileInfo::SetFileExt);
}
void TFileInfoForm::Button23Click()
{
    AskFileNamePart(" Set Drive ", " like i:   ", &TFileInfo::GetFileDrive, &TFileInfo::SetFileDrive);
}
void TFileInfoForm::Button24Click()
{
    AskFileNamePart(" Set File Name/Ext ", " file.txt", &TFileInfo::GetFileNameAndExt,
                    &TFileInfo::SetFileNameAndExt);
}

// Takes the index of a header line, or -1 for a click below the last one. The labels, the field
// style and Button8 are reset first, because the hints below set only what applies to the new item
// and traces of the previous one would remain.
void TFileInfoForm::SelectLine(int line)
{
    Label4->clear();
    Label5->clear();
    Label6->clear();
    Edit14->setStyleSheet("");
    Button("Button8")->setVisible(false);
    const imagefiles::SelectedItem item = imagefiles::SelectHeaderLine(*EditorHeader, line);
    Edit13->setText(Q(item.name));
    Edit14->setText(Q(item.value));
    const imagefiles::HeaderItemHints hints = imagefiles::HintsForItem(item.name, item.value);
    if (!hints.label4.empty())
        Label4->setText(Q(hints.label4));
    if (!hints.label5.empty())
        Label5->setText(Q(hints.label5));
    if (hints.secondsPerLineCommand)
        Button("Button8")->setVisible(true);
}

// Turns a mouse press in the text view into the number of the header line under it.
bool TFileInfoForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == RichEdit1->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QTextCursor cursor = RichEdit1->cursorForPosition(press->position().toPoint());
        // A click below the last line selects nothing.
        const QRect last = RichEdit1->cursorRect(cursor);
        // cursorForPosition gives the nearest text position, so a click in the empty area would
        // otherwise pick the last line. If that line ends at y = 300, a click at y = 340 gives -1.
        if (press->position().y() <= last.bottom())
            SelectLine(cursor.blockNumber());
        else
            SelectLine(-1);
    }
    // The press is passed on and not swallowed, so placing the cursor and selecting text for
    // CopyClick keep working.
    return QWidget::eventFilter(watched, event);
}

void TFileInfoForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormActivate();
    Button1Click();
}

// Can arrive before a header has been taken; Button1Click then leaves the view empty.
void TFileInfoForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Button1Click();
}

// Refuses the close and minimises instead, so the form, its editor headers and unsaved changes
// survive.
void TFileInfoForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    showMinimized();
}

void ShowFileInfoWindow(QWidget* owner, TFileInfo* lastImageHeader)
{
    // Before the first image the header holds only the built-in sample lines.
    if (lastImageHeader && lastImageHeader->GetFileName().empty())
        lastImageHeader = nullptr;
    // Without a usable header only the message differs and SetFileInfo is skipped; a form that
    // already exists keeps the header it had.
    if (lastImageHeader)
        Box().Message(" The File Info of the last image will be shown. If you change anything in this "
                      "form, ( carefully !), you must press the  save  button to store the changes ",
                      "File Info");
    else
        Box().Message(" No image has been taken yet, so there is no File Info to show. \n Load File Info "
                      "opens the File Info of an image file. ",
                      "File Info");
    // The owner becomes the Qt parent and deletes the form with itself. It counts only in the call
    // that builds the form.
    if (!FileInfoForm)
        FileInfoForm = new TFileInfoForm(owner);
    // The flag and the header are set before show(), because showEvent reads both to choose the
    // buttons and fill the text.
    FileInfoForm->OpenedForLastImage = 1;
    if (lastImageHeader)
        FileInfoForm->SetFileInfo(*lastImageHeader);
    FileInfoForm->show();
    // Brings the window back when Button5Click or closeEvent has minimised it.
    FileInfoForm->showNormal();
    // A form that is already visible gets no show event from show(), so the button state is
    // brought up to date here.
    FileInfoForm->FormActivate();
}
