// The built-ins for evaluation, messages and errors, files and processes
// and input boxes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/shared_globals.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "script/builtins_files.h"
#include "script/outside_world.h"
#include "script_fixture.h"
#include "tests/queued_line.h"

namespace {

namespace fs = std::filesystem;
using script_test::ScriptFixture;
using V = std::vector<std::string>;

// A path as one script token (paths hold '-', which a line splits at).
std::string Q(const std::string& path)
{
    // Nothing inside the path is escaped, so this serves only paths that hold no double quote
    // themselves.
    return "\"" + path + "\"";
}

// Each test has its own program folder from the base fixture, and a notifier that records boxes
// instead of showing them. The current directory is kept too, because ChangeDir moves the whole
// test process and not just the engine.
class FileBuiltins : public ScriptFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the lines after it already build paths from folder.
        ScriptFixture::SetUp();
        platform::SetProgramFolder(folder);
        // The save built-ins do not make their default folders. Without these two, a save to a
        // bare name would fail with "does not exist", as MessagesAndErrorsSavedToFiles shows.
        fs::create_directories(folder + "command/message");
        fs::create_directories(folder + "command/errors");
        platform::InstallNotifier(&notifier);
        keptDir = fs::current_path();
    }
    void TearDown() override
    {
        // The directory is put back first, so a test that ran ChangeDir cannot leave later tests
        // in its folder.
        fs::current_path(keptDir);
        // The installed pointer refers to a member of this fixture, so it must be taken back
        // before the fixture is destroyed.
        platform::InstallNotifier(nullptr);
        // Some tests set this global to 1, and it would otherwise carry over into the next test.
        core::InterpreterActive = 0;
    }
    // A line that fails without throwing still returns here with whatever the engine left in
    // LastResult. Tests of failures therefore also look at Errors, LastError or ExecutedFailure.
    std::string Eval(const std::string& text)
    {
        queued_line::Immediate(*engine, text);
        return engine->LastResult;
    }
    // Works on the growth of the list, so errors from earlier lines do not disturb a check. A test
    // must take its starting count before the line and must not clear the list in between.
    int ErrorsAdded(int before) const { return engine->Errors.Count() - before; }

    platform::RecordingNotifier notifier;
    fs::path keptDir;
};

TEST_F(FileBuiltins, MessageFamilies)
{
    core::InterpreterActive = 1;  // the script's own boxes show even so
    // The numbered forms join their arguments with " , ", while the All forms join them with
    // nothing between. An All form ends its list at null in either case: "x y null z" gives "xy",
    // and "x NULL y" gives "x".
    const struct {
        std::string line;
        std::string result;
        std::string box;  // "" when the line shows none
        std::string message;  // appended to Messages ("" for none)
    } cases[] = {
        {"ShowMessage2 a b", "a , b", "a , b", ""},
        {"ShowMessage3 a b c", "a , b , c", "a , b , c", ""},
        {"ShowMessageAll x y null z", "xy", "xy", ""},
        {"AddMessage m", "m", "", "m"},
        {"AddMessage2 a b", "a , b", "", "a , b"},
        {"AddMessage3 a b c", "a , b , c", "", "a , b , c"},
        {"AddMessageAll x y null z", "xy", "", "xy"},
        {"AddMessageAll x NULL y", "x", "", "x"},
    };
    // Boxes and Messages are emptied for each case, so the comparison proves that a Show line adds
    // no message and an Add line opens no box. LastMessage is not reset, which is why it is
    // checked only for cases that add a message.
    for (const auto& c : cases) {
        notifier.Clear();
        engine->Messages.Clear();
        EXPECT_EQ(Eval(c.line), c.result) << c.line;
        EXPECT_EQ(notifier.Texts(), c.box.empty() ? V{} : V{c.box}) << c.line;
        EXPECT_EQ(engine->Messages.Lines(), c.message.empty() ? V{} : V{c.message}) << c.line;
        if (!c.message.empty()) {
            EXPECT_EQ(engine->LastMessage, c.message);
        }
    }
}

