#include "script/builtins_files.h"
#include "platform/file_door.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/copy_to_folder.h"
#include "core/script_host.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/shell_line.h"
#include "script/inter1.h"
#include "script/outside_world.h"
#include "script/script_wait.h"

namespace script {

namespace {

namespace fs = std::filesystem;

std::string Arg(TInter1& e, int p, TreeNode n)
{
    return e.Evaluate(p, n);
}

std::string Reason(int error)
{
    return std::strerror(error != 0 ? error : EIO);
}

void Box(const std::string& text)
{
    // The script's own box: shown even while other boxes are quiet.
    platform::CurrentNotifier().Message(text, "", platform::DialogKind::Information);
}

// The "...All" members: arguments up to one whose value is "null" (left
// out) or the empty text (which ends the list).
std::string Variadic(TInter1& e, int p, TreeNode n)
{
    std::string result;
    std::string last = "1";
    while (!last.empty() && last != "null" && !e.AtComment(p)) {
        last = Arg(e, p, n);
        if (last == "null")
            break;
        result += last;
    }
    return result;
}

std::string Joined(const core::StringList& list)
{
    std::string text;
    for (const std::string& line : list.Lines())
        text += line + "\n";
    return text;
}

// False (and a line in the error list) when this run may not reach
// outside the program.
bool MayReachOutside(TInter1& e, const char* name)
{
    if (OutsideWorldAllowed())
        return true;
    e.FailLine(std::string(" Error ") + name + ": not available in this run  in line " + e.N());
    return false;
}

void Message(TInter1& e, std::string text)
{
    e.LastMessage = text;
    e.Messages.Add(std::move(text));
}

// ---- evaluation -------------------------------------------------------------------

std::string Eval(TInter1& e, int p, TreeNode n)
{
    const std::string text = Arg(e, p, n);
    // Part of the line being evaluated: it runs in that line's step, and
    // its members are the line's.
    std::string result = e.EvaluatePartOfLine(text);
    // The text takes the place of what remained of the calling line: Eval
    // is the last thing the line does, and the line shows as the text.
    if (p >= 0 && p < static_cast<int>(e.Tokens.size()))
        e.Tokens.erase(e.Tokens.begin() + p, e.Tokens.end());
    e.Tokens.insert(e.Tokens.end(), 3, std::string());
    e.CurrentLine = text;
    return result;
}

std::string LoadComFile(TInter1& e, int p, TreeNode n)
{
    std::string name = Arg(e, p, n);
    // The engine has filed why; the line failed: the rest of the night
    // would run without the file it asked for.
    if (e.LoadComFile(name) != 0 && e.LineFailure.empty())
        e.LineFailure = e.LastError + " in line " + e.N();
    return name;
}

// ---- messages and errors ---------------------------------------------------------------

// ShowMessage.. and AddMessage..: `Count` arguments joined by " , " (0: the
// "...All" list), shown in the script's box or added to the message list.
template <int Count, bool InBox>
std::string MessageMember(TInter1& e, int p, TreeNode n)
{
    std::string text;
    if (Count == 0) {
        text = Variadic(e, p, n);
    } else {
        text = Arg(e, p, n);
        for (int k = 1; k < Count; ++k) text += " , " + Arg(e, p, n);
    }
    if (InBox)
        Box(text);
    else
        Message(e, text);
    return text;
}

constexpr auto ShowMessage = MessageMember<1, true>;
constexpr auto ShowMessage2 = MessageMember<2, true>;
constexpr auto ShowMessage3 = MessageMember<3, true>;
constexpr auto ShowMessageAll = MessageMember<0, true>;
constexpr auto AddMessage = MessageMember<1, false>;
constexpr auto AddMessage2 = MessageMember<2, false>;
constexpr auto AddMessage3 = MessageMember<3, false>;
constexpr auto AddMessageAll = MessageMember<0, false>;

// The list goes to a temporary file beside the target and is renamed over
// it: a failed write leaves the old file as it was.
std::string SaveList(TInter1& e, int p, TreeNode n, const core::StringList& list, const char* folder)
{
    const std::string name = Arg(e, p, n);
    const std::string path = ListSavePath(name, folder);
    if (!MayReachOutside(e, "saving a list"))
        return path;
    errno = 0;
    if (!core::SaveBytesAtomically(path, list.Text())) {
        const int error = errno;
        std::error_code ec;
        const std::string parent = fs::path(path).parent_path().string();
        const std::string why = !parent.empty() && !fs::is_directory(parent, ec)
                                    ? "the folder " + parent + " does not exist"
                                    : Reason(error);
        // The list was not saved: the line fails and the run goes on with
        // the next one, as every other failed line does.
        e.FailLine(" Error, " + path + " could not be written: " + why + "  in line " + e.N());
    }
    return path;
}

std::string MessagesSaveToFile(TInter1& e, int p, TreeNode n)
{
    return SaveList(e, p, n, e.Messages, "command\\message\\");
}

std::string ErrorsSaveToFile(TInter1& e, int p, TreeNode n)
{
    return SaveList(e, p, n, e.Errors, "command\\errors\\");
}

std::string MessagesClear(TInter1& e, int, TreeNode)
{
    e.Messages.Clear();
    return "";
}

std::string ShowMessages(TInter1& e, int, TreeNode)
{
    std::string text = Joined(e.Messages);
    Box(text);
    return text;
}

std::string ShowErrors(TInter1& e, int, TreeNode)
{
    std::string text = Joined(e.Errors);
    Box(text);
    return text;
}

std::string ErrorsClear(TInter1& e, int, TreeNode)
{
    e.Errors.Clear();
    return "";
}

std::string ShowCommandFile(TInter1& e, int, TreeNode)
{
    std::string text = Joined(e.ProgramLines);
    Box(text);
    return text;
}

std::string AddError(TInter1& e, int p, TreeNode n)
{
    std::string text = Arg(e, p, n);
    e.LastMessage = text;
    e.Errors.Add(text);
    return text;
}

// ---- files and processes -----------------------------------------------------------------

std::string DeleteFile(TInter1& e, int p, TreeNode n)
{
    std::string name = Arg(e, p, n);
    if (!MayReachOutside(e, "DeleteFile"))
        return "";
    const std::string path = platform::UserPath(name);
    // unlink removes the name given (a link itself, never what it points
    // at) and refuses folders.
    if (path.empty() || ::unlink(path.c_str()) != 0) {
        const int error = path.empty() ? ENOENT : errno;
        e.FailLine(" Error DeleteFile: " + name + " could not be deleted: " + Reason(error) + "  in line " + e.N());
        return "";
    }
    return name;
}

std::string RenameFile(TInter1& e, int p, TreeNode n)
{
    const std::string from = Arg(e, p, n);
    std::string to = Arg(e, p, n);
    if (!MayReachOutside(e, "RenameFile"))
        return "";
    std::string failure;
    if (!RenameWithoutReplace(platform::UserPath(from), platform::UserPath(to), failure)) {
        e.FailLine(" Error RenameFile: " + from + " could not be renamed to " + to + ": " + failure + "  in line " +
                 e.N());
        return "";
    }
    return to;
}

std::string ForceDirectories(TInter1& e, int p, TreeNode n)
{
    std::string folder = Arg(e, p, n);
    if (!MayReachOutside(e, "ForceDirectories"))
        return folder;
    const std::string path = platform::UserPath(folder);
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path)) {
        const std::string why = ec ? ec.message() : Reason(ENOTDIR);
        e.FailLine(" Error ForceDirectories: " + folder + " could not be created: " + why + "  in line " + e.N());
    }
    return folder;
}

