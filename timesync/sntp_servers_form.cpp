// The SNTP window's server list: the check list beside TServers, its
// context menu, the server editor of the "Servers" page, the imports and
// the setup dialogue.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <sstream>

#include "core/whole_file.h"
#include "core/ini_file.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "platform/notifier.h"
#include "platform/shell.h"
#include "timesync/sntp_form.h"

namespace {

// The program's strings are taken byte by byte as Latin-1. With S below, text goes there and back
// unchanged as long as its characters lie at or below U+00FF.
QString Q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toLatin1().toStdString(); }

std::string Joined(const std::string& folder, const std::string& name)
{
    // An empty folder must not gain a slash, or "a.txt" would turn into "/a.txt" at the root.
    // Otherwise "data" and "data/" both give "data/a.txt".
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ReadText(const std::string& path, bool& ok)
{
    std::string bytes;
    // Results other than Read count as failure, so callers look at `ok` before they use the text.
    ok = core::ReadWholeFile(path, bytes) == core::FileRead::Read;
    return bytes;
}

// Splits at '\n' and drops one '\r' before it, so files with either line end read alike. Empty
// lines are kept: "a\r\n\r\nb" gives "a", "" and "b". A line end at the very end of the text adds
// no further entry.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// A real of the editor: empty for the no-value marks.
QString EditorReal(long double v, long double none)
{
    // The comparison is exact, so `none` must be the very value the field holds when unset. The
    // editor passes 1000 for coordinates, 99999 for the distance and 0 for the mean round trip.
    return v == none ? QString() : Q(core::FormatFixed(v, 12, 6));
}

bool Ok(int answer) { return answer == platform::IDOK || answer == platform::IDYES; }

int Ask(const std::string& text, const std::string& caption)
{
    return core::MessageBox(text, caption, platform::DialogButtons::OkCancel,
                            platform::DialogKind::Confirmation);
}

} // namespace

