/*
 * Builds the time-stamp window in code and turns its menu entries and buttons into calls on the
 * stamp data object and the statistics function. A click handler reads the separators and scale
 * from the widgets, asks for a finished table or result, and copies it into the list and edit
 * fields. ScaleFactor, UnitText and TimePerLine are shared between the handlers: the scale buttons
 * set the first two, while showing data or calculating statistics refreshes the third, which stays
 * in seconds. The partial commands narrow the line range of the data object only while they run.
 */
#include "app/time_stamp_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/time_stamp_files.h"
#include "app/time_stamp_statistics.h"
#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/string_list.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_handle.h"
#include "platform/notifier.h"
#include "platform/paths.h"

// Starts null, and the constructor below does not set it, so the code that creates the window has
// to assign it.
TTimeStampForm* TimeStampForm = nullptr;

namespace {

// Maps each byte to one character, the reverse of Latin1() below, so table text keeps its bytes on
// the way through the widgets. The size is passed explicitly, so the text does not end at a zero
// byte.
QString Text(const std::string& bytes) { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())); }

// Returns the same pointer with its concrete type, so a widget can be created, named and stored in
// one expression.
template <class W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Must stay equal to the initial LastLine of TTimeStampFiles, because RangeReset restores the full
// range with it.
constexpr int kNoUpperLine = 2000000000;

std::string Latin1(const QString& text) { return text.toLatin1().toStdString(); }

// The table's column separator as chosen: "tab", "no" (none) or as typed.
std::string TableColumnSeparator(const std::string& choice)
{
    // The match is exact and case-sensitive; any other text, even of several characters, becomes
    // the separator as it stands. An empty text gives no separator, the same as "no".
    if (choice == "tab") return "\t";
    if (choice == "no") return "";
    return choice;
}

// The table's decimal separator: the first character chosen; "default" (or
// nothing) is the program's own '.'.
char TableDecimalSeparator(const std::string& choice)
{
    // The empty test has to come first, since front() needs at least one character. A choice of
    // "," gives ',' and "default" gives '.'.
    if (choice.empty() || choice == "default") return '.';
    return choice.front();
}

// The range of lines is set only for one "only a part" command.
struct RangeReset {
    TTimeStampFiles& data;
    // Runs when the handler that declared the guard returns, by whatever path, so the next full
    // show or save sees 0 to 2000000000 again.
    ~RangeReset()
    {
        data.FirstLine = 0;
        data.LastLine = kNoUpperLine;
    }
};

} // namespace