std::string CopyFile(TInter1& e, int p, TreeNode n)
{
    std::string folder = Arg(e, p, n);
    const std::string file = Arg(e, p, n);
    if (!MayReachOutside(e, "CopyFile"))
        return "";
    std::string failure;
    if (CopyFileToFolder(folder, file, &failure) == 0) {
        e.FailLine(" Error CopyFile: " + file + " could not be copied to " + folder + ": " + failure + "  in line " +
                 e.N());
        return "";
    }
    return folder;
}

std::string ChangeDir(TInter1& e, int p, TreeNode n)
{
    std::string folder = Arg(e, p, n);
    if (!MayReachOutside(e, "ChangeDir"))
        return folder;
    const std::string path = platform::UserPath(folder);
    if (path.empty() || ::chdir(path.c_str()) != 0) {
        const int error = path.empty() ? ENOENT : errno;
        e.FailLine(" Error ChangeDir: " + folder + " could not be entered: " + Reason(error) + "  in line " + e.N());
    }
    return folder;
}

std::string GetAppExeDir(TInter1&, int, TreeNode)
{
    return platform::ProgramFolder();
}

// A shell line the script runs as its line's timed work.
struct ShellRun {
    int pid = -1;
    platform::ShellLineResult result;
    bool reaped = false;
    // Whether it has ended (and is reaped); `wait` waits for that.
    bool Ended(bool wait)
    {
        if (!reaped)
            reaped = platform::ShellLineEnded(pid, result, wait);
        return reaped;
    }
};
// Every exit code but 0 says the shell line did not do its work.
std::string ShellFailure(const platform::ShellLineResult& r)
{
    if (r.failure.empty() && r.started && r.exitCode != 0 && r.signal == 0)
        return "the command ended with exit code " + std::to_string(r.exitCode);
    return r.failure;
}
// How long a shell line the program's end ends has to end on SIGTERM.
constexpr int kShellEndGraceMs = 1000;