// Needs PageControl1 and CheckListBox1 to exist already, as it adds a tab to the one and the menu
// actions to the other. EditClick and CheckListBox1Click recognise this page by tab index 1, so it
// has to be added as the second tab.
void TSNTPForm1::BuildServersPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // The page is the parent of the fields and deletes them with itself; the form's members merely
    // point at them.
    auto edit = [page](const char* name, const char* text) {
        auto* e = new QLineEdit(text, page);
        e->setObjectName(name);
        return e;
    };
    HostNameEdit = edit("HostNameEdit", "");
    CountryCodeEdit = edit("CountryCodeEdit", "");
    StateCodeEdit = edit("StateCodeEdit", "");
    TownEdit = edit("TownEdit", "");
    StratumEdit = edit("StratumEdit", "1");
    SNTPVersionEdit = edit("SNTPVersionEdit", "4");
    CheckedBox = new QCheckBox("Checked", page);
    CheckedBox->setObjectName("CheckedBox");
    CallTimesEdit = edit("CallTimesEdit", "1");
    NorthEdit = edit("NorthEdit", "");
    EastEdit = edit("EastEdit", "");
    DistanceEdit = edit("DistanceEdit", "");
    CallsEdit = edit("CallsEdit", "");
    ResponsesEdit = edit("ResponsesEdit", "");
    MeanRoundTripEdit = edit("MeanRoundTripEdit", "");
    // The order here is the order on the page. The check box has an empty caption because it
    // carries its own text.
    const std::pair<const char*, QWidget*> rows[] = {
        {"HostName", HostNameEdit},   {"CountryCode", CountryCodeEdit},
        {"StateCode", StateCodeEdit}, {"Town", TownEdit},
        {"Stratum", StratumEdit},     {"SNTPVersion", SNTPVersionEdit},
        {"", CheckedBox},             {"Call times:", CallTimesEdit},
        {"North", NorthEdit},         {"East", EastEdit},
        {"distance km", DistanceEdit}, {"Calls", CallsEdit},
        {"Responses", ResponsesEdit}, {"Mean Round Trip", MeanRoundTripEdit},
    };
    // Counts the grid rows through the whole page: the 14 fields take rows 0 to 13, the buttons
    // follow from there.
    int r = 0;
    for (const auto& [caption, w] : rows) {
        grid->addWidget(new QLabel(caption, page), r, 0);
        grid->addWidget(w, r++, 1);
    }
    auto* newButton = new QPushButton("New", page);
    newButton->setObjectName("NewServerButton");
    AddServerButton = new QPushButton("Add Server", page);
    AddServerButton->setObjectName("AddServerButton");
    auto* editButton = new QPushButton("Edit Server", page);
    editButton->setObjectName("EditServerButton");
    grid->addWidget(newButton, r, 0);
    // The row moves on only after the second button, so New and Add Server share row 14 and Edit
    // Server gets row 15.
    grid->addWidget(AddServerButton, r++, 1);
    grid->addWidget(editButton, r++, 1);
    serverHosts_[1] = new QWidget(page);
    new QVBoxLayout(serverHosts_[1]);
    // By now r is 16, so this holder in the third column reaches from the first field down to the
    // last button. A row added below the fields must be counted in r before this call.
    grid->addWidget(serverHosts_[1], 0, 2, r, 1);
    // A double click on a line edit has no signal to connect to, so the two code fields are
    // watched through eventFilter.
    CountryCodeEdit->installEventFilter(this);
    StateCodeEdit->installEventFilter(this);
    CodePopup = new QMenu(this);
    CodePopup->setObjectName("CodePopup");
    connect(newButton, &QPushButton::clicked, this, [this] { NewServerClick(); });
    connect(AddServerButton, &QPushButton::clicked, this, [this] { AddServerClick(); });
    connect(editButton, &QPushButton::clicked, this, [this] { EditServerClick(); });
    PageControl1->addTab(page, "Servers");

    // The check list's context menu.
    auto item = [this](QMenu* menu, const char* name, const char* caption, void (TSNTPForm1::*handler)()) {
        auto* a = new QAction(caption, CheckListBox1);
        a->setObjectName(name);
        // A null handler leaves the entry visible but without effect.
        if (handler) connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        // Without a menu the action goes onto the check list itself and stands at the top level of
        // its context menu.
        if (menu)
            menu->addAction(a);
        else
            CheckListBox1->addAction(a);
        return a;
    };
    auto submenu = [this](const char* name, const char* caption) {
        auto* m = new QMenu(caption, CheckListBox1);
        m->setObjectName(name);
        // The list gets the submenu's own action, so submenus and plain entries appear in the
        // order in which they are added here.
        CheckListBox1->addAction(m->menuAction());
        return m;
    };
    item(nullptr, "Copy1", "copy", &TSNTPForm1::CopyClick);
    item(nullptr, "Crop1", "crop", &TSNTPForm1::CropClick);
    item(nullptr, "Paste1", "paste", &TSNTPForm1::PasteClick);
    item(nullptr, "Insert1", "insert", &TSNTPForm1::InsertClick);
    item(nullptr, "Edit1", "edit", &TSNTPForm1::EditClick);
    QMenu* del = submenu("DeleteMenu", "Delete");
    item(del, "Delete1", "delete", &TSNTPForm1::DeleteClick);
    item(del, "DeleteAll1", "delete all", &TSNTPForm1::DeleteAllClick);
    item(del, "DeleteAllExcept1", "delete all, except ...", &TSNTPForm1::DeleteAllExceptClick);
    item(del, "DeleteAllExceptNearTop1", "delete all, except near the top",
         &TSNTPForm1::DeleteAllExceptNearTopClick);
    QMenu* sort = submenu("SortMenu", "Sort");
    item(sort, "SortByName1", "sort by name", &TSNTPForm1::SortByNameClick);
    item(sort, "SortByCountry1", "Sort by Country", &TSNTPForm1::SortByCountryClick);
    item(sort, "SortByStratum1", "sort by stratum", &TSNTPForm1::SortByStratumClick);
    item(sort, "SortByPerformance1", "sort by performance", &TSNTPForm1::SortByPerformanceClick);
    item(sort, "SortByDistance1", "sort by distance", &TSNTPForm1::SortByDistanceClick);
    item(sort, "SortByState1", "Sort by State", nullptr);  // does nothing, as ever
    QMenu* load = submenu("LoadSaveMenu", "Load / Save");
    item(load, "LoadAllServersAgain1", "Load all servers again", &TSNTPForm1::LoadAllServersAgainClick);
    item(load, "LoadFromIni1", "Load from *.ini", &TSNTPForm1::LoadFromIniClick);
    item(load, "SaveToIni1", "Save to *.ini", &TSNTPForm1::SaveToIniClick);
    item(load, "ImportFromTxt1", "import from *.txt", &TSNTPForm1::ImportFromTxtClick);
    item(load, "ExportToTxt1", "export to *.txt", &TSNTPForm1::ExportToTxtClick);
    item(load, "ImportStratum11", "import, all stratum 1", &TSNTPForm1::ImportStratum1Click);
    item(load, "ImportStratum21", "import, all stratum 2", &TSNTPForm1::ImportStratum2Click);
    item(nullptr, "OpenEditor1", "open Editor", &TSNTPForm1::OpenEditorClick);
    item(nullptr, "EnableAllServers1", "enable all servers", &TSNTPForm1::EnableAllServersClick);
    item(nullptr, "DisableAllServers1", "disable all servers", &TSNTPForm1::DisableAllServersClick);
    item(nullptr, "ShowDetailsLastRequest1", "Show details last request", nullptr);  // does nothing
}

