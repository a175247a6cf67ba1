// The first-run installer: the program folder's layout, the defaults of a
// first start, the marker, the desktop shortcut and what has no Linux
// counterpart.

#include "setup/installer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Names relative to set/, each of which must exist after a first start. SettingsTime.ini is
// written too but is checked on its own.
constexpr const char* kElevenFiles[] = {
    "ZivorOrodDefaultSett.ini", "StandardDefaultSett.ini", "SubArrayDefaultSett.ini", "SpeckleDefaultSett.ini",
    "FastScanDefaultSett.ini",  "FocusDefaultSett.ini",    "MainTempSett.ini",        "FocusTempSett.ini",
    "SearchTempSett.ini",       "SearchDefaultSett.ini",   "settings.ini",
};

// Reads the file anew at each call, so the checks see what is on disk and not what the installer
// holds in memory.
std::string Value(const std::string& file, const std::string& key)
{
    core::StringList list;
    list.LoadFromFile(file);
    return list.Values(key);
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    // Keyed by path, so two snapshots compare equal whatever order the folder is walked in.
    // Folders count as entries too, so an added empty one is noticed; file times are not compared.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? test_support::ReadBytes(entry.path()) : "<dir>";
    return files;
}

// Gives each test its own program folder, home and desktop below a fresh output folder. The
// program folder, the notifier, the error list and XDG_DESKTOP_DIR are shared by the whole
// process, so SetUp sets them anew before each test.
class InstallerTest : public ::testing::Test {
public:
    // Public because the notifier class inside TheMarkerFollowsTheDefaults calls it through an
    // InstallerTest reference. The name is relative to the program folder and has no leading
    // slash.
    std::string Program(const std::string& name) { return folder + "tarvelo/" + name; }

protected:
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        home = folder + "home/";
        fs::create_directories(home + "Desktop");
        // The 1 overwrites a value that is already set, so the desktop is the one in the test
        // folder and not that of the user running the tests. HOME is not redirected.
        setenv("XDG_DESKTOP_DIR", (home + "Desktop").c_str(), 1);
        // Has to come before ExeDir is filled below, which asks platform::ProgramFolder() for this
        // path.
        platform::SetProgramFolder(folder + "tarvelo/");
        fs::create_directories(folder + "tarvelo");
        core::InterpreterErrors = &errors;
        platform::InstallNotifier(&notifier);
        installer.ExeDir = platform::ProgramFolder();
        // The pages and images.txt come from the source tree unless a test points this at a
        // delivery of its own.
        installer.DeliveredDir = std::string(TARVELO_SOURCE_DIR) + "/data/";
    }
    void TearDown() override
    {
        // The notifier and the error list are members of the fixture and die with it, so the
        // global pointers to them are cleared here.
        unsetenv("XDG_DESKTOP_DIR");
        platform::InstallNotifier(nullptr);
        core::InterpreterErrors = nullptr;
    }
    std::string folder;
    std::string home;
    core::StringList errors;
    platform::RecordingNotifier notifier;
    TInstallTarvelo installer;
};

TEST_F(InstallerTest, AFirstStartLaysOutTheFolderWritesTheDefaultsAndTheMarker)
{
    EXPECT_TRUE(installer.IsFirstStart());
    // Install returns 1 for success and leaves the same value in InstallOk.
    EXPECT_EQ(installer.Install(), 1);
    EXPECT_EQ(installer.InstallOk, 1);
    // The whole list is compared, so any further message, such as one about a file that could not
    // be copied, fails the test.
    EXPECT_EQ(notifier.Texts(),
              (std::vector<std::string>{" Tarvelo is started the first time, the Settings will be set to default ",
                                        " Do you want to create a shortcut on the desktop ? "}));
    // Compared as bytes because the line ends matter: the marker is written with CR LF on Linux
    // too.
    EXPECT_EQ(test_support::ReadBytes(Program("t1.ini")), "Tarvelo=1\r\nOperationSystem=0\r\n");
    EXPECT_FALSE(installer.IsFirstStart());
    for (const char* file : kElevenFiles)
        EXPECT_TRUE(fs::is_regular_file(Program("set/") + file)) << file;
    EXPECT_TRUE(fs::is_regular_file(Program("images/images.txt")));
    EXPECT_TRUE(fs::is_regular_file(Program("help/tarvl1/setcomp.htm")));
    EXPECT_TRUE(fs::is_regular_file(Program("help/script/TarveloScript.htm")));

    const std::string speckle = Program("set/SpeckleDefaultSett.ini");
    // Each kind of settings opens on its own page: 1 in the standard file, 3 here and 5 in the
    // focus file.
    EXPECT_EQ(Value(speckle, "SelectedPageCongrolPage"), "3");
    EXPECT_EQ(Value(speckle, "PlanetaryModePixelStart"), "110");
    EXPECT_EQ(Value(speckle, "PlanetaryModePixelLength"), "20");
    // 1000 lies outside the 0 to 360 degrees of a right ascension, so it cannot be mistaken for a
    // position.
    EXPECT_EQ(Value(speckle, "RightAscensionBegin"), "1000");
    // The network folder has no Linux counterpart: the home folder stands in.
    EXPECT_EQ(Value(speckle, "PathTo"), std::getenv("HOME"));
    // The folder is stored without a slash at its end.
    EXPECT_EQ(Value(speckle, "InitialDir"), Program("images"));
    EXPECT_EQ(Value(Program("set/FocusTempSett.ini"), "ReadOutMode"), "3");
    EXPECT_EQ(Value(Program("set/SearchDefaultSett.ini"), "VerticalBinning"), "6");
    // A settings object reads them back.
    TSetting focus;
    // The name is given with a backslash and still has to find set/FocusDefaultSett.ini below the
    // program folder.
    ASSERT_EQ(focus.LoadFromExeDirFile("set\\FocusDefaultSett.ini"), 1);
    EXPECT_EQ(focus.SelectedPageCongrolPage, 5);
    EXPECT_EQ(Value(Program("set/SettingsTime.ini"), "FrequencyCPU"), "864458582.12345");
    EXPECT_EQ(Value(Program("set/SettingsTime.ini"), "AlwaysSameFrequency"), "0");
}