std::string System(TInter1& e, int p, TreeNode n)
{
    std::string line = Arg(e, p, n);
    if (!MayReachOutside(e, "system"))
        return line;
    // Running the shell line is this built-in's whole job; the program
    // joins nothing to the script's text. Its end is the line's timed work;
    // nothing waits for it on the main thread.
    const std::string failed = " Error system: \"" + line + "\": ";
    const std::string where = "  in line " + e.N();
    if (!LineWork::Possible()) {
        const bool ending = core::SessionEnding() || (CurrentWaitTimers() != nullptr && CurrentWaitTimers()->Closed());
        e.FailLine(failed + (ending ? std::string(kLineBrokenOff) : "no line waits for it as its timed work here") +
                   "; nothing was run" + where);
        return line;
    }
    auto run = std::make_shared<ShellRun>();
    run->pid = platform::StartShellLine(line, run->result, true);
    if (run->pid > 0 &&
        WatchProcessAsLineWork(
            run->pid, -1, [run] { return !run->Ended(false); },
            [run] {
                if (!run->Ended(false))
                    platform::EndShellLine(run->pid, kShellEndGraceMs);
                run->reaped = true;
            },
            [run, failed, where] {
                run->Ended(true);
                const std::string failure = ShellFailure(run->result);
                return failure.empty() ? std::string() : failed + failure + where;
            }))
        return line;
    if (run->pid > 0) {
        // Its end cannot be watched: it is ended now rather than waited for.
        platform::EndShellLine(run->pid, kShellEndGraceMs);
        run->result.failure = "its end cannot be watched here; it was ended";
    }
    if (const std::string failure = ShellFailure(run->result); !failure.empty())
        e.FailLine(failed + failure + where);
    return line;
}

// ---- input boxes ----------------------------------------------------------------------------------

std::string Input(const std::string& caption, const std::string& prompt, const std::string& fallback)
{
    const platform::InputAnswer a = platform::CurrentNotifier().Input(caption, prompt, fallback);
    return a.ok ? a.value : fallback;
}

std::string InputBox0(TInter1&, int, TreeNode)
{
    return Input("InputBox", "", "");
}

std::string InputBox1(TInter1& e, int p, TreeNode n)
{
    const std::string caption = Arg(e, p, n);
    return Input(caption, "", "");
}

std::string InputBox2(TInter1& e, int p, TreeNode n)
{
    const std::string caption = Arg(e, p, n);
    const std::string prompt = Arg(e, p, n);
    return Input(caption, prompt, "");
}

std::string InputBox3(TInter1& e, int p, TreeNode n)
{
    const std::string caption = Arg(e, p, n);
    const std::string prompt = Arg(e, p, n);
    const std::string fallback = Arg(e, p, n);
    return Input(caption, prompt, fallback);
}