// ---- the check list beside the server list ----------------------------------------

void TSNTPForm1::AddListEntry(const std::string& host, bool checked, int row)
{
    // A counter, not a flag: FillServerList raises it around its calls of this method, and a flag
    // would be cleared after the first entry, while the filling still runs.
    ++fillingList_;
    auto* item = new QListWidgetItem(Q(host));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // A negative row or one past the end appends, so InsertClick may hand over the -1 of
    // FirstSelected when nothing is selected.
    if (row < 0 || row >= CheckListBox1->count())
        CheckListBox1->addItem(item);
    else
        CheckListBox1->insertItem(row, item);
    --fillingList_;
}

// The row must exist: Qt returns a null item for one out of range, and it is used here without a
// test.
std::string TSNTPForm1::ListText(int row) const { return S(CheckListBox1->item(row)->text()); }

// The lowest selected entry; -1 when none is selected.
int TSNTPForm1::FirstSelected() const
{
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (CheckListBox1->item(i)->isSelected()) return i;
    return -1;
}

// The old selection goes first, so an index out of range, such as -1, leaves nothing selected.
void TSNTPForm1::SelectServer(int index)
{
    CheckListBox1->clearSelection();
    if (index >= 0 && index < CheckListBox1->count()) {
        CheckListBox1->setCurrentRow(index);
        CheckListBox1->item(index)->setSelected(true);
    }
}

// Rebuilds the list so that row i shows server i again. The methods that pass a row number on to
// Servers() rest on this match. The selection is lost, and entries that stood in the list alone
// disappear.
void TSNTPForm1::FillServerList()
{
    ++fillingList_;
    CheckListBox1->clear();
    for (int i = 0; i < Servers().Count(); ++i) {
        std::string host;
        int checked = 0;
        Servers().GetHostAndChecked(i, host, checked);
        AddListEntry(host, checked != 0);
    }
    --fillingList_;
}

// Does not raise fillingList_, unlike the methods that set many boxes, so CheckListItemChanged is
// not held back for this change.
void TSNTPForm1::SetServerChecked(int index, bool checked)
{
    if (index < 0 || index >= CheckListBox1->count()) return;
    CheckListBox1->item(index)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TSNTPForm1::CheckListItemChanged(QListWidgetItem* item)
{
    // While the program itself fills or changes the list, the servers must not be written back
    // from half-finished rows.
    if (fillingList_) return;
    // The server is found by its name here, not by the row.
    Servers().SetCheckedByHost(S(item->text()), item->checkState() == Qt::Checked ? 1 : 0);
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        QListWidgetItem* other = CheckListBox1->item(i);
        // The other selected entries keep the check state they have; it is merely written to their
        // servers as well.
        if (other != item && other->isSelected())
            Servers().SetCheckedByHost(S(other->text()), other->checkState() == Qt::Checked ? 1 : 0);
    }
}

void TSNTPForm1::EnableTopServers()
{
    ++fillingList_;
    // With 3 servers all 3 are enabled, with 12 the first 5. Servers further down keep their
    // state.
    const int n = std::min(Servers().Count(), 5);
    for (int i = 0; i < n; ++i) {
        // The list may hold fewer rows than there are servers; the server is still enabled when
        // its row is absent.
        if (i < CheckListBox1->count()) CheckListBox1->item(i)->setCheckState(Qt::Checked);
        Servers().SetCheckedByIndex(i, 1);
    }
    --fillingList_;
}

