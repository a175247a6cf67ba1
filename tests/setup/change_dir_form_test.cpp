// The image-directory form: the folder list's walk, creating and removing
// folders, the standard and special folders, and picking a folder for a
// caller.

#include "setup/change_dir_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "setup/change_dir.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Checks the folder helpers first without a window, then the form built on them. For the form, the
// fixture directs the desktop folder, the program folder, the error list and the notifier to the
// test's own, and buttons are clicked by their object names. Answers and inputs are queued in the
// notifier before a click, because the click asks its questions before it returns; the recorded
// texts then show what the user was told.
TEST(ChangeDir, SpecialFolderNamesAndSizes)
{
    // The name is the part before the equals sign, so the description after it does not matter. A
    // text that yields no known name gives 0.
    EXPECT_EQ(setup::CsidlFromName(setup::SpecialFolderName("CSIDL_FONTS=Fonts directory")), 20);
    EXPECT_EQ(setup::CsidlFromName(setup::SpecialFolderName("CSIDL_PRINTERS=Printers ")), 4);
    EXPECT_EQ(setup::CsidlFromName(setup::SpecialFolderName("no equals sign")), 0);
    EXPECT_EQ(setup::CsidlFromName(setup::SpecialFolderName("=CSIDL_FONTS")), 0);
    struct Case {
        std::size_t length;
        int form, label, font;
    };
    // -1 stands for a size the path length does not set. The lengths 40, 80 and 120 lie between
    // the ranges and set nothing, while their neighbours 39, 41 and 121 do.
    for (const Case& c : {Case{39, -1, 350, -1}, Case{40, -1, -1, -1}, Case{41, 630, 400, -1},
                          Case{80, -1, -1, -1}, Case{100, 630, 600, 10}, Case{120, -1, -1, -1},
                          Case{121, 630, 600, 6}}) {
        const setup::DirFormSizes sizes = setup::SizesForPath(c.length);
        EXPECT_EQ(sizes.formWidth, c.form) << c.length;
        EXPECT_EQ(sizes.labelWidth, c.label) << c.length;
        EXPECT_EQ(sizes.fontSize, c.font) << c.length;
    }
}

TEST(ChangeDir, TheListShowsEachLevelThenTheSubfoldersAndAClickWalksIt)
{
    const std::string base = test_support::FreshOutputFolder(test_support::CurrentTestName());
    fs::create_directories(base + "night/b");
    fs::create_directories(base + "night/a");
    const std::string current = base + "night";
    // levels counts the path's own entries, the root included, and the subfolders follow in sorted
    // order. For /t/night the items are /, t, night, a, b with levels = 3: index 4 leads to
    // /t/night/b, index 1 back up to /t, and an index past the end gives an empty path.
    const setup::FolderItems list = setup::FolderListItems(current);
    ASSERT_GE(list.items.size(), 3u);
    EXPECT_EQ(list.items[0], "/");
    EXPECT_EQ(list.items[list.levels - 1], "night");
    EXPECT_EQ(list.items[list.levels], "a");
    EXPECT_EQ(list.items[list.levels + 1], "b");
    EXPECT_EQ(setup::SingleClickTarget(list.items, current, list.levels + 1), current + "/b");
    EXPECT_EQ(setup::SingleClickTarget(list.items, current, list.levels - 2), base.substr(0, base.size() - 1));
    EXPECT_EQ(setup::SingleClickTarget(list.items, current, 0), "/");
    EXPECT_EQ(setup::SingleClickTarget(list.items, current, 99), "");
}

