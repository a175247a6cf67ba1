/*
 * Checks how the program finds its own folder, how it builds file names under it, and how names
 * written with backslashes become Linux paths. The tables of cases run through one loop each, with
 * a trace that helps to find the failing row. The folder is chosen from a plain struct of
 * candidates, so the precedence is tested without touching the environment; a separate test fills
 * that struct from real variables. The program folder and the environment belong to the whole
 * process, so a test sets what it is about to read.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The macro must expand to a string literal, since it is joined to the next literal at compile
// time. The closing slash lets tests append names directly.
const std::string kOutput = TARVELO_TEST_OUTPUT "/test_platform_paths_test/";

TEST(HomeArgument, FoundInEitherForm)
{
    // The first --home wins, a missing or empty value counts as no argument, and the option must
    // match as a whole, so --homely is not taken.
    struct Case {
        std::vector<const char*> argv;
        std::optional<std::string> expected;
    } cases[] = {
        {{"tarvelo", "--home", "/data/obs"}, "/data/obs"},
        {{"tarvelo", "-x", "--home=/data/b", "more"}, "/data/b"},
        {{"tarvelo", "--home", "/first", "--home", "/second"}, "/first"},
        {{"tarvelo"}, std::nullopt},
        {{"tarvelo", "--home"}, std::nullopt},
        {{"tarvelo", "--home="}, std::nullopt},
        {{"tarvelo", "--homely", "/x"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Some rows have the same number of arguments, so the trace narrows a failure down without
        // naming one row.
        SCOPED_TRACE(c.argv.size());
        EXPECT_EQ(HomeArgument(int(c.argv.size()), c.argv.data()), c.expected);
    }
}

TEST(ResolveProgramFolder, FollowsThePrecedence)
{
    const std::string portable = kOutput + "portable";
    const std::string plain = kOutput + "plain";
    // Only "portable" gets a set/ folder, which marks a portable layout. "plain" exists without
    // one, so its row falls through to /xdg/tarvelo/ for want of set/, not because the folder is
    // missing.
    fs::create_directories(portable + "/set");
    fs::create_directories(plain);

    struct Case {
        const char* name;
        // Filled by position: the argument, TARVELO_HOME, the executable's folder, XDG_DATA_HOME,
        // and last the folder that .local/share is put under.
        ProgramFolderSources sources;
        std::string expected;
    } cases[] = {
        {"argument first", {"/a/home", "/env/home", portable, "/xdg", "/u"}, "/a/home/"},
        {"then TARVELO_HOME", {std::nullopt, "/env/home/", portable, "/xdg", "/u"}, "/env/home/"},
        {"then a portable layout", {std::nullopt, "", portable, "/xdg", "/u"}, portable + "/"},
        {"executable folder without set/", {std::nullopt, "", plain, "/xdg", "/u"}, "/xdg/tarvelo/"},
        {"XDG_DATA_HOME unset", {std::nullopt, "", plain, "", "/u"}, "/u/.local/share/tarvelo/"},
        {"XDG_DATA_HOME relative", {std::nullopt, "", "", "rel", "/u"}, "/u/.local/share/tarvelo/"},
        {"empty argument is no argument", {std::string(), "", "", "/xdg", "/u"}, "/xdg/tarvelo/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolveProgramFolder(c.sources), c.expected);
    }

    // A relative --home is taken from the working directory.
    ProgramFolderSources relative{"obs", "", "", "", "/u"};
    EXPECT_EQ(ResolveProgramFolder(relative), (fs::current_path() / "obs").string() + "/");
}

TEST(ProgramFolder, CurrentSourcesReadTheEnvironment)
{
    setenv("TARVELO_HOME", "/from/env", 1);
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    const char* argv[] = {"tarvelo"};
    ProgramFolderSources sources = CurrentProgramFolderSources(1, argv);
    // Removed before the checks, so these compare what the struct kept, and later tests do not
    // find the values.
    unsetenv("TARVELO_HOME");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(sources.tarveloHome, "/from/env");
    EXPECT_EQ(sources.xdgDataHome, "/xdg/data");
    EXPECT_FALSE(sources.homeArgument);
    // /proc/self/exe is the kernel's link to the running binary, so the expected folder does not
    // depend on argv[0], which is a bare name here.
    EXPECT_EQ(sources.executableFolder, fs::read_symlink("/proc/self/exe").parent_path().string());

    const char* withHome[] = {"tarvelo", "--home", "/given"};
    InitProgramFolder(3, withHome);
    EXPECT_EQ(ProgramFolder(), "/given/");
}

TEST(ProgramFolder, ProgramNamesAreJoinedWithSlashes)
{
    // A missing closing slash is added and one already present is not doubled, so file names can
    // be appended as they are. ProgramName converts the separators but puts no folder in front.
    SetProgramFolder("/data/tarvelo");
    EXPECT_EQ(ProgramFolder(), "/data/tarvelo/");
    EXPECT_EQ(ProgramFile("set\\settings.ini"), "/data/tarvelo/set/settings.ini");
    EXPECT_EQ(ProgramFile("ProgramMessage.ini"), "/data/tarvelo/ProgramMessage.ini");
    SetProgramFolder("/data/other/");
    EXPECT_EQ(ProgramFile("help\\x\\page.htm"), "/data/other/help/x/page.htm");
    EXPECT_EQ(ProgramName("set\\SettingsTime.ini"), "set/SettingsTime.ini");
}

TEST(WindowsFolder, IsTheXdgConfigFolder)
{
    const char* savedHome = std::getenv("HOME");
    // The text is copied because the pointer from getenv may not survive the setenv calls.
    // Afterwards the pointer only tells whether HOME was set at all.
    std::string home = savedHome ? savedHome : "";
    setenv("HOME", "/home/observer", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(WindowsFolder(), "/cfg/");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(WindowsFolder(), "/home/observer/.config/");
    if (savedHome)
        setenv("HOME", home.c_str(), 1);
}

TEST(UserPath, BackslashesAndTheNullDevice)
{
    // The null device is recognised by the whole last part of the path in either case, whatever
    // folder stands before it: "c:\temp\Nul" becomes /dev/null, while "nul.txt" and "null" stay
    // file names.
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {"images\\m31\\a.fit", "images/m31/a.fit"},
        {"/data/images/a.fit", "/data/images/a.fit"},
        {"nul", "/dev/null"},
        {"NUL", "/dev/null"},
        {"c:\\temp\\Nul", "/dev/null"},
        {"/tmp/nul", "/dev/null"},
        {"null", "null"},
        {"nul.txt", "nul.txt"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(UserPath(c.path), c.expected);
    }
}

TEST(FileNames, SplitAtBothSeparators)
{
    // Empty parts are dropped: the doubled backslash adds nothing and "/" alone gives an empty
    // list. A drive such as "c:" is kept as an ordinary part.
    EXPECT_EQ(SplitPath("c:\\data/images\\\\a.fit"),
              (std::vector<std::string>{"c:", "data", "images", "a.fit"}));
    EXPECT_EQ(SplitPath("/"), std::vector<std::string>{});

    struct Case {
        // The extension starts at the last dot after the last separator, so the dot in
        // "mixed/dir.x\name" belongs to the folder and the extension is empty. In "trail." the
        // lone dot is the extension, and changing it gives "trail.bak", not "trail..bak". Folder
        // and name put together give the path back with its separators unchanged.
        std::string path, folder, name, ext, changed;
    } cases[] = {
        {"/data/img/m31.fit", "/data/img/", "m31.fit", ".fit", "/data/img/m31.bak"},
        {"data\\img\\m31.b.fit", "data\\img\\", "m31.b.fit", ".fit", "data\\img\\m31.b.bak"},
        {"mixed/dir.x\\name", "mixed/dir.x\\", "name", "", "mixed/dir.x\\name.bak"},
        {"plain", "", "plain", "", "plain.bak"},
        {"trail.", "", "trail.", ".", "trail.bak"},
        {"folder/", "folder/", "", "", "folder/.bak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
        EXPECT_EQ(ChangeFileExt(c.path, ".bak"), c.changed);
    }

    EXPECT_EQ(IncludeTrailingSeparator("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingSeparator("/a/"), "/a/");
    EXPECT_EQ(IncludeTrailingSeparator("c:\\a\\"), "c:\\a\\");
    // An empty path stays empty; a slash added to it would turn it into the root folder.
    EXPECT_EQ(IncludeTrailingSeparator(""), "");
}

} // namespace
} // namespace platform