// The child widgets get this window or one of its children as parent, so Qt deletes them with it.
// No stamps are read here; the list stays empty until a show command.
TTimeStampForm::TTimeStampForm(TTimeStampFiles& data, QWidget* parent) : QWidget(parent), Data(data)
{
    setObjectName(QStringLiteral("TimeStampForm"));
    setWindowTitle(QStringLiteral("Time stamps"));
    resize(638, 487);
    move(20, 25);

    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu(QStringLiteral("File"));
    QAction* saveList = file->addAction(QStringLiteral("Save ListBox to File"));
    QAction* saveRaw = file->addAction(QStringLiteral("Save raw data to file"));
    QAction* loadRaw = file->addAction(QStringLiteral("Load raw data from file"));
    file->addSeparator();
    QAction* savePart = file->addAction(QStringLiteral("Save only a part of the raw data to file"));
    QMenu* show = menu->addMenu(QStringLiteral("Show"));
    QAction* showData = show->addAction(QStringLiteral("Show Time Stamp Data"));
    QAction* statistics = show->addAction(QStringLiteral("Calculate Standard Deviation"));
    show->addSeparator();
    QAction* showPart = show->addAction(QStringLiteral("Show Time Stamp Data, only a part of the data"));
    QMenu* clear = menu->addMenu(QStringLiteral("Clear"));
    QAction* clearList = clear->addAction(QStringLiteral("Clear Listbox"));
    QMenu* help = menu->addMenu(QStringLiteral("Help"));
    QAction* helpItem = help->addAction(QStringLiteral("Help"));

    auto label = [this](const char* name, const char* text) {
        return Named(new QLabel(QString::fromLatin1(text), this), name);
    };
    // Captions of the table's columns, above the list.
    auto* captions = new QHBoxLayout;
    captions->addWidget(label("Label7", "Line Nr"));
    captions->addWidget(label("Label8", "time"));
    captions->addWidget(label("Label9", "difference"));
    Label10 = label("Label10", "errM");
    captions->addWidget(Label10);
    captions->addWidget(label("Label12", "errW"));
    ListBox1 = Named(new QListWidget(this), "ListBox1");
    // The table pads its values with blanks to a column width, so the columns line up only in a
    // fixed-pitch font.
    QFont courier(QStringLiteral("Courier"));
    courier.setPixelSize(13);
    ListBox1->setFont(courier);

    auto* scale = Named(new QGroupBox(QStringLiteral("Scale"), this), "GroupBox1");
    // The three buttons share the group box as parent, which makes Qt keep exactly one of them
    // checked once one has been set.
    RadioButton1 = Named(new QRadioButton(QStringLiteral("s"), scale), "RadioButton1");
    RadioButton2 = Named(new QRadioButton(QStringLiteral("ms"), scale), "RadioButton2");
    RadioButton3 = Named(new QRadioButton(QStringLiteral("us"), scale), "RadioButton3");
    // Setting the check in code emits no clicked signal, so SetScale does not run here; Label3 is
    // therefore given its matching "s" by hand below.
    RadioButton1->setChecked(true);
    auto* scaleLayout = new QVBoxLayout(scale);
    for (auto* b : {RadioButton1, RadioButton2, RadioButton3}) scaleLayout->addWidget(b);
    Edit1 = Named(new QLineEdit(this), "Edit1");
    Edit2 = Named(new QLineEdit(this), "Edit2");
    Label3 = label("Label3", "s");
    ComboBox1 = Named(new QComboBox(this), "ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->addItems({QStringLiteral(";"), QStringLiteral("tab"), QStringLiteral("no")});
    ComboBox1->setCurrentText(QStringLiteral("tab"));
    ComboBox2 = Named(new QComboBox(this), "ComboBox2");
    ComboBox2->setEditable(true);
    ComboBox2->addItems({QStringLiteral("."), QStringLiteral(","), QStringLiteral("default")});
    ComboBox2->setCurrentText(QStringLiteral("."));
    Button2 = Named(new QPushButton(QStringLiteral("Show Data"), this), "Button2");
    Button3 = Named(new QPushButton(QStringLiteral("Calculate standard deviation"), this), "Button3");
    Button1 = Named(new QPushButton(QStringLiteral("Hide"), this), "Button1");
    Button4 = Named(new QPushButton(QStringLiteral("Help"), this), "Button4");

    auto* side = new QGridLayout;
    // Counts grid rows: the last widget placed in a row advances it, so a pair such as Edit1 and
    // Label3 uses row first and row++ second.
    int row = 0;
    side->addWidget(scale, row++, 0, 1, 2);
    side->addWidget(label("Label2", "Time per line"), row++, 0, 1, 2);
    side->addWidget(label("Label11", "Time per line  (should be) "), row++, 0, 1, 2);
    side->addWidget(Edit1, row, 0);
    side->addWidget(Label3, row++, 1);
    auto* label4 = label("Label4", "mean + 3*sigma (in sec) (Calculate standard deviation)");
    label4->setWordWrap(true);
    side->addWidget(label4, row++, 0, 1, 2);
    side->addWidget(Edit2, row++, 0, 1, 2);
    side->addWidget(label("Label5", "column separator"), row, 0);
    side->addWidget(ComboBox1, row++, 1);
    side->addWidget(label("Label6", "decimal separator"), row, 0);
    side->addWidget(ComboBox2, row++, 1);
    side->addWidget(label("Label13", "(only ListBox)"), row++, 0, 1, 2);
    for (auto* b : {Button2, Button3, Button1, Button4}) side->addWidget(b, row++, 0, 1, 2);
    // By now row is one past the last button; that empty row takes the spare height and keeps the
    // controls together at the top.
    side->setRowStretch(row, 1);
    auto* table = new QVBoxLayout;
    table->addLayout(captions);
    table->addWidget(ListBox1, 1);
    auto* body = new QHBoxLayout;
    body->addLayout(table, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menu);
    layout->addLayout(body);

    connect(saveList, &QAction::triggered, this, [this] { SaveListBoxtoFile1Click(); });
    connect(saveRaw, &QAction::triggered, this, [this] { Saverawdatatofile1Click(); });
    connect(loadRaw, &QAction::triggered, this, [this] { Loadrawdataformfile1Click(); });
    connect(savePart, &QAction::triggered, this, [this] { Saveonlyapartoftherawdatatofile1Click(); });
    connect(showData, &QAction::triggered, this, [this] { ShowTimeStampData1Click(); });
    connect(statistics, &QAction::triggered, this, [this] { CalculateStandardDevation1Click(); });
    connect(showPart, &QAction::triggered, this, [this] { ShowTimeStampDataonlyapartofthedata1Click(); });
    connect(clearList, &QAction::triggered, this, [this] { ClearListbox1Click(); });
    connect(helpItem, &QAction::triggered, this, [this] { Help2Click(); });
    // Connected to clicked rather than toggled, so the button that loses its check does not run
    // its handler as well.
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
    connect(RadioButton3, &QRadioButton::clicked, this, [this] { RadioButton3Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { ShowTimeStampData1Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { CalculateStandardDevation1Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

void TTimeStampForm::ShowTimeStampData1Click()
{
    if (Data.TimeDate2a == nullptr) {
        core::ShowMessage(TTimeStampFiles::NoClockText);
        return;
    }
    TTimeStampTableStyle style;
    style.ColumnSeparator = TableColumnSeparator(Latin1(ComboBox1->currentText()));
    style.DecimalSeparator = TableDecimalSeparator(Latin1(ComboBox2->currentText()));
    Edit2->clear();
    // Has to run before ScaleFactor and UnitText are copied into the style. It also rewrites Edit1
    // from the previous TimePerLine, which is replaced below if the table brings a line interval.
    SelectedScale();
    // Cleared before the table is requested, so when the store is empty no old rows remain behind
    // the message.
    ListBox1->clear();
    style.ScaleFactor = ScaleFactor;
    style.UnitText = UnitText;

    const TTimeStampTable table = Data.TimeStampTable(style);
    if (table.ErrorRelativeToMean) Label10->setText(QStringLiteral("error relative to mean "));
    if (!table.Message.empty()) {
        core::ShowMessage(table.Message);
        return;
    }
    if (table.ShowsLineInterval) {
        // Kept unscaled in seconds, so a later click on a scale button can convert it again. An
        // interval of 0.0125 s with factor 1000 is shown as 12.500000.
        TimePerLine = static_cast<double>(table.LineInterval);
        const long double shown = static_cast<long double>(ScaleFactor) * table.LineInterval;
        Edit1->setText(Text(FormatStampNumber(shown, 9, 6, style.DecimalSeparator)));
    }
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(table.Lines.size()));
    for (const auto& line : table.Lines) rows.append(Text(line));
    ListBox1->addItems(rows);
}

void TTimeStampForm::ShowTimeStampDataonlyapartofthedata1Click()
{
    const std::string first = core::InputBox("View only a part of the data ", "First line to show", "1");
    const std::string last = core::InputBox("View only a part of the data ", "Last line to show", "2000000000");
    // Created after both prompts but before the range is set, and still alive during the show
    // call, which reads the range.
    const RangeReset reset{Data};
    Data.FirstLine = core::TextToIntDef(first, 0);
    Data.LastLine = core::TextToIntDef(last, kNoUpperLine);
    ShowTimeStampData1Click();
}

void TTimeStampForm::CalculateStandardDevation1Click()
{
    TTimeStampStatisticsInput input;
    input.TimeDate2a = Data.TimeDate2a;
    // Kind() and FastScan() are used instead of the plain fields because they give the values of a
    // loaded file while its clock is shown.
    input.KindOfImage = Data.Kind();
    input.IsFastScan = Data.FastScan();
    input.LinesPerFrame = Data.LinesPerFrame;
    input.ScaleFactor = ScaleFactor;
    input.UnitText = UnitText;
    // The leading :: selects the free function; without it the name would find this member, which
    // takes no argument.
    const TTimeStampStatisticsResult result = ::CalculateStandardDevation1Click(input);
    // Both results are optional: one that was not calculated leaves the earlier TimePerLine or
    // Edit2 text in place.
    if (result.TimePerLine) TimePerLine = static_cast<double>(*result.TimePerLine);
    if (result.Edit2) Edit2->setText(Text(*result.Edit2));
}

void TTimeStampForm::Saverawdatatofile1Click()
{
    // The return code can be dropped, since a failure has already shown its message and a
    // cancelled save needs no further step.
    Data.Saverawdatatofile();
}

void TTimeStampForm::Loadrawdataformfile1Click()
{
    // The rows belong to the stamps shown before, so a result of 0 removes them; the new stamps
    // appear with the next show command. After a cancel or a failure the rows stay.
    if (Data.Loadrawdataformfile() == 0) ListBox1->clear();
}

void TTimeStampForm::Saveonlyapartoftherawdatatofile1Click()
{
    const std::string first = core::InputBox("Save only a part of the data ", "First line to save", "1");
    const std::string last = core::InputBox("Save only a part of the data ", "Last line to save", "2000000000");
    // Covers the whole save including its dialog, so the full range also returns when the user
    // cancels there.
    const RangeReset reset{Data};
    Data.FirstLine = core::TextToIntDef(first, 0);
    Data.LastLine = core::TextToIntDef(last, kNoUpperLine);
    Data.Saverawdatatofile();
}

// Writes the rows as they stand in the list, with the separators and unit of the last show, and
// not the stamps in the store.
void TTimeStampForm::SaveListBoxtoFile1Click()
{
    platform::FileDialogRequest request;
    request.initialFolder = ImageFolder;
    request.fileName = TimeStampFileName;
    request.filter = "*.tsf|*.tsf|*.txt|*.txt|*.*|*.*";
    request.defaultExtension = "tsf";
    const auto answer = platform::CurrentNotifier().SaveFile(request);
    if (!answer.ok) return;
    std::string name = answer.fileName;
    // The null device is exempt from the overwrite question, as there is no content to lose.
    if (!platform::IsNullDevice(name) && FileExists(platform::UserPath(name))) {
        const int choice = core::AskYesNoCancel(
            name + " : \n File exists, press: \n  Yes to change the file name (extension to \"tsfl\" ) \n"
                   "  No to overwirte the file \n  and Cancel to cancel  ");
        if (choice == platform::IDCANCEL) return;
        // Yes turns "a.tsf" into "a.tsfl"; No falls through with the name unchanged, so the
        // existing file is overwritten.
        if (choice == platform::IDYES) name += "l";
    }
    core::StringList lines;
    for (int i = 0; i < ListBox1->count(); ++i) lines.Add(ListBox1->item(i)->text().toLatin1().toStdString());
    if (!lines.SaveToFile(platform::UserPath(name))) core::ShowMessage(" Can not write File " + name);
}

void TTimeStampForm::ClearListbox1Click()
{
    ListBox1->clear();
}

// The factor is the number of display units per second. The label goes beside Edit1, while the
// unit text is stored for the table and the statistics. Edit1 is recalculated from TimePerLine,
// but rows already in the list keep their old scale until the next show.
void TTimeStampForm::SetScale(int factor, const char* label, const char* unit)
{
    ScaleFactor = factor;
    Label3->setText(QString::fromLatin1(label));
    UnitText = unit;
    Edit1->setText(Text(core::FormatFixed(static_cast<long double>(ScaleFactor) * TimePerLine, 6, 6)));
}

// Reuses the click handlers, so the stored scale follows the checked button even if it was never
// clicked; seconds are the fallback.
void TTimeStampForm::SelectedScale()
{
    if (RadioButton3->isChecked()) RadioButton3Click();
    else if (RadioButton2->isChecked()) RadioButton2Click();
    else RadioButton1Click();
}

void TTimeStampForm::RadioButton1Click() { SetScale(1, "s", " s : "); }
void TTimeStampForm::RadioButton2Click() { SetScale(1000, "ms", " ms : "); }
void TTimeStampForm::RadioButton3Click() { SetScale(1000000, "us", " us : "); }

void TTimeStampForm::Button1Click()
{
    // The button captioned "Hide" minimizes the window, so it can still be restored with its
    // contents.
    showMinimized();
}

void TTimeStampForm::Help2Click()
{
    core::ShowHelpTopic(this, "help\\tarvl1.chm::/timestamp.htm");
}

void TTimeStampForm::closeEvent(QCloseEvent* event)
{
    // Refusing the event keeps the window and its rows and settings alive; closing then acts like
    // the Hide button.
    event->ignore();
    showMinimized();
}