TEST_F(InstallerTest, ACompleteInstallationChangesNothingAndSaysNothing)
{
    ASSERT_EQ(installer.Install(), 1);
    // Drops the two texts of the first start, so that what is counted below comes from the second
    // Install alone.
    notifier.Clear();
    // Only the program folder is compared; the desktop lies beside it under home/ and is not part
    // of the snapshot.
    const auto before = Snapshot(folder + "tarvelo");
    EXPECT_EQ(installer.Install(), 1);
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_EQ(Snapshot(folder + "tarvelo"), before);
}

// A program folder set up by an older program gets the pages of the one that
// runs now: a changed page is replaced, a missing one added, one the
// delivery does not have is left alone.
TEST_F(InstallerTest, EveryStartBringsTheDeliveredHelpPagesIn)
{
    // The first run fills the folder from the source tree. The marker is then in place, so the
    // second run shows what an ordinary start does with a different delivery.
    ASSERT_EQ(installer.Install(), 1);
    const std::string delivered = folder + "delivered/";
    fs::create_directories(delivered + "help/tarvl1");
    test_support::WriteBytes(delivered + "help/tarvl1/sett1.htm", "<html>the new settings page</html>");
    test_support::WriteBytes(delivered + "help/tarvl1/brand_new.htm", "<html>new</html>");
    // An empty images.txt completes the small delivery.
    test_support::WriteBytes(delivered + "images.txt", "");
    // Written into the program folder only, so it stands for a page that the delivery does not
    // know.
    test_support::WriteBytes(Program("help/tarvl1/own_notes.htm"), "<html>mine</html>");
    installer.DeliveredDir = delivered;
    notifier.Clear();
    EXPECT_EQ(installer.Install(), 1);
    // The pages are exchanged without a message or a question.
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_EQ(test_support::ReadBytes(Program("help/tarvl1/sett1.htm")), "<html>the new settings page</html>");
    EXPECT_EQ(test_support::ReadBytes(Program("help/tarvl1/brand_new.htm")), "<html>new</html>");
    EXPECT_EQ(test_support::ReadBytes(Program("help/tarvl1/own_notes.htm")), "<html>mine</html>");
    // No copy under a .new name may be left beside the replaced page.
    EXPECT_FALSE(fs::exists(Program("help/tarvl1/sett1.htm.new")));
}

TEST_F(InstallerTest, AMissingImagesTxtIsReportedButTheInstallationSucceeds)
{
    // A delivery with a help page but no images.txt, so that this one copy fails.
    const std::string delivered = folder + "delivered/";
    fs::create_directories(delivered + "help/tarvl1");
    test_support::WriteBytes(delivered + "help/tarvl1/index.htm", "<html></html>");
    installer.DeliveredDir = delivered;
    EXPECT_EQ(installer.Install(), 1);
    ASSERT_FALSE(notifier.Texts().empty());
    // The notice comes first, ahead of the first start's own message, so the files are laid out
    // before the defaults are announced. Install still returns 1.
    EXPECT_EQ(notifier.Texts()[0],
              " Can not move file from: " + delivered + "images.txt to: " + Program("images/images.txt"));
}