TEST_F(FileBuiltins, VariadicLeavesWhatFollowsTheNullForTheLine)
{
    Program({"AddMessageAll x y null z"});
    const int before = engine->Errors.Count();
    // The list takes x and y and ends at null, so z is left over in the line. That gives the code
    // -2 and one error, but the message and the result "xy" from before it stand.
    EXPECT_EQ(queued_line::Line(*engine), -2) << "z is a parameter with no effect";
    EXPECT_EQ(engine->LastResult, "xy");
    EXPECT_EQ(ErrorsAdded(before), 1);
}

TEST_F(FileBuiltins, ListsShownClearedAndErrors)
{
    EXPECT_EQ(Eval("ShowMessages"), "");
    // An empty list still opens one box with an empty text: the expected list has one element, not
    // none.
    EXPECT_EQ(notifier.Texts(), V{""});
    Eval("AddMessage one");
    Eval("AddMessage two");
    EXPECT_EQ(Eval("ShowMessages"), "one\ntwo\n");
    EXPECT_EQ(Eval("MessagesClear"), "");
    EXPECT_EQ(engine->Messages.Count(), 0);
    EXPECT_EQ(engine->LastMessage, "two") << "LastMessage stays";

    // Emptied first so that ShowErrors below gives exactly the one added text. AddError also
    // writes LastMessage, the same field that AddMessage sets.
    EXPECT_EQ(Eval("ErrorsClear"), "");
    EXPECT_EQ(Eval("AddError t"), "t");
    EXPECT_EQ(engine->LastMessage, "t");
    EXPECT_EQ(Eval("ShowErrors"), "t\n");
    Program({"a", "b"});
    EXPECT_EQ(Eval("ShowCommandFile"), "a\nb\n");
}

TEST_F(FileBuiltins, MessagesAndErrorsSavedToFiles)
{
    Eval("AddMessage first");
    const std::string bare = folder + "command/message/night.txt";
    EXPECT_EQ(Eval("MessagesSaveToFile night.txt"), bare);
    // In the file the lines end with CR LF, whereas the text shown by ShowMessages ends each line
    // with LF alone.
    EXPECT_EQ(test_support::ReadBytes(bare), "first\r\n");
    Eval("MessagesClear");
    Eval("AddMessage second");
    EXPECT_EQ(Eval("MessagesSaveToFile night.txt"), bare);
    EXPECT_EQ(test_support::ReadBytes(bare), "second\r\n") << "replaced";

    fs::create_directories(folder + "own");
    const std::string named = folder + "own\\m.txt";
    // A name with a folder is used as given and not placed under command/message. Its backslash is
    // turned into a slash in the result, unlike RenameFile, which hands back the text as written.
    EXPECT_EQ(Eval("MessagesSaveToFile \"" + named + "\""), folder + "own/m.txt");
    EXPECT_EQ(test_support::ReadBytes(folder + "own/m.txt"), "second\r\n");

    Eval("ErrorsClear");
    Eval("AddError bad");
    EXPECT_EQ(Eval("ErrorsSaveToFile e.txt"), folder + "command/errors/e.txt");
    EXPECT_EQ(test_support::ReadBytes(folder + "command/errors/e.txt"), "bad\r\n");

    // Into a folder that is not there: the line fails naming why, nothing
    // is made, and the run is not stopped.
    fs::remove_all(folder + "command/message");
    // The first line uses a bare name whose default folder was just removed; the second names a
    // relative folder that was never made.
    for (const char* line : {"MessagesSaveToFile x.txt", "ErrorsSaveToFile \"" "nowhere/e.txt\""}) {
        EXPECT_NO_THROW(queued_line::Immediate(*engine, line)) << line;
        EXPECT_NE(engine->ExecutedFailure.find("does not exist"), std::string::npos) << line << ": "
                                                                                        << engine->ExecutedFailure;
    }
    EXPECT_FALSE(fs::exists(folder + "command/message"));
    EXPECT_FALSE(fs::exists("nowhere"));
}

