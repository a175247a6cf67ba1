/*
 * Runs the modal dialog in which the user picks a folder. PickFolder sets the start folder, runs
 * the form and hands back SelectedDir on OK. The ways to move, by list, drive box, menu or another
 * dialog, end in ChangeFolder, which normalises the path into current_, takes the process there,
 * sets SelectedDir and has Refresh rebuild the list from disk. current_ is what the list shows and
 * SelectedDir is what OK returns; SetStartFolder and ShowSelectedDir also write SelectedDir by
 * themselves, so the two can differ.
 */
#include "setup/change_dir_form.h"

#include <filesystem>

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStorageInfo>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/popup_window.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "setup/change_dir.h"
#include "setup/installer.h"

// Made by the first PickFolder call and used again by later ones, so widget states such as the
// check box carry over.
TChangeDirForm1* ChangeDirForm1 = nullptr;

namespace fs = std::filesystem;

namespace {

// Latin-1 maps each byte to one character, so a path put into a widget by Q comes back from S with
// the same bytes.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

bool IsFolder(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string Home()
{
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// SingleClickTarget compares with paths built without a final slash, so "/data/" has to become
// "/data"; the size test keeps "/" itself.
std::string WithoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

constexpr const char* kMenuHelp =
    " Click to change the directory. \n Click right to show the context menu, where you can create or remove "
    "directories. \n To access network folders or the desktop or so, press the \"Show OpenDialog\" button. \n";

} // namespace

TChangeDirForm1::TChangeDirForm1(QWidget* parent) : QDialog(parent)
{
    setObjectName("ChangeDirForm1");
    setWindowTitle("Change directory");
    auto* grid = new QGridLayout(this);

    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    QFont big = Label1->font();
    big.setPointSize(14);
    Label1->setFont(big);
    grid->addWidget(Label1, 0, 0, 1, 4);

    auto* drives = new QLabel("local drives", this);
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName("DriveComboBox1");
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            DriveComboBox1->addItem(volume.rootPath());
    grid->addWidget(drives, 1, 0);
    grid->addWidget(DriveComboBox1, 1, 1);

    DirectoryListBox1 = new QListWidget(this);
    DirectoryListBox1->setObjectName("DirectoryListBox1");
    DirectoryListBox1->setToolTip("click to change dir, right click to show context menu to create or remove dir");
    DirectoryListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(DirectoryListBox1, 2, 0, 6, 2);
    FileListBox1 = new QListWidget(this);
    FileListBox1->setObjectName("FileListBox1");
    FileListBox1->setVisible(false);
    grid->addWidget(FileListBox1, 2, 4, 6, 1);

    CheckBox1 = new QCheckBox("Single click", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(true);
    grid->addWidget(CheckBox1, 8, 0);

    // findChild looks the buttons up by these names in the connections below and in Button3Click,
    // so a name changed here must change there too.
    grid->addWidget(NewButton("Button1", "OK"), 2, 2);
    grid->addWidget(NewButton("Button2", "Cancel"), 3, 2);
    grid->addWidget(NewButton("Button3", "Show FileListBox"), 4, 2);
    auto* info = new QLabel("(informational purpose)", this);
    info->setObjectName("Label3");
    grid->addWidget(info, 5, 2);
    grid->addWidget(NewButton("Button4", "Create dir /change dir"), 6, 2);
    grid->addWidget(new QLabel("File dialog:", this), 7, 2);
    grid->addWidget(NewButton("Button5", "Show OpenDialog"), 7, 3);
    grid->addWidget(NewButton("Button6", "Help"), 8, 2);
    grid->addWidget(NewButton("Button7", "SelectDirectory Dialog"), 9, 2);
    grid->addWidget(NewButton("Button8", "Standard"), 10, 2);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    for (const char* item : setup::kSpecialFolderItems)
        ComboBox1->addItem(Q(item));
    // Set before currentTextChanged is connected, so filling the box does not bring up the "press"
    // hint.
    ComboBox1->setEditText(Q(setup::kSpecialFolderItems[0]));
    grid->addWidget(ComboBox1, 11, 0, 1, 2);
    grid->addWidget(NewButton("Button11", "Get special folders "), 11, 2);
    for (auto [label, text, row, column] : {std::tuple{&Label6, "press", 11, 3}, {&Label7, "press", 7, 4},
                                           {&Label5, "Use this:", 0, 4}}) {
        *label = new QLabel(text, this);
        (*label)->setStyleSheet("color: fuchsia");
        (*label)->setVisible(false);
        grid->addWidget(*label, row, column);
    }
    Label6->setObjectName("Label6");
    Label7->setObjectName("Label7");
    Label5->setObjectName("Label5");

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    PopupMenu1->addAction("Create dir / change dir", this, [this] { CreateDirChangeDir(); });
    PopupMenu1->addAction("Create dir", this, [this] { CreateDir(); });
    PopupMenu1->addAction("update", this, [this] { Refresh(); });
    PopupMenu1->addSeparator();
    PopupMenu1->addAction("Remove dir", this, [this] { RemoveCurrentFolder(); });
    PopupMenu1->addSeparator();
    PopupMenu1->addAction("Help", this, [this] { core::ShowHelpPopup(this, kMenuHelp); });

    connect(DirectoryListBox1, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(DirectoryListBox1->mapToGlobal(at)); });
    connect(DirectoryListBox1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { DirectoryListBox1Click(DirectoryListBox1->row(item)); });
    // Works whether or not "Single click" is checked. The row is read before ChangeFolder, since
    // Refresh clears the list and deletes the item.
    connect(DirectoryListBox1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const auto list = setup::FolderListItems(current_);
        const std::string target = setup::SingleClickTarget(list.items, current_, DirectoryListBox1->row(item));
        if (!target.empty())
            ChangeFolder(target);
    });
    connect(DriveComboBox1, &QComboBox::activated, this,
            [this](int index) { ChangeFolder(S(DriveComboBox1->itemText(index))); });
    connect(ComboBox1, &QComboBox::currentTextChanged, this, [this] { Label6->setVisible(true); });
    // accept and reject end the exec() call in PickFolder, and its result decides whether the
    // folder is taken.
    connect(findChild<QPushButton*>("Button1"), &QPushButton::clicked, this, &QDialog::accept);
    connect(findChild<QPushButton*>("Button2"), &QPushButton::clicked, this, &QDialog::reject);
    connect(findChild<QPushButton*>("Button3"), &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(findChild<QPushButton*>("Button4"), &QPushButton::clicked, this, [this] { CreateDirChangeDir(); });
    connect(findChild<QPushButton*>("Button5"), &QPushButton::clicked, this, [this] {
        Label7->setVisible(false);
        platform::FileDialogRequest request;
        request.initialFolder = SelectedDir;
        request.fileName = "AnyFile";
        const platform::FileDialogAnswer answer = platform::CurrentNotifier().OpenFile(request);
        if (answer.ok && !answer.fileName.empty()) {
            const std::string folder = platform::ExtractFilePath(answer.fileName);
            ShowSelectedDir(folder);
            ChangeFolder(folder);
        }
    });
    connect(findChild<QPushButton*>("Button6"), &QPushButton::clicked, this,
            [this] { core::ShowHelpTopic(this, "help\\tarvl1.chm::/setindir.htm"); });
    connect(findChild<QPushButton*>("Button7"), &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(findChild<QPushButton*>("Button8"), &QPushButton::clicked, this, [this] { GoToStandardFolder(); });
    connect(findChild<QPushButton*>("Button11"), &QPushButton::clicked, this, [this] { GoToSpecialFolder(); });

    move(50, 50);
    resize(500, 420);
}

QPushButton* TChangeDirForm1::NewButton(const char* name, const char* caption)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the
    // special-folder box would then press one.
    button->setAutoDefault(false);
    return button;
}

void TChangeDirForm1::showEvent(QShowEvent* event)
{
    // The form outlives a single use, so hints left from the last time are cleared on showing.
    Label6->setVisible(false);
    Label7->setVisible(false);
    QDialog::showEvent(event);
}

void TChangeDirForm1::SetStartFolder(const std::string& folder)
{
    const std::string start = IsFolder(folder) ? WithoutTrailingSlash(folder) : Home();
    ChangeFolder(start);
    // ChangeFolder has just put the normalised path in SelectedDir. Putting start back means that
    // OK without a move returns the caller's own spelling, less trailing slashes.
    SelectedDir = start;
}

void TChangeDirForm1::ChangeFolder(const std::string& folder)
{
    // A folder that is not there keeps the list where it was, as the
    // folder list refuses it.
    if (!IsFolder(folder)) {
        core::ShowMessage(" Path not found ");
        return;
    }
    std::error_code ec;
    // absolute resolves a relative name against the process's folder, so this has to come before
    // chdir. "/data/a/../b/" normalises to "/data/b/" and ends as "/data/b"; the ".." is worked
    // out on the text, without following links.
    current_ = WithoutTrailingSlash(fs::absolute(folder, ec).lexically_normal().string());
    // The process follows the list (RemoveCurrentFolder relies on it).
    [[maybe_unused]] int rc = ::chdir(current_.c_str());
    // A name of 50 characters gives a form width of 630 and a label of at least 400 and leaves the
    // font; one of 90 gives 630, 600 and 10 points.
    const setup::DirFormSizes sizes = setup::SizesForPath(current_.size());
    if (sizes.formWidth > 0)
        resize(sizes.formWidth, height());
    if (sizes.labelWidth > 0)
        Label1->setMinimumWidth(sizes.labelWidth);
    if (sizes.fontSize > 0) {
        QFont font = Label1->font();
        font.setPointSize(sizes.fontSize);
        Label1->setFont(font);
    }
    SelectedDir = current_;
    Refresh();
}

void TChangeDirForm1::Refresh()
{
    const setup::FolderItems list = setup::FolderListItems(current_);
    DirectoryListBox1->clear();
    for (const std::string& item : list.items)
        DirectoryListBox1->addItem(Q(item));
    // For "/a/b" levels is 3 and row 2, the current folder, is marked. This emits no itemClicked,
    // so it does not lead back into ChangeFolder.
    if (list.levels > 0)
        DirectoryListBox1->setCurrentRow(list.levels - 1);
    Label1->setText(Q(current_));
    // A hidden file list is not filled, so whoever shows it must call Refresh afterwards.
    if (FileListBox1->isVisible()) {
        FileListBox1->clear();
        std::error_code ec;
        for (fs::directory_iterator it(current_, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec))
                FileListBox1->addItem(Q(it->path().filename().string()));
        FileListBox1->sortItems();
    }
}

void TChangeDirForm1::DirectoryListBox1Click(int index)
{
    if (!CheckBox1->isChecked())
        return;
    const setup::FolderItems list = setup::FolderListItems(current_);
    const std::string target = setup::SingleClickTarget(list.items, current_, index);
    if (target.empty())
        return;
    ChangeFolder(target);
    if (target.size() < 90)
        Label1->setText(Q(target));
}

void TChangeDirForm1::CreateDirChangeDir()
{
    const platform::InputAnswer answer = platform::CurrentNotifier().Input(
        "Create new directory and change to the new dir", " Fill in the name of the directory ", "images");
    if (answer.ok && !answer.value.empty()) {
        const std::string folder = current_ + "/" + platform::UserPath(answer.value);
        std::error_code ec;
        // Missing parents are made too, and a folder that already exists is no error. When
        // creation fails, ChangeFolder finds no folder and reports it.
        fs::create_directories(folder, ec);
        ChangeFolder(folder);
    }
    Refresh();
}

void TChangeDirForm1::CreateDir()
{
    const platform::InputAnswer answer = platform::CurrentNotifier().Input(
        "Create new directory", " Fill in the name of the directory ", "images");
    if (answer.ok && !answer.value.empty()) {
        std::error_code ec;
        fs::create_directories(current_ + "/" + platform::UserPath(answer.value), ec);
    }
    // current_ has not moved, so the list is read again to show the new subfolder.
    Refresh();
}

void TChangeDirForm1::RemoveCurrentFolder()
{
    const std::string target = current_;
    const std::string parent = fs::path(target).parent_path().string();
    // The process stands in the folder about to go, so it steps out to the parent first; otherwise
    // its working folder would no longer exist. For "/data/new" that is "/data".
    [[maybe_unused]] int rc = ::chdir(parent.c_str());
    if (!setup::RemoveEmptyFolder(target))
        core::ShowMessage(" Can only remove empty directories ");
    // Runs after a refusal as well, so the list moves up to the parent either way.
    ChangeFolder(parent.empty() ? "/" : parent);
}

void TChangeDirForm1::GoToStandardFolder()
{
    // Joined without a slash, so ProgramFolder has to return one at its end.
    const std::string folder = platform::ProgramFolder() + "images";
    if (IsFolder(folder)) {
        ChangeFolder(folder);
        SelectedDir = current_;
        return;
    }
    if (core::AskYesNo(" Create directory " + folder + "  ?") == platform::IDYES) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        ChangeFolder(folder);
    }
}

void TChangeDirForm1::GoToSpecialFolder()
{
    Label6->setVisible(false);
    // "FONTS=Fonts folder ..." gives "FONTS" and then 20. A text without '=' gives an empty name
    // and so 0, the desktop number.
    const int csidl = setup::CsidlFromName(setup::SpecialFolderName(S(ComboBox1->currentText())));
    const std::string path = setup::SpecialFolderPath(csidl);
    if (path.empty() || !IsFolder(path)) {
        core::ShowMessage(" Path not found ");
        return;
    }
    // Points at the Show OpenDialog button, which now starts in this folder and hides the hint
    // when pressed.
    Label7->setVisible(true);
    ShowSelectedDir(path);
    ChangeFolder(path);
}

// Makes path the choice and shows it, but leaves current_, the list and the process's folder
// alone; its callers follow with ChangeFolder. The font size from SizesForPath is not applied
// here.
void TChangeDirForm1::ShowSelectedDir(const std::string& path)
{
    const setup::DirFormSizes sizes = setup::SizesForPath(path.size());
    if (sizes.formWidth > 0)
        resize(sizes.formWidth, height());
    if (sizes.labelWidth > 0)
        Label1->setMinimumWidth(sizes.labelWidth);
    Label1->setText(Q(path));
    SelectedDir = path;
}

void TChangeDirForm1::Button3Click()
{
    auto* button = findChild<QPushButton*>("Button3");
    if (FileListBox1->isVisible()) {
        FileListBox1->setVisible(false);
        resize(500, height());
        button->setText("Show FileListBox");
    } else {
        resize(670, height());
        // Must come before Refresh, which fills the file list only while it is visible.
        FileListBox1->setVisible(true);
        Refresh();
        button->setText("Hide FileListBox");
    }
}

void TChangeDirForm1::Button7Click()
{
    // The chooser's Help (context 1029) is the window's own help page.
    const std::string start = IsFolder(SelectedDir) ? SelectedDir : Home();
    const platform::FileDialogAnswer answer = platform::CurrentNotifier().SelectFolder("SelectDirectory Dialog", start);
    // Tested here so that a cancel or an answer that is no folder changes nothing and brings no
    // message.
    if (answer.ok && IsFolder(answer.fileName))
        ChangeFolder(answer.fileName);
}

// folder is both the start and the result, and it keeps its value unless the dialog is accepted.
bool PickFolder(QWidget* parent, std::string& folder, bool showUseThis)
{
    // The first caller's parent owns the form; a parent passed later is not used.
    if (!ChangeDirForm1)
        ChangeDirForm1 = new TChangeDirForm1(parent);
    ChangeDirForm1->SetStartFolder(folder);
    ChangeDirForm1->Label5->setVisible(showUseThis);
    const int result = ChangeDirForm1->exec();
    // Reset for the next caller, since the form is shared.
    ChangeDirForm1->Label5->setVisible(false);
    if (result != QDialog::Accepted)
        return false;
    folder = ChangeDirForm1->SelectedDir;
    return true;
}