constexpr std::array<Builtin, 29> kMessageAndFile{{
    {"Eval", "", "(f1)", Eval, BuiltinKind::Changes, {{TextDomain("the line")}}},
    {"LoadComFile", "", "(f1)", LoadComFile, kBuiltinWaits, {{NameDomain("the command file")}}},
    {"ShowMessage", "", "(f1)", ShowMessage, kBuiltinWaits, {{TextDomain("the text")}}},
    {"ShowMessage2", "", "(f2)", ShowMessage2, kBuiltinWaits, {{TextDomain("the first text"), TextDomain("the second text")}}},
    {"ShowMessage3", "", "(f3)", ShowMessage3, kBuiltinWaits, {{TextDomain("the first text"), TextDomain("the second text"), TextDomain("the third text")}}},
    {"ShowMessageAll", "", "(fx)", ShowMessageAll, kBuiltinWaits, {{TextDomain("each text")}}},
    {"AddMessage", "", "(f1)", AddMessage, BuiltinKind::Changes, {{TextDomain("the text")}}},
    {"AddMessage2", "", "(f2)", AddMessage2, BuiltinKind::Changes, {{TextDomain("the first text"), TextDomain("the second text")}}},
    {"AddMessage3", "", "(f3)", AddMessage3, BuiltinKind::Changes, {{TextDomain("the first text"), TextDomain("the second text"), TextDomain("the third text")}}},
    {"AddMessageAll", "", "(fx)", AddMessageAll, BuiltinKind::Changes, {{TextDomain("each text")}}},
    {"MessagesSaveToFile", "", "(f1)", MessagesSaveToFile, BuiltinKind::Changes, {{NameDomain("the file")}}},
    {"MessagesClear", "", "(f)", MessagesClear},
    {"ShowMessages", "", "(f)", ShowMessages, kBuiltinWaits},
    {"ShowErrors", "", "(f)", ShowErrors, kBuiltinWaits},
    {"ErrorsClear", "", "(f)", ErrorsClear},
    {"ShowCommandFile", "", "(f)", ShowCommandFile, kBuiltinWaits},
    {"ErrorsSaveToFile", "", "(f1)", ErrorsSaveToFile, BuiltinKind::Changes, {{NameDomain("the file")}}},
    {"AddError", "", "(f1)", AddError, BuiltinKind::Changes, {{TextDomain("the text")}}},
    {"DeleteFile", "", "(f1)", DeleteFile, BuiltinKind::Changes, {{NameDomain("the file")}}},
    {"RenameFile", "", "(f2)", RenameFile, BuiltinKind::Changes, {{NameDomain("the file"), NameDomain("the new name")}}},
    {"ForceDirectories", "", "(f1)", ForceDirectories, BuiltinKind::Changes, {{NameDomain("the folder")}}},
    {"CopyFile", "", "(f2)", CopyFile, BuiltinKind::Changes, {{NameDomain("the folder"), NameDomain("the file")}}},
    {"ChangeDir", "", "(f1)", ChangeDir, BuiltinKind::Changes, {{NameDomain("the folder")}}},
    {"GetAppExeDir", "", "(f0)", GetAppExeDir, kBuiltinOnlyReads},
    {"system", "", "(f1)", System, kBuiltinTakesTime, {{NameDomain("the command line")}}},
    {"InputBox0", "", "(f0)", InputBox0, kBuiltinWaits},
    {"InputBox1", "", "(f1)", InputBox1, kBuiltinWaits, {{TextDomain("the caption")}}},
    {"InputBox2", "", "(f2)", InputBox2, kBuiltinWaits, {{TextDomain("the caption"), TextDomain("the prompt")}}},
    {"InputBox3", "", "(f3)", InputBox3, kBuiltinWaits, {{TextDomain("the caption"), TextDomain("the prompt"), TextDomain("the default")}}},
}};

} // namespace

std::span<const Builtin> MessageAndFileBuiltins()
{
    return kMessageAndFile;
}

std::string ListSavePath(const std::string& fileName, const char* folder)
{
    if (fileName.find('/') != std::string::npos || fileName.find('\\') != std::string::npos)
        return platform::UserPath(fileName);
    return platform::ProgramFile(folder) + fileName;
}

bool RenameWithoutReplace(const std::string& from, const std::string& to, std::string& failure)
{
    if (from.empty() || to.empty()) {
        failure = Reason(ENOENT);
        return false;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    const int error = errno;
    if (error != EXDEV && error != EINVAL && error != ENOSYS) {
        failure = Reason(error);
        return false;
    }
    struct stat st{};
    if (::lstat(from.c_str(), &st) != 0) {
        failure = Reason(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        failure = "only a file can be moved to another file system";
        return false;
    }
    if (error != EXDEV) {
        // The file system has no no-replace rename: a hard link takes the
        // new name only when it is free.
        if (::link(from.c_str(), to.c_str()) != 0) {
            failure = Reason(errno);
            return false;
        }
        ::unlink(from.c_str());
        return true;
    }
    // Another file system: copy beside the target, link the copy into place
    // (refused when the name is taken), then drop the old name.
    const std::string temp = to + ".rename~";
    std::error_code ec;
    if (!platform::CopyRegularFile(from, temp, false)) {
        failure = Reason(errno);
        return false;
    }
    ::chmod(temp.c_str(), st.st_mode & 07777);
    if (::link(temp.c_str(), to.c_str()) != 0) {
        failure = Reason(errno);
        ::unlink(temp.c_str());
        return false;
    }
    ::unlink(temp.c_str());
    if (::unlink(from.c_str()) != 0) {
        failure = "copied to the new name, but the old name stays: " + Reason(errno);
        return false;
    }
    return true;
}

} // namespace script