void TSNTPForm1::EnableAllServersClick()
{
    // Each server is set directly by its index below, so the change notices of the boxes are held
    // back; they would write the same state a second time by name.
    ++fillingList_;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        CheckListBox1->item(i)->setCheckState(Qt::Checked);
        Servers().SetCheckedByIndex(i, 1);
    }
    --fillingList_;
}

// The counterpart of EnableAllServersClick, with the same need that row and server index match.
void TSNTPForm1::DisableAllServersClick()
{
    ++fillingList_;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
        Servers().SetCheckedByIndex(i, 0);
    }
    --fillingList_;
}

// ---- clipboard, edit, delete ------------------------------------------------------

void TSNTPForm1::CopyClick()
{
    // Only the topmost selected entry is copied, even when several are selected.
    const int i = FirstSelected();
    if (i < 0) return;
    QApplication::clipboard()->setText(CheckListBox1->item(i)->text());
    Servers().Copy(i);
}

void TSNTPForm1::CropClick()
{
    const int i = FirstSelected();
    if (i < 0) return;
    // The text must be fetched before the next line destroys the entry.
    QApplication::clipboard()->setText(CheckListBox1->item(i)->text());
    // takeItem hands the entry over to the caller, so it has to be deleted here. Removing it from
    // list and servers at the same index keeps the two in step.
    delete CheckListBox1->takeItem(i);
    Servers().Cut(i);
}

void TSNTPForm1::PasteClick()
{
    // Whatever text the clipboard holds now is used, also when another program put it there after
    // the last copy.
    const std::string text = S(QApplication::clipboard()->text());
    AddListEntry(text, false);
    Servers().Paste(text);
}

void TSNTPForm1::InsertClick()
{
    // List only, as the program has it: the next refill drops the entry.
    AddListEntry(S(QApplication::clipboard()->text()), false, FirstSelected());
}

void TSNTPForm1::EditClick()
{
    const int i = FirstSelected();
    // On the "Servers" page the entry is edited in the fields there. The button's caption is the
    // mode itself: AddServerClick compares it with "Edit Server". The host name is locked because
    // the server is to be changed under the name it has.
    if (PageControl1->currentIndex() == 1) {
        AddServerButton->setText("Edit Server");
        HostNameEdit->setEnabled(false);
        if (i >= 0) ShowServerInEditor(i);
        return;
    }
    if (i >= 0) {
        const std::string text = core::InputBox("Edit", "Change entry", ListText(i));
        CheckListBox1->item(i)->setText(Q(text));
    } else {
        AddListEntry(core::InputBox("Add", "Add entry", ""), false);
    }
}

void TSNTPForm1::DeleteClick()
{
    // Of several selected entries only the topmost is deleted, from the list and from the servers
    // alike.
    const int i = FirstSelected();
    if (i < 0) return;
    delete CheckListBox1->takeItem(i);
    Servers().Delete(i);
}

void TSNTPForm1::DeleteAllClick()
{
    if (!Ok(Ask("Delete all servers? ", "Are you sure ? "))) return;
    // Taken before the loop because the count shrinks with each deletion. Row 0 is removed n
    // times, as the next entry moves up into it.
    const int n = CheckListBox1->count();
    for (int k = 0; k < n; ++k) {
        delete CheckListBox1->takeItem(0);
        Servers().Delete(0);
    }
}

void TSNTPForm1::DeleteAllExceptClick()
{
    std::string answer = "Help";
    // Asks again after showing the help, at most four times, so the dialogue cannot go round
    // forever.
    for (int round = 0; round < 4; ++round) {
        answer = core::InputBox("Delete all Servers except:", "Name=Value  or Help", "Help");
        if (answer != "Help") break;
        core::ShowMessage(" Examples: \nCountryCode=DE\nHostName=ptbtime1.ptb.de\nStateCode=NY\n"
                          "Town=Berlin\nStratum=1\nChecked=1\nCancel\nHelp\n"
                          " All entries, except that ones, where the condition is true, will be "
                          "deleted");
    }
    // "CountryCode=DE" has its '=' at 11 and gives the key "CountryCode" and the value "DE".
    // Without '=' the whole answer is the key and the value is empty. Later '=' signs belong to
    // the value, which is cut after 300 characters.
    const auto eq = answer.find('=');
    const std::string key = answer.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : answer.substr(eq + 1, 300);
    Servers().DeleteAllExcept(key, value);
    // The deletion took place in the server list alone, so the check list is built anew from it.
    FillServerList();
}