class ChangeDirForm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv for as long as it lives, so they must
        // outlast this function. It has to exist before the first widget, and a process may hold
        // just one.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        fs::create_directories(folder + "desktop");
        setenv("XDG_DESKTOP_DIR", (folder + "desktop").c_str(), 1);
        platform::SetProgramFolder(folder + "program/");
        core::InterpreterErrors = &errors;
        platform::InstallNotifier(&notifier);
        // Created last, when the folders, the error list and the notifier are in place.
        form = std::make_unique<TChangeDirForm1>();
    }
    void TearDown() override
    {
        // The form goes first, while the notifier and the error list it may use are still
        // installed.
        form.reset();
        unsetenv("XDG_DESKTOP_DIR");
        platform::InstallNotifier(nullptr);
        core::InterpreterErrors = nullptr;
        // Changing folders in the form moves the process too, so the next test must not start
        // inside this one's folder.
        [[maybe_unused]] int rc = chdir(TARVELO_TEST_OUTPUT);
    }
    std::string Folder(const char* name) { return folder + name; }

    std::string folder;
    core::StringList errors;
    platform::RecordingNotifier notifier;
    std::unique_ptr<TChangeDirForm1> form;
};

TEST_F(ChangeDirForm, SpecialFoldersOpenOrSayPathNotFound)
{
    form->SetStartFolder(folder);
    form->ComboBox1->setEditText("CSIDL_PRINTERS=Printers ");
    form->findChild<QPushButton*>("Button11")->click();
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" Path not found "});
    // CurrentFolder has no trailing slash, but the fixture's folder has one.
    EXPECT_EQ(form->CurrentFolder() + "/", folder);

    // Without an equals sign the folder number is 0, which opens the desktop folder set in SetUp.
    form->ComboBox1->setEditText("desktop without a name");
    form->findChild<QPushButton*>("Button11")->click();
    EXPECT_EQ(form->CurrentFolder(), Folder("desktop"));
    EXPECT_EQ(form->SelectedDir, Folder("desktop"));
}

TEST_F(ChangeDirForm, RemoveDirOnAFolderWithAFileSaysSoAndStillGoesUp)
{
    fs::create_directories(Folder("full"));
    test_support::WriteBytes(Folder("full/image.fit"), "x");
    form->SetStartFolder(Folder("full"));
    // The removal fails because of the file, yet the list moves to the parent as it does after a
    // successful one.
    form->RemoveCurrentFolder();
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" Can only remove empty directories "});
    EXPECT_TRUE(fs::exists(Folder("full/image.fit")));
    EXPECT_EQ(form->CurrentFolder() + "/", folder);
    // An empty one goes, and the process's folder followed the list.
    fs::create_directories(Folder("empty"));
    form->ChangeFolder(Folder("empty"));
    EXPECT_EQ(fs::current_path().string(), Folder("empty"));
    form->RemoveCurrentFolder();
    EXPECT_FALSE(fs::exists(Folder("empty")));
    // Still the message from the full folder; removing the empty one said nothing.
    EXPECT_EQ(notifier.Texts().size(), 1u);
}

TEST_F(ChangeDirForm, ASingleClickWalksOnlyWhenSingleClickIsChecked)
{
    fs::create_directories(Folder("sub"));
    form->SetStartFolder(folder);
    // Subfolders come last and sorted, so sub stands after the desktop folder made in SetUp.
    const int sub = form->DirectoryListBox1->count() - 1;
    ASSERT_EQ(form->DirectoryListBox1->item(sub)->text(), "sub");
    form->CheckBox1->setChecked(false);
    form->DirectoryListBox1Click(sub);
    EXPECT_EQ(form->CurrentFolder() + "/", folder);
    form->CheckBox1->setChecked(true);
    form->DirectoryListBox1Click(sub);
    EXPECT_EQ(form->CurrentFolder(), Folder("sub"));
}

TEST_F(ChangeDirForm, StandardGoesToTheImagesFolderAndCreatesItWhenAsked)
{
    form->SetStartFolder(folder);
    notifier.QueueAnswer(platform::IDYES);
    form->findChild<QPushButton*>("Button8")->click();
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" Create directory " + Folder("program/images") + "  ?"});
    EXPECT_TRUE(fs::is_directory(Folder("program/images")));
    // Forgets the first question, so that the check below sees the second click alone: the folder
    // exists by then and nothing is asked.
    notifier.Clear();
    form->SetStartFolder(folder);
    form->findChild<QPushButton*>("Button8")->click();
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_EQ(form->SelectedDir, Folder("program/images"));
}