TEST_F(FileBuiltins, DeleteRenameCopyAndFolders)
{
    const std::string d = folder + "files/";
    fs::create_directories(d + "sub");
    test_support::WriteBytes(d + "a.txt", "A");
    test_support::WriteBytes(d + "b.txt", "B");

    // Onto a name that exists: empty, both files stay, an error names them.
    int before = engine->Errors.Count();
    // The starting count is taken before the attempt because a refused rename shows itself in two
    // ways, an empty result and one new error.
    EXPECT_EQ(Eval("RenameFile " + Q(d + "a.txt") + " " + Q(d + "b.txt")), "");
    EXPECT_EQ(test_support::ReadBytes(d + "a.txt"), "A");
    EXPECT_EQ(test_support::ReadBytes(d + "b.txt"), "B");
    ASSERT_EQ(ErrorsAdded(before), 1);
    EXPECT_NE(engine->LastError.find("File exists"), std::string::npos) << engine->LastError;

    // The backslash works as a folder separator, so the file ends up at sub/c.txt, but the result
    // repeats the argument with its backslash.
    EXPECT_EQ(Eval("RenameFile " + Q(d + "a.txt") + " " + Q(d + "sub\\c.txt")), d + "sub\\c.txt");
    EXPECT_EQ(test_support::ReadBytes(d + "sub/c.txt"), "A");
    EXPECT_FALSE(fs::exists(d + "a.txt"));

    // The target folder comes first and the file second, and the result is the folder. The second,
    // equal copy finds b.txt already in sub and renames that one to b.txt.b0 before writing its
    // own.
    EXPECT_EQ(Eval("CopyFile " + Q(d + "sub") + " " + Q(d + "b.txt")), d + "sub");
    EXPECT_EQ(Eval("CopyFile " + Q(d + "sub") + " " + Q(d + "b.txt")), d + "sub");
    EXPECT_EQ(test_support::ReadBytes(d + "sub/b.txt.b0"), "B") << "the earlier copy moved aside";
    before = engine->Errors.Count();
    EXPECT_EQ(Eval("CopyFile " + Q(d + "sub") + " " + Q(d + "none.txt")), "");
    EXPECT_EQ(ErrorsAdded(before), 1);

    EXPECT_EQ(Eval("DeleteFile " + Q(d + "b.txt")), d + "b.txt");
    EXPECT_FALSE(fs::exists(d + "b.txt"));
    before = engine->Errors.Count();
    EXPECT_EQ(Eval("DeleteFile " + Q(d + "b.txt")), "");
    // Together with the missing file on the line before, this makes the two errors counted below.
    // The last of them must name the folder.
    EXPECT_EQ(Eval("DeleteFile " + Q(d + "sub")), "") << "a folder is not deleted";
    EXPECT_TRUE(fs::is_directory(d + "sub"));
    EXPECT_EQ(ErrorsAdded(before), 2);
    EXPECT_NE(engine->LastError.find(d + "sub"), std::string::npos);

    // All missing levels are made in one call, and the result keeps the backslashes, the trailing
    // one included.
    EXPECT_EQ(Eval("ForceDirectories " + Q(d + "x\\y\\z\\")), d + "x\\y\\z\\");
    EXPECT_TRUE(fs::is_directory(d + "x/y/z"));
    // A folder without a name lies outside the argument's domain: the line
    // fails, the run is not stopped.
    EXPECT_NO_THROW(queued_line::Immediate(*engine, "ForceDirectories NULL"));
    EXPECT_NE(engine->ExecutedFailure.find("ForceDirectories, line 1: argument 1, the folder \"\" lies outside its domain"),
              std::string::npos)
        << engine->ExecutedFailure;
    test_support::WriteBytes(d + "plain", "");
    before = engine->Errors.Count();
    // A plain file stands where a folder is needed, so nothing can be made below it. The result is
    // the requested path even so, and only the added error tells of the failure.
    EXPECT_EQ(Eval("ForceDirectories " + Q(d + "plain/q")), d + "plain/q");
    EXPECT_EQ(ErrorsAdded(before), 1);
}