// The marker is put in place after the defaults: a first start cut short
// before them stays a first start. The shortcut is offered after both.
TEST_F(InstallerTest, TheMarkerFollowsTheDefaults)
{
    // Notes, at the moment each text is shown, which files exist already. The RecordingNotifier
    // keeps the calls but not the state of the disk, so it cannot show the order.
    class Watching : public platform::Notifier {
    public:
        explicit Watching(InstallerTest& test) : test_(test) {}
        void Message(const std::string& text, const std::string&, platform::DialogKind) override
        {
            seen.push_back(text + (fs::exists(test_.Program("t1.ini")) ? " marker" : " no marker"));
        }
        int Question(const std::string& text, const std::string&, platform::DialogButtons,
                     platform::DialogKind) override
        {
            // By the time of the question both have to be there, so the defaults are looked for as
            // well as the marker.
            seen.push_back(text + (fs::exists(test_.Program("t1.ini")) ? " marker" : " no marker") +
                           (fs::exists(test_.Program("set/settings.ini")) ? " defaults" : ""));
            // Declines the shortcut; the test is only about the order.
            return platform::IDNO;
        }
        platform::InputAnswer Input(const std::string&, const std::string&, const std::string& d) override
        {
            return {false, d};
        }
        platform::FileDialogAnswer OpenFile(const platform::FileDialogRequest&) override { return {}; }
        platform::FileDialogAnswer SaveFile(const platform::FileDialogRequest&) override { return {}; }
        platform::FileDialogAnswer SelectFolder(const std::string&, const std::string&) override { return {}; }
        std::vector<std::string> seen;

    private:
        InstallerTest& test_;
    } watching(*this);
    // Takes the place of the fixture's notifier, whose list therefore stays out of this test.
    platform::InstallNotifier(&watching);
    installer.Install();
    // The two blanks before "no marker" and "marker" are the one that ends the shown text and the
    // one that starts the note.
    EXPECT_EQ(watching.seen,
              (std::vector<std::string>{
                  " Tarvelo is started the first time, the Settings will be set to default  no marker",
                  " Do you want to create a shortcut on the desktop ?  marker defaults"}));
}

TEST_F(InstallerTest, DefaultsInheritMissingFilesLeaveUnreadableOnesAndKeepABackup)
{
    fs::create_directories(Program("set"));
    // The first file has a line of its own, which a missing second file inherits.
    test_support::WriteBytes(Program("set/ZivorOrodDefaultSett.ini"), "OwnLine=7\r\n");
    // A file that is there but cannot be read (a folder in its place) is left.
    fs::create_directories(Program("set/SubArrayDefaultSett.ini"));
    test_support::WriteBytes(Program("set/settings.ini"), "Observer=Me\r\n");

    // Called directly and not through Install, so the files prepared above are all it finds in
    // set/. The folder in place of a file does not make it fail: the result is still 1.
    EXPECT_EQ(installer.WriteDefaultSettings(), 1);
    // The inherited line sits beside the file's own default, page 1, so inheriting does not
    // replace the values that belong to the kind of settings.
    EXPECT_EQ(Value(Program("set/StandardDefaultSett.ini"), "OwnLine"), "7");
    EXPECT_EQ(Value(Program("set/StandardDefaultSett.ini"), "SelectedPageCongrolPage"), "1");
    EXPECT_TRUE(fs::is_directory(Program("set/SubArrayDefaultSett.ini")));
    // The full list is compared: only the unreadable file is reported, neither the missing ones
    // nor the replaced settings.ini.
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" Can not read " + Program("set/SubArrayDefaultSett.ini") +
                                                         ", it is left as it is "});
    // The user's file is replaced by the defaults, the old one kept.
    EXPECT_EQ(Value(Program("set/settings.ini"), "Observer"), "Observers_name");
    // The backup has to hold the old bytes exactly, line end included.
    EXPECT_EQ(test_support::ReadBytes(Program("set/settings.bak.ini")), "Observer=Me\r\n");
}

TEST_F(InstallerTest, LinuxIsThe9xLineAndTheDriverCheckerIsNotAvailable)
{
    TSetting settings;
    settings.OpSys = 1;
    // DetectWindowsNT stores its result through this global as well as in the installer. Both
    // start at 1, so a 0 shows that they were written. The pointer is cleared again because
    // settings is local to the test.
    Sett1 = &settings;
    installer.WindowsNT = 1;
    installer.DetectWindowsNT();
    Sett1 = nullptr;
    EXPECT_EQ(installer.WindowsNT, 0);
    EXPECT_EQ(settings.OpSys, 0);
    // An empty path means that there is no checker; running it then only shows the message below.
    EXPECT_EQ(installer.FindDriverChecker(), "");
    installer.RunDriverChecker();
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" The SBIG driver checker is not available on Linux "});
}

TEST_F(InstallerTest, SpecialFoldersAreTheUsersXdgFolders)
{
    const std::string desktop = home + "Desktop";
    struct Case {
        int csidl;
        std::string path;
    };
    // Numbers 0 and 16 both lead to the desktop folder set in SetUp. The other three have no
    // folder here: SpecialFolderPath answers with an empty text, and GetSpecialFolderPath turns
    // that into the home folder.
    for (const Case& c : {Case{0, desktop}, Case{16, desktop}, Case{4, ""}, Case{10, ""}, Case{19, ""}}) {
        EXPECT_EQ(setup::SpecialFolderPath(c.csidl), c.path) << c.csidl;
        EXPECT_EQ(TInstallTarvelo::GetSpecialFolderPath(c.csidl), c.path.empty() ? std::getenv("HOME") : c.path)
            << c.csidl;
    }
}

} // namespace