void TSNTPForm1::DeleteAllExceptNearTopClick()
{
    if (!Ok(Ask("Delete all servers, except that ones near the top? ", "Are you sure ? "))) return;
    const std::string answer = core::InputBox(
        "Fill in the number of Servers at the top of the list, you want to keep!", "fill in a number",
        "20");
    // Only a whole, not negative number deletes anything.
    const auto n = core::TextToInt(answer);
    // Zero is accepted and keeps nothing.
    if (!n || *n < 0) return;
    // Row n is removed until n rows are left, since the rest moves up each time. With 50 entries
    // and the answer 20, row 20 is deleted 30 times and rows 0 to 19 stay.
    while (CheckListBox1->count() > *n) {
        delete CheckListBox1->takeItem(*n);
        Servers().Delete(*n);
    }
}

// ---- sorting and files ------------------------------------------------------------

void TSNTPForm1::SortByNameClick()
{
    // The servers are sorted, not the rows; the refill then brings names and check marks over in
    // the new order. The other sorts work the same way.
    Servers().SortByName();
    FillServerList();
}

void TSNTPForm1::SortByCountryClick()
{
    Servers().SortByCountry();
    FillServerList();
}

void TSNTPForm1::SortByStratumClick()
{
    Servers().SortByStratum();
    FillServerList();
}

void TSNTPForm1::SortByPerformanceClick()
{
    Servers().SortByPerformance();
    FillServerList();
}

void TSNTPForm1::SortByDistanceClick()
{
    // A latitude of exactly 1000 marks a location that was not filled in; no real latitude can
    // reach it.
    if (Servers().GetLatitude() == 1000) {
        core::ShowMessage(" Can not sort by distance, fill in your location first ");
        return;
    }
    // Has to come before the sort, so that servers added or edited since the last calculation are
    // placed by a distance from the present location.
    Servers().CalcDistances();
    Servers().SortByDistance();
    FillServerList();
}

void TSNTPForm1::LoadAllServersAgainClick()
{
    Servers().LoadFromFile(Servers().ListFileName());
    FillServerList();
}

namespace {

// Prepares the file dialogue for the "setsntp" folder below the given one. For "ini" the filter
// becomes "*.ini|*.ini", the shown text and the pattern.
platform::FileDialogRequest SetsntpDialog(const std::string& folder, const char* extension,
                                          const std::string& fileName = "")
{
    platform::FileDialogRequest r;
    r.initialFolder = Joined(folder, "setsntp/");
    r.defaultExtension = extension;
    r.filter = std::string("*.") + extension + "|*." + extension;
    r.fileName = fileName;
    return r;
}

} // namespace

void TSNTPForm1::LoadFromIniClick()
{
    const auto a = platform::CurrentNotifier().OpenFile(SetsntpDialog(folder_, "ini"));
    // After a cancelled dialogue the present servers stay as they are.
    if (!a.ok) return;
    Servers().LoadFromFile(a.fileName);
    FillServerList();
}

void TSNTPForm1::SaveToIniClick()
{
    const auto a = platform::CurrentNotifier().SaveFile(SetsntpDialog(folder_, "ini"));
    // A cancelled dialogue ends the condition before anything is written, so only a real write
    // failure reaches the status line.
    if (a.ok && !Servers().SaveToFile(a.fileName)) ShowStatus("Can not write " + a.fileName);
}

void TSNTPForm1::ImportFromTxtClick()
{
    const auto a = platform::CurrentNotifier().OpenFile(SetsntpDialog(folder_, "txt"));
    if (a.ok) ImportServerNames(a.fileName);
}

void TSNTPForm1::ExportToTxtClick()
{
    const auto a = platform::CurrentNotifier().SaveFile(SetsntpDialog(folder_, "txt"));
    if (!a.ok) return;
    std::string text;
    // Only the names are written, one to a line, in the form ImportServerNames reads. Check marks
    // and the other server data are not part of the file.
    for (int i = 0; i < CheckListBox1->count(); ++i) text += ListText(i) + "\r\n";
    if (!core::WriteFileWhole(a.fileName, text)) ShowStatus("Can not write " + a.fileName);
}