// A plain rename cannot cross from one file system to another, so this exercises the other way of
// moving a file. The process number in the target name keeps two test runs at the same time apart.
TEST_F(FileBuiltins, RenameAcrossFileSystemsNeverReplaces)
{
    // /dev/shm is another file system than the build tree on most machines.
    const std::string shm = "/dev/shm/tarvelo_rename_" + std::to_string(::getpid());
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm";
    test_support::WriteBytes(folder + "from.txt", "F");
    test_support::WriteBytes(shm, "taken");
    std::string failure;
    // With the target taken, the call must refuse and leave both files with their contents.
    EXPECT_FALSE(script::RenameWithoutReplace(folder + "from.txt", shm, failure));
    EXPECT_EQ(test_support::ReadBytes(shm), "taken");
    EXPECT_TRUE(fs::exists(folder + "from.txt"));
    fs::remove(shm);
    EXPECT_TRUE(script::RenameWithoutReplace(folder + "from.txt", shm, failure)) << failure;
    EXPECT_EQ(test_support::ReadBytes(shm), "F");
    EXPECT_FALSE(fs::exists(folder + "from.txt"));
    // No file with this suffix may stay beside the target once the move is done.
    EXPECT_FALSE(fs::exists(shm + ".rename~"));
    // The target lies outside the fixture's folder, so the test removes it itself.
    fs::remove(shm);
}