TEST_F(ChangeDirForm, CreateDirChangeDirAndTheFolderChooserStartInTheRightPlace)
{
    form->SetStartFolder(folder + "missing");
    EXPECT_EQ(form->SelectedDir, std::getenv("HOME"));
    form->SetStartFolder(folder);
    notifier.QueueInput("night1");
    form->findChild<QPushButton*>("Button4")->click();
    EXPECT_EQ(form->CurrentFolder(), Folder("night1"));
    form->SelectedDir = folder + "gone";
    form->findChild<QPushButton*>("Button7")->click();
    ASSERT_FALSE(notifier.Calls().empty());
    EXPECT_EQ(notifier.Calls().back().type, platform::NotifierCall::Type::SelectFolder);
}

// A caller picks a folder: OK hands back the chosen one, Cancel nothing.
TEST_F(ChangeDirForm, PickFolderHandsBackTheChosenFolderOnOkOnly)
{
    fs::create_directories(Folder("chosen"));
    std::string pick = folder;
    // PickFolder does not return until its window is closed, so the steps are queued beforehand;
    // the zero timer fires once the window's event loop runs.
    QTimer::singleShot(0, [this] {
        ChangeDirForm1->ChangeFolder(Folder("chosen"));
        ChangeDirForm1->grab().save(QString::fromStdString(test_support::OutputFolder("computer_forms") +
                                                           "change_dir.png"));
        ChangeDirForm1->findChild<QPushButton*>("Button1")->click();
    });
    EXPECT_TRUE(PickFolder(nullptr, pick));
    EXPECT_EQ(pick, Folder("chosen"));

    std::string kept = folder;
    QTimer::singleShot(0, [] { ChangeDirForm1->findChild<QPushButton*>("Button2")->click(); });
    EXPECT_FALSE(PickFolder(nullptr, kept));
    EXPECT_EQ(kept, folder);
    // The window outlives PickFolder. Setting the pointer to null keeps later code from using the
    // deleted form.
    delete ChangeDirForm1;
    ChangeDirForm1 = nullptr;
}

} // namespace

namespace {

// The window's help page names the window's controls as they are: every
// term it explains is a control of the window (a button, the check box, a
// label), and every button the window shows is explained. No button of the
// window is a test button.
TEST_F(ChangeDirForm, TheHelpPageNamesTheControlsTheWindowHas)
{
    std::vector<std::string> controls;
    std::vector<std::string> buttons;
    // isHidden is true for a child that was hidden explicitly. isVisible would be false for every
    // button here, because the form itself is not shown.
    for (QPushButton* button : form->findChildren<QPushButton*>())
        if (!button->isHidden()) buttons.push_back(button->text().toStdString());
    controls = buttons;
    for (QCheckBox* box : form->findChildren<QCheckBox*>()) controls.push_back(box->text().toStdString());
    for (QLabel* label : form->findChildren<QLabel*>()) controls.push_back(label->text().toStdString());
    const std::string page =
        test_support::ReadBytes(std::string(TARVELO_SOURCE_DIR) + "/data/help/tarvl1/setindir.htm");
    ASSERT_FALSE(page.empty());
    std::vector<std::string> terms;
    // Moving past the four characters of the tag gives the start of the term and keeps the next
    // search from finding the same tag again.
    for (std::size_t at = 0; (at = page.find("<dt>", at)) != std::string::npos;) {
        at += 4;
        terms.push_back(page.substr(at, page.find("</dt>", at) - at));
    }
    ASSERT_FALSE(terms.empty());
    for (const std::string& term : terms)
        EXPECT_NE(std::find(controls.begin(), controls.end(), term), controls.end())
            << "the help page names \"" << term << "\", which the window does not have";
    // The reverse check covers buttons alone; labels and check boxes may go unexplained.
    for (const std::string& button : buttons) {
        EXPECT_NE(std::find(terms.begin(), terms.end(), button), terms.end())
            << "the help page does not explain \"" << button << "\"";
        EXPECT_EQ(button.find("test"), std::string::npos) << button;
    }
}

} // namespace