void TSNTPForm1::ImportStratum1Click()
{
    const auto a = platform::CurrentNotifier().OpenFile(
        SetsntpDialog(folder_, "dat", Joined(folder_, "setsntp/someservers1.dat")));
    // The stratum comes from the menu entry chosen, not from the file, so it applies to each
    // server taken from that table.
    if (a.ok) ImportServerTable(a.fileName, 1);
}

void TSNTPForm1::ImportStratum2Click()
{
    const auto a = platform::CurrentNotifier().OpenFile(
        SetsntpDialog(folder_, "dat", Joined(folder_, "setsntp/someservers2.dat")));
    if (a.ok) ImportServerTable(a.fileName, 2);
}

namespace {

// Compares the whole text, with upper and lower case distinct, so "Host.org" and "host.org" count
// as two entries.
bool HasEntry(const QListWidget* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text) return true;
    return false;
}

} // namespace

void TSNTPForm1::ImportServerNames(const std::string& fileName)
{
    bool ok = false;
    const std::string text = ReadText(fileName, ok);
    // An unreadable file is reported and changes nothing; a readable but empty one simply adds no
    // names.
    if (!ok) {
        core::ShowMessage("Can not open " + fileName);
        return;
    }
    for (const std::string& line : Lines(text)) {
        // Lines of up to two characters, empty ones among them, are no host names. A name that
        // occurs twice in the file is taken once, since its first occurrence is in the list by the
        // time the second is tested.
        if (line.size() <= 2 || HasEntry(CheckListBox1, Q(line))) continue;
        AddListEntry(line, false);
        Servers().AddHost(line);
    }
}

void TSNTPForm1::ImportServerTable(const std::string& fileName, int stratum)
{
    bool ok = false;
    const std::string text = ReadText(fileName, ok);
    if (!ok) {
        core::ShowMessage("Can not open " + fileName);
        return;
    }
    for (const timesync::TServerTableLine& s : timesync::ParseServerTable(text)) {
        // A host already listed keeps the data it has; the table does not update it.
        if (HasEntry(CheckListBox1, Q(s.HostName))) continue;
        AddListEntry(s.HostName, false);
        // After the stratum come version 4, not checked and one call, the same values the editor
        // starts with.
        Servers().Add(s.HostName, s.CountryCode, s.StateCode, s.Town, stratum, 4, 0, 1, s.Latitude,
                      s.Longitude);
    }
}

void TSNTPForm1::OpenEditorClick()
{
    const std::string file = Joined(folder_, "ServersTemp.txt");
    {
        std::string text;
        for (int i = 0; i < CheckListBox1->count(); ++i) text += ListText(i) + "\r\n";
        // When the file cannot be written the editor is not opened, as it could show an older list
        // left under the same name.
        if (!core::WriteFileWhole(file, text)) {
            ShowStatus("Can not write " + file);
            return;
        }
    }
    platform::ShellExecuteText("open", file, "", "");
    // The question gives the user time to edit and save; the file is read back only after it is
    // confirmed.
    if (!Ok(Ask("Import File: \"ServersTemp.txt\" again?", "   "))) return;
    bool ok = false;
    const std::string text = ReadText(file, ok);
    // Tested before the list is cleared, so a failed read leaves the entries standing.
    if (!ok) return;
    ++fillingList_;
    CheckListBox1->clear();
    for (const std::string& line : Lines(text)) AddListEntry(line, false);
    --fillingList_;
}

// ---- server editor ----------------------------------------------------------------