TEST_F(FileBuiltins, NamesWithShellCharactersTouchNothingElse)
{
    const std::string d = folder + "shell/";
    fs::create_directories(d);
    // If a path reached a shell, the backquotes would run touch and make the file pwned. The lines
    // below use a different marker name each, so a marker found at the end tells which built-in
    // was at fault.
    const std::string odd = d + "`touch " + d + "pwned`;x";
    test_support::WriteBytes(odd, "o");
    for (const std::string& line : {"DeleteFile \"" + odd + "\"", "ForceDirectories \"" + d + "$(touch " + d +
                                                                     "pwned2)\"",
                                    "ChangeDir \"" + d + "`touch " + d + "pwned3`\""})
        Eval(line);
    EXPECT_FALSE(fs::exists(odd));
    // The folder exists under its literal name, dollar sign and brackets included.
    EXPECT_TRUE(fs::is_directory(d + "$(touch " + d + "pwned2)"));
    for (const char* name : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(fs::exists(d + name)) << name;
}

TEST_F(FileBuiltins, ChangeDirKeepsTheProgramsOwnFiles)
{
    fs::create_directories(folder + "elsewhere");
    EXPECT_EQ(Eval("ChangeDir " + Q(folder + "elsewhere")), folder + "elsewhere");
    EXPECT_EQ(fs::current_path(), fs::path(folder + "elsewhere"));
    Eval("AddMessage m");
    // A bare name is resolved from the program folder and not from the current directory, so the
    // file does not land in elsewhere.
    EXPECT_EQ(Eval("MessagesSaveToFile m.txt"), folder + "command/message/m.txt");
    EXPECT_TRUE(fs::exists(folder + "command/message/m.txt"));
    const int before = engine->Errors.Count();
    Eval("ChangeDir " + Q(folder + "no/such"));
    EXPECT_EQ(ErrorsAdded(before), 1);
    // A failed change leaves the directory of the last successful one in force.
    EXPECT_EQ(fs::current_path(), fs::path(folder + "elsewhere"));

    const std::string dir = Eval("GetAppExeDir");
    EXPECT_EQ(dir, folder);
    // The closing slash lets a file name be appended directly, as these tests do with folder.
    EXPECT_EQ(dir.back(), '/');
}

// "system" runs its line as the line's timed work, with its failures:
// tests/script/script_wait_timers_test.cpp.

TEST_F(FileBuiltins, ARunWithoutTheOutsideWorldTouchesNothing)
{
    const std::string victim = folder + "victim.txt";
    test_support::WriteBytes(victim, "v");
    fs::create_directories(folder + "command/lists");
    // The switch outlives this test's engine, so it is turned on again before the checks; later
    // tests need it on.
    script::SetOutsideWorldAllowed(false);
    const int before = engine->Errors.Count();
    Eval("system " + Q("touch " + folder + "ran"));
    Eval("DeleteFile " + Q(victim));
    Eval("RenameFile " + Q(victim) + " " + Q(folder + "moved"));
    Eval("CopyFile " + Q(folder + "command") + " " + Q(victim));
    Eval("ForceDirectories " + Q(folder + "made"));
    Eval("ChangeDir " + Q(folder + "command"));
    Eval("MessagesSaveToFile m.txt");
    Eval("List L 1");
    Eval("L SaveToFile " + Q(victim));
    Eval("WaitSec_Sync1 3600");
    script::SetOutsideWorldAllowed(true);
    // Ten lines ran. List and the wait add no error, and the other eight, which would start a
    // process or touch files and folders, add one each.
    EXPECT_EQ(ErrorsAdded(before), 8);
    EXPECT_EQ(test_support::ReadBytes(victim), "v");
    for (const char* name : {"ran", "moved", "command/victim.txt", "made", "command/message/m.txt"})
        EXPECT_FALSE(fs::exists(folder + name)) << name;
    // ChangeDir was refused too, so the process is still where SetUp found it.
    EXPECT_EQ(fs::current_path(), keptDir);
}

TEST_F(FileBuiltins, InputBoxes)
{
    core::InterpreterActive = 1;
    notifier.QueueInput("typed");
    EXPECT_EQ(Eval("InputBox0"), "typed");
    // The false marks this box as ended without an accepted answer, so the line gives its default
    // value instead of the queued text.
    notifier.QueueInput("", false);
    EXPECT_EQ(Eval("InputBox3 Cap Prompt Default"), "Default");
    notifier.QueueInput("v");
    EXPECT_EQ(Eval("InputBox2 Cap Prompt"), "v");
    const auto calls = notifier.Calls();
    // Stops the test here if a box is missing, since the entries are read by index below.
    ASSERT_EQ(calls.size(), 3u);
    // InputBox0 takes no arguments and so shows a caption of its own and an empty prompt.
    EXPECT_EQ(calls[0].caption, "InputBox");
    EXPECT_EQ(calls[0].text, "");
    EXPECT_EQ(calls[1].caption, "Cap");
    EXPECT_EQ(calls[1].text, "Prompt");
    EXPECT_EQ(calls[1].defaultValue, "Default");
}

TEST_F(FileBuiltins, EvalTakesThePlaceOfTheRestOfTheLine)
{
    Program({"Eval \"AddMessage inner\" ignored tokens"});
    const int code = queued_line::Line(*engine);
    // The tokens after the quoted text are dropped without being reported; left over in an
    // ordinary line, they would give -2.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(engine->LastResult, "inner");
    EXPECT_EQ(engine->Messages.Lines(), V{"inner"});
    EXPECT_EQ(engine->ExecutedLine, "AddMessage inner");
    // The inner text took the place of the line but is not a program line of its own, so the index
    // moves on by one only.
    EXPECT_EQ(engine->LineIndex, 1);
}

TEST_F(FileBuiltins, LoadComFileStartsTheFileFromItsTop)
{
    // The bare name given to LoadComFile is looked up in the command folder.
    test_support::WriteBytes(folder + "command/next.txt", "AddMessage loaded\r\n");
    EXPECT_EQ(Eval("LoadComFile next.txt"), "next.txt");
    EXPECT_EQ(engine->FileLoaded, 1);
    // The loaded lines replace the program, and their CR LF endings are not part of the line
    // texts.
    EXPECT_EQ(engine->ProgramLines.Lines(), V{"AddMessage loaded"});
}

} // namespace