void TSNTPForm1::ShowServerInEditor(int index)
{
    // Remembers the row for FillEditorServer, which needs it when the button is in edit mode.
    EditIndex = index;
    const std::string host = ListText(index);
    HostNameEdit->setText(Q(host));
    CheckedBox->setChecked(CheckListBox1->item(index)->checkState() == Qt::Checked);
    // The server is looked up by the name shown, not by the row. If there is none, the name and
    // check mark from the list are shown and the other fields keep what they held.
    const timesync::TServer* s = Servers().Find(host);
    if (!s) return;
    CountryCodeEdit->setText(Q(s->CountryCode));
    StateCodeEdit->setText(Q(s->StateCode));
    TownEdit->setText(Q(s->Town));
    StratumEdit->setText(QString::number(s->Stratum));
    SNTPVersionEdit->setText(QString::number(s->Version));
    // The server's own state replaces the one just taken from the list.
    CheckedBox->setChecked(s->Checked != 0);
    CallTimesEdit->setText(QString::number(s->CallTimes));
    NorthEdit->setText(EditorReal(s->Latitude, 1000));
    EastEdit->setText(EditorReal(s->Longitude, 1000));
    DistanceEdit->setText(EditorReal(s->Distance, 99999));
    CallsEdit->setText(QString::number(s->Calls));
    ResponsesEdit->setText(QString::number(s->Responses));
    MeanRoundTripEdit->setText(EditorReal(s->MeanRoundTrip, 0));
}

void TSNTPForm1::CheckListBox1Click()
{
    if (PageControl1->currentIndex() != 1) return;
    const int i = FirstSelected();
    if (i < 0) return;
    // Undoes the lock that EditClick puts on the name field.
    HostNameEdit->setEnabled(true);
    ShowServerInEditor(i);
}

bool TSNTPForm1::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonDblClick && (watched == CountryCodeEdit || watched == StateCodeEdit)) {
        CodeDblClick(watched == CountryCodeEdit);
        // The event ends here, so the line edit does not also select the word under the mouse.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

std::string TSNTPForm1::CodeName(bool country)
{
    const std::string file = Joined(folder_, country ? "setsntp/countrys.ini" : "setsntp/states.ini");
    // The file is read anew at each call, so changes to it show at the next double click.
    const core::IniFile codes(file);
    if (!codes.Loaded()) {
        core::ShowMessage("File not found: " + file);
        return "not found";
    }
    const std::string code = S((country ? CountryCodeEdit : StateCodeEdit)->text());
    // An unknown code gives the same text as a missing file, so the caller has something to show
    // in either case.
    return codes.ReadString(country ? "countrys" : "states", code, "not found");
}

void TSNTPForm1::CodeDblClick(bool country)
{
    const std::string name = CodeName(country);
    // Removes the name of the previous lookup; otherwise the popup would grow with each double
    // click.
    CodePopup->clear();
    CodePopup->addAction(Q(name));
    // popup returns at once while the menu is still open, so the menu has to outlive this method;
    // the form owns it.
    CodePopup->popup(mapToGlobal(QPoint(2, 2)));
}

void TSNTPForm1::NewServerClick()
{
    for (QLineEdit* e : {HostNameEdit, TownEdit, CountryCodeEdit, CallsEdit, ResponsesEdit,
                         MeanRoundTripEdit, StateCodeEdit, NorthEdit, EastEdit, DistanceEdit})
        e->clear();
    // The same values FillEditorServer and AddServerClick fall back on when these fields hold no
    // number.
    StratumEdit->setText("1");
    SNTPVersionEdit->setText("4");
    CallTimesEdit->setText("1");
    CheckedBox->setChecked(false);
}

// Edit Server, and Add Server in edit mode: the editor's fields onto the
// server; `editMode` takes the entry at the edit index.
void TSNTPForm1::FillEditorServer(bool editMode)
{
    const std::string host = S(HostNameEdit->text());
    const int stratum = core::TextToIntDef(S(StratumEdit->text()), 1);
    const int version = core::TextToIntDef(S(SNTPVersionEdit->text()), 4);
    const int callTimes = core::TextToIntDef(S(CallTimesEdit->text()), 1);
    const int checked = CheckedBox->isChecked() ? 1 : 0;
    int row = EditIndex;
    if (editMode) {
        // Edit mode needs a row set by ShowServerInEditor and still in the list, and a name of at
        // least three characters. Otherwise nothing changes and the button stays in edit mode.
        if (EditIndex < 0 || EditIndex >= CheckListBox1->count() || host.size() < 3) return;
    } else {
        // Outside edit mode the name in the editor decides. The search runs to the end, so of
        // several equal entries the last is taken; a name that is not listed changes nothing.
        row = -1;
        for (int i = 0; i < CheckListBox1->count(); ++i)
            if (ListText(i) == host) row = i;
        if (row < 0) return;
    }
    Servers().Edit(host, S(CountryCodeEdit->text()), S(StateCodeEdit->text()), S(TownEdit->text()),
                   stratum, version, checked, callTimes,
                   timesync::ParseDegMinSec(S(NorthEdit->text())),
                   timesync::ParseDegMinSec(S(EastEdit->text())));
    // Ends edit mode: the next click on this button adds a server again.
    AddServerButton->setText("Add Server");
    // The server already has its new state, so the change of the row must not be reported back.
    ++fillingList_;
    CheckListBox1->item(row)->setText(Q(host));
    CheckListBox1->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    --fillingList_;
    // The remembered row is used up; another edit by row needs an entry to be shown in the editor
    // first.
    EditIndex = -1;
}

void TSNTPForm1::AddServerClick()
{
    CountryCodeEdit->setEnabled(true);
    // The caption set by EditClick decides whether the button changes the chosen entry or adds a
    // new one.
    if (AddServerButton->text() == "Edit Server") {
        FillEditorServer(true);
        return;
    }
    const std::string host = S(HostNameEdit->text());
    if (host.size() < 3) return;
    const int checked = CheckedBox->isChecked() ? 1 : 0;
    Servers().Add(host, S(CountryCodeEdit->text()), S(StateCodeEdit->text()), S(TownEdit->text()),
                  core::TextToIntDef(S(StratumEdit->text()), 1),
                  core::TextToIntDef(S(SNTPVersionEdit->text()), 4), checked,
                  core::TextToIntDef(S(CallTimesEdit->text()), 1), -1000, -1000);
    AddListEntry(host, checked != 0);
}

// Works on the entry whose name stands in the editor, without regard to the remembered row.
void TSNTPForm1::EditServerClick() { FillEditorServer(false); }

// ---- location and setup -----------------------------------------------------------

void TSNTPForm1::SetLocationClick() { AskLocation(); }

// Returns false for an answer of fewer than three characters and leaves the stored location and
// the distances alone. SetupClick stops on that.
bool TSNTPForm1::AskLocation()
{
    const std::string answer =
        core::InputBox("Fill in the coordinates of your location, or \"c\" to cancel ", " North , East ",
                       Servers().LocationText());
    if (answer.size() < 3) return false;
    // "52.5, 13.4" is split at position 4 into "52.5" and " 13.4". The first comma separates the
    // two, so a decimal comma would end the latitude early. Without a comma the longitude becomes
    // 1000, the no-value mark.
    const auto comma = answer.find(',');
    const long double lat = timesync::ParseDegMinSec(answer.substr(0, comma));
    const long double lon =
        comma == std::string::npos ? 1000 : timesync::ParseDegMinSec(answer.substr(comma + 1));
    // The new location must be stored before the distances are calculated from it.
    Servers().SetLocation(lat, lon);
    Servers().CalcDistances();
    LocationLabel->setText(Q(answer));
    return true;
}

void TSNTPForm1::SetupClick()
{
    core::ShowMessage(" This program can select servers, which are near your location \n"
                      " To do so, find out the coordinates of your location \n"
                      " Fill them in, when the program asks for that \n"
                      " After that the servers will be sorted by distance \n"
                      " The servers, which are far away can be deleted \n"
                      " Then you should connect to the internet \n"
                      " All servers will be checked, and the program will try to request the time \n"
                      " The servers can be sorted by performance (round trip time ) after that \n"
                      " Only the servers at the top of the list will be checked \n");
    if (!Ok(Ask("Proceed?", "Next?"))) return;
    // An answer of fewer than 3 characters ("c") stops the setup.
    if (!AskLocation()) return;
    // This question and the next two stand alone: declining one skips its step and the setup goes
    // on.
    if (Ok(Ask("Sort Servers by distance?", "Sort?"))) SortByDistanceClick();
    // Keeps the top of the list in its present order, so these are the nearest servers only when
    // the sort before it was done. The method asks for its own confirmation and number.
    if (Ok(Ask("Delete all servers, except the nearest?", "Delete ?"))) DeleteAllExceptNearTopClick();
    if (Ok(Ask("Check all servers, and try to request time?",
               "Computer must be connected to the internet ?"))) {
        // All servers are checked and SetupCheck is set before GetTime, so that both are in force
        // when the request starts.
        EnableAllServersClick();
        client_->SetupCheck = 1;
        GetTime();
    }
}
