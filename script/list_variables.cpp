/*
 * Keeps a script's named Lists of text lines and runs the method calls made on them.
 * ListVariables::Evaluate takes the List name off the line, reads the method name, finds its row
 * in kMethods and runs that function. The function reads its arguments through Call first and goes
 * to the TListList store afterwards, because evaluating an argument can change the store. The
 * store finds Lists by name and answers with result codes and reason texts, some of which the
 * method functions turn into failed script lines. File content passes through SplitListFileText
 * and ListFileText, so a loaded line is held without its line end.
 */
#include "script/list_variables.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/number_format.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/text_collation.h"
#include "script/inter1.h"
#include "script/outside_world.h"

namespace script {

namespace {

// The key of a "key=value" line: the text before its first '='; a line
// without '=' has no key.
bool HasKey(const std::string& line, const std::string& key)
{
    // The first '=' ends the key, so "a=b=c" has the key "a" and the value "b=c", and "=x" has an
    // empty key. A key that itself holds '=' matches no line.
    const size_t eq = line.find('=');
    return eq != std::string::npos && core::SameTextAscii(std::string_view(line).substr(0, eq), key);
}

// errno can still be 0 after a failed read or write; EIO stands in then, so the text names an
// error rather than success.
std::string Reason(int error)
{
    return std::strerror(error != 0 ? error : EIO);
}

} // namespace

// ---- the store ----------------------------------------------------------------

int TListList::ClearAll()
{
    // Drops the Lists themselves, not just their lines, so pointers from FindList are dead
    // afterwards.
    lists_.clear();
    return kDone;
}

int TListList::AddList(const std::string& name)
{
    // Growing the vector can move the stored Lists, so a pointer from FindList must not be kept
    // across this call.
    lists_.emplace_back(name, Lines{});
    return kDone;
}

TListList::Lines* TListList::FindList(const std::string& name)
{
    // Searching in order of declaration is what makes the first of two equal names win.
    for (auto& [n, lines] : lists_)
        if (n == name)
            return &lines;
    return nullptr;
}

const TListList::Lines* TListList::FindList(const std::string& name) const
{
    for (const auto& [n, lines] : lists_)
        if (n == name)
            return &lines;
    return nullptr;
}

int TListList::ClearList(const std::string& name)
{
    Lines* l = FindList(name);
    if (!l)
        return kNoList;
    // Only the lines go; the name stays declared.
    l->clear();
    return kDone;
}

int TListList::Count(const std::string& name) const
{
    const Lines* l = FindList(name);
    return l ? static_cast<int>(l->size()) : 0;
}

std::string TListList::GetString(const std::string& name, int index) const
{
    const Lines* l = FindList(name);
    if (!l || index < 0 || index >= static_cast<int>(l->size()))
        return "";
    return (*l)[static_cast<size_t>(index)];
}

int TListList::SetString(const std::string& name, int index, const std::string& text)
{
    Lines* l = FindList(name);
    if (!l)
        return kNoList;
    // Only an existing line can be replaced: an index equal to the size is outside here, unlike in
    // Insert.
    if (index < 0 || index >= static_cast<int>(l->size()))
        return kOutside;
    (*l)[static_cast<size_t>(index)] = text;
    return kDone;
}

int TListList::DeleteString(const std::string& name, int index)
{
    Lines* l = FindList(name);
    if (!l)
        return kNoList;
    if (index < 0 || index >= static_cast<int>(l->size()))
        return kOutside;
    l->erase(l->begin() + index);
    return kDone;
}

int TListList::Push(const std::string& name, const std::string& text)
{
    Lines* l = FindList(name);
    if (!l)
        return kNoList;
    l->push_back(text);
    return kDone;
}

int TListList::Put(const std::string& name, const std::string& text)
{
    // Place 0 is within Insert's range even for an empty List, so Put works there as well.
    return Insert(name, 0, text);
}

int TListList::Insert(const std::string& name, int index, const std::string& text)
{
    Lines* l = FindList(name);
    if (!l)
        return kNoList;
    // An index equal to the size is allowed and appends: with 3 lines, 0 to 3 are valid and 4
    // gives kOutside.
    if (index < 0 || index > static_cast<int>(l->size()))
        return kOutside;
    l->insert(l->begin() + index, text);
    return kDone;
}

std::string TListList::Pop(const std::string& name)
{
    Lines* l = FindList(name);
    if (!l || l->empty())
        return "";
    // The text has to be moved out before pop_back destroys the line.
    std::string last = std::move(l->back());
    l->pop_back();
    return last;
}

int TListList::FillList(const std::string& name, int n)
{
    Lines* l = FindList(name);
    if (!l)
        return kNoList;
    // Added as long long, because an int sum could overflow for a large n and slip under the
    // limit. A sum equal to kMostLines still fits.
    if (n > 0 && static_cast<long long>(n) + static_cast<long long>(l->size()) > kMostLines)
        return kTooLong;
    // Zero or a negative n adds nothing and still counts as done; without this test the cast to
    // size_t would make a negative n huge.
    if (n > 0)
        l->insert(l->end(), static_cast<size_t>(n), "0");
    return kDone;
}

std::string TListList::GetValue(const std::string& name, const std::string& key) const
{
    const Lines* l = FindList(name);
    if (!l)
        return "";
    // The first line with the key answers. A line "key=" gives "", just like a missing key or
    // List, so the caller cannot tell these apart.
    for (const std::string& line : *l)
        if (HasKey(line, key))
            return line.substr(line.find('=') + 1);
    return "";
}

int TListList::SetValue(const std::string& name, const std::string& key, const std::string& value)
{
    Lines* l = FindList(name);
    if (!l)
        return kNoList;
    // One search serves all three cases: remove, replace in place, append. Replacing writes the
    // caller's spelling of the key, so key "name" with value "2" turns "Name=1" into "name=2" at
    // the same place.
    auto it = std::find_if(l->begin(), l->end(), [&](const std::string& line) { return HasKey(line, key); });
    // An empty value removes the key's line. Just the first match goes, so a later line with the
    // same key becomes the one GetValue finds.
    if (value.empty()) {
        if (it != l->end())
            l->erase(it);
    } else if (it != l->end()) {
        *it = key + "=" + value;
    } else {
        l->push_back(key + "=" + value);
    }
    return kDone;
}

int TListList::SaveToFile(const std::string& name, const std::string& path, std::string* failure) const
{
    const Lines* l = FindList(name);
    if (!l) {
        if (failure)
            failure->clear();
        return kNoList;
    }
    // An errno left over from earlier work would be reported as the cause of this failure; once
    // cleared, Reason falls back to EIO when the write sets none.
    errno = 0;
    if (!core::SaveBytesAtomically(path, ListFileText(*l))) {
        if (failure) {
            // The folder is the usual reason: it belongs to the installed
            // program and is never made here.
            std::error_code ec;
            const std::string folder = std::filesystem::path(path).parent_path().string();
            // A path without a folder part gives an empty folder and goes on to the errno text.
            // Passing ec keeps is_directory from throwing.
            if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
                *failure = "the folder " + folder + " does not exist";
            else
                *failure = Reason(errno);
        }
        return kNoList;
    }
    return kDone;
}

int TListList::LoadFromFile(const std::string& name, const std::string& path, std::string* failure)
{
    // Emptied first, so that a caller can take text found in it afterwards as a problem with this
    // load.
    if (failure)
        failure->clear();
    Lines* l = FindList(name);
    if (!l)
        return kNoList;
    std::error_code ec;
    // A folder or a missing file ends here with kOutside and an empty failure, which tells it
    // apart from a file that exists but could not be read.
    if (!std::filesystem::is_regular_file(path, ec))
        return kOutside;
    // The bytes go into a local buffer, so a failed read leaves the List's old lines in place.
    std::string bytes;
    errno = 0;
    if (!core::LoadBytes(path, bytes)) {
        if (failure)
            *failure = Reason(errno);
        return kOutside;
    }
    *l = SplitListFileText(bytes);
    // The List is already replaced at this point, so the return code alone does not show a control
    // byte; failure has to be looked at too.
    if (failure)
        *failure = ListControlByte(*l);
    return kDone;
}

int TListList::Assign(const std::string& destination, const std::string& source)
{
    Lines* d = FindList(destination);
    const Lines* s = FindList(source);
    // Both Lists must exist before anything is copied, so a wrong source name leaves the
    // destination as it was.
    if (!d || !s)
        return kNoList;
    if (d != s)
        *d = *s;
    return kDone;
}

std::string TListList::Text(const std::string& name) const
{
    const Lines* l = FindList(name);
    return l ? ListFileText(*l) : std::string();
}

int TListList::Sort(const std::string& name)
{
    Lines* l = FindList(name);
    if (!l)
        return kNoList;
    // Asking for a result below 0 gives std::sort the strict order it requires; "<= 0" would break
    // it for equal lines. The sort is not stable, so lines that compare equal may change places.
    const platform::TextCollation& collation = platform::CurrentTextCollation();
    std::sort(l->begin(), l->end(),
              [&](const std::string& a, const std::string& b) { return collation.CompareText(a, b) < 0; });
    return kDone;
}

// For "a\r\nb" the loop adds "a" at i = 1, steps over both line end bytes to i = 3, and "b" is
// added after the loop. "\n\n" gives two empty lines.
std::vector<std::string> SplitListFileText(std::string_view bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(bytes.substr(start, i - start));
            // Looking one byte ahead makes CR LF a single line end; the size check keeps a CR in
            // the last place from reading past the end.
            i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // When the bytes end in a line end, start equals the size and no extra empty line appears.
    // That way splitting gives back exactly the lines ListFileText wrote, as long as none of them
    // holds a CR or LF itself.
    if (start < bytes.size())
        lines.emplace_back(bytes.substr(start));
    return lines;
}

std::string ListControlByte(const std::vector<std::string>& lines)
{
    // The message counts lines from 1, hence i + 1.
    for (size_t i = 0; i < lines.size(); ++i)
        if (std::string text = core::ControlByteText(lines[i], i + 1); !text.empty())
            return text;
    return "";
}

std::string ListFileText(const std::vector<std::string>& lines)
{
    // An empty List gives "", a List of one empty line gives "\r\n", so the two stay distinct in a
    // file.
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string ListFilePath(const std::string& fileName)
{
    // Either separator marks a path of the script's own: "data.txt" goes to the List folder,
    // "./data.txt" to UserPath.
    if (fileName.find('/') != std::string::npos || fileName.find('\\') != std::string::npos)
        return platform::UserPath(fileName);
    return platform::ProgramFile("command\\lists\\") + fileName;
}

// ---- the engine's List branch ------------------------------------------------------

namespace {

using Lines = TListList::Lines;

std::string Arg(TInter1& e, int p, TreeNode n)
{
    return e.Evaluate(p, n);
}

// A place outside the List fails its line and changes nothing; the file
// goes on.
std::string IndexError(TInter1& e, int index)
{
    // The "" returned below lets a method hand this call straight back as its result.
    e.FailLine(" Error List index out of bounds (" + std::to_string(index) + "), nothing was changed  in line " + e.N());
    return "";
}

// One method call on the List `name`; the method name is already read.
struct Call {
    TInter1& e;
    TListList& store;
    // Refers to the caller's string, which has to outlive the Call; Evaluate keeps its own copy of
    // the name for that.
    const std::string& name;
    int p;
    TreeNode n;

    // The qualified name is needed, as a plain Arg would mean this member. p stays the same for
    // each argument, so the order of the calls decides which argument is read.
    std::string Arg() { return script::Arg(e, p, n); }
    // nullptr when an argument has emptied the store (InitAll_Program).
    Lines* List() { return store.FindList(name); }
};

using Method = std::string (*)(Call& c);

std::string GetString(Call& c)
{
    // Text that is no number becomes -1. Like other negative indexes it gives "" without failing
    // the line, while an index past the end fails it.
    const int index = core::TextToIntDef(c.Arg(), -1);
    if (index < 0)
        return "";
    // Looked up only after the argument is read: evaluating it can change the store and leave an
    // earlier pointer dangling.
    const Lines* l = c.List();
    if (!l)
        return "";
    if (index >= static_cast<int>(l->size()))
        return IndexError(c.e, index);
    return (*l)[static_cast<size_t>(index)];
}

std::string SetString(Call& c)
{
    // Each argument is read in a statement of its own. C++ leaves the order of evaluation within
    // one call's arguments open, so reading both inside the store call could mix up index and
    // text. Insert and SetValue keep to this too.
    const int index = core::TextToIntDef(c.Arg(), -1);
    std::string text = c.Arg();
    // A negative index skips the store, yet the text has been read by then and is still the
    // result.
    if (index >= 0)
        c.store.SetString(c.name, index, text);
    return text;
}

std::string Push(Call& c)
{
    std::string text = c.Arg();
    c.store.Push(c.name, text);
    return text;
}

std::string Pop(Call& c)
{
    return c.store.Pop(c.name);
}

std::string Put(Call& c)
{
    std::string text = c.Arg();
    c.store.Put(c.name, text);
    return text;
}

std::string Insert(Call& c)
{
    // Text that is no number counts as 0 here, so the line goes in front.
    const int index = core::TextToIntDef(c.Arg(), 0);
    std::string text = c.Arg();
    // Only kOutside fails the line; with no such List the text is still the result.
    if (c.store.Insert(c.name, index, text) == TListList::kOutside)
        return IndexError(c.e, index);
    return text;
}

std::string SetValue(Call& c)
{
    const std::string key = c.Arg();
    std::string value = c.Arg();
    c.store.SetValue(c.name, key, value);
    return value;
}

std::string GetValue(Call& c)
{
    return c.store.GetValue(c.name, c.Arg());
}

std::string FillList(Call& c)
{
    std::string n = c.Arg();
    if (c.store.FillList(c.name, core::TextToIntDef(n, 0)) == TListList::kTooLong) {
        // 0LL makes the sum long long, because the refused total may not fit an int. Nothing was
        // added, so Count still gives the old size.
        c.e.FailLine("List " + c.name + " FillList, line " + c.e.N() + ": " + n + " lines more would make " +
                     std::to_string(c.store.Count(c.name) + 0LL + core::TextToIntDef(n, 0)) +
                     ", more than a List holds (" + std::to_string(TListList::kMostLines) + "), nothing was changed");
        return "";
    }
    return n;
}

std::string Count(Call& c)
{
    return std::to_string(c.store.Count(c.name));
}

std::string DeleteString(Call& c)
{
    std::string indexText = c.Arg();
    // Text that is no number counts as 0 and so means the first line; a negative index is refused
    // before the store is asked.
    const int index = core::TextToIntDef(indexText, 0);
    if (index < 0)
        return IndexError(c.e, index);
    c.store.DeleteString(c.name, index);
    return indexText;
}

std::string Clear(Call& c)
{
    c.store.ClearList(c.name);
    return c.name;
}

std::string SaveToFile(Call& c)
{
    std::string file = c.Arg();
    const std::string path = ListFilePath(file);
    // Asked before the permission, so a missing List fails no line even in a run that may not
    // write.
    if (!c.List())
        return file;
    if (!OutsideWorldAllowed()) {
        c.e.FailLine(" Error, List " + c.name + " SaveToFile: not available in this run  in line " + c.e.N());
        return file;
    }
    std::string failure;
    // The store gives kNoList for a failed write as well; the List was found above, so here the
    // code means the write.
    if (c.store.SaveToFile(c.name, path, &failure) != TListList::kDone)
        c.e.FailLine(" Error, List " + c.name + " could not be written to " + path + ": " + failure + "  in line " +
                     c.e.N());
    return file;
}

std::string LoadFromFile(Call& c)
{
    std::string file = c.Arg();
    const std::string path = ListFilePath(file);
    std::string failure;
    const int code = c.store.LoadFromFile(c.name, path, &failure);
    // A file read only in part, or not at all: the line fails, the run
    // goes on with the next line.
    if (!failure.empty()) {
        // With kDone the List does hold the file's lines and failure describes a control byte, so
        // the message leaves out "could not be read".
        c.e.FailLine(" Error, List file " + path + (code == TListList::kDone ? " " : " could not be read: ") + failure +
                     "  in line " + c.e.N());
        return file;
    }
    // No list loaded (no such file, no such List): the line did not do
    // what it asked for.
    if (code != TListList::kDone)
        c.e.FailLine(" Error, List " + c.name + " LoadFromFile: " + path +
                     (code == TListList::kNoList ? " was not read, there is no such List"
                                                 : " is no file that can be read, the List stays as it was") +
                     "  in line " + c.e.N());
    // A plain load gives ""; getting the file name back tells the script that something went
    // wrong.
    return code == TListList::kDone ? std::string() : file;
}

std::string ShowStrings(Call& c)
{
    // The script asked for this box: shown whether or not boxes are quiet.
    std::string text = c.store.Text(c.name);
    // The last CR LF is cut so that the box does not end in a blank line. An empty List gives ""
    // and has nothing to cut.
    if (text.size() >= 2)
        text.erase(text.size() - 2);
    platform::CurrentNotifier().Message(text, "", platform::DialogKind::Information);
    return c.name;
}

std::string Assign(Call& c)
{
    // A List name as the argument gives its name, not a method call; the
    // mode holds to the end of the line.
    c.e.DeclMode = "Assign";
    const std::string source = c.Arg();
    // The store's code is not used: an unknown source name changes nothing and fails no line, and
    // the result is the destination's name either way.
    c.store.Assign(c.name, source);
    return c.name;
}

std::string AssignMessages(Call& c)
{
    if (Lines* l = c.List())
        *l = c.e.Messages.Lines();
    return c.name;
}

std::string AssignBackToMessages(Call& c)
{
    // With no List, Messages keeps its lines instead of being emptied; AssignBackToErrors and
    // AssignBackToProgram follow the same rule.
    if (const Lines* l = c.List())
        c.e.Messages = core::StringList(*l);
    return c.name;
}

std::string AssignErrors(Call& c)
{
    if (Lines* l = c.List())
        *l = c.e.Errors.Lines();
    return c.name;
}

std::string AssignBackToErrors(Call& c)
{
    if (const Lines* l = c.List())
        c.e.Errors = core::StringList(*l);
    return c.name;
}

std::string AssignProgram(Call& c)
{
    // The List gets a copy, so editing it does not touch the running program until
    // AssignBackToProgram puts the lines back.
    if (Lines* l = c.List())
        *l = c.e.ProgramLines.Lines();
    return c.name;
}

std::string AssignBackToProgram(Call& c)
{
    // LineIndex stays: the run goes on with the next index in the new lines
    // (or ends, when there are fewer).
    if (const Lines* l = c.List())
        c.e.ProgramLines = core::StringList(*l);
    return c.name;
}

std::string Text(Call& c)
{
    return c.store.Text(c.name);
}

std::string Sort(Call& c)
{
    c.store.Sort(c.name);
    return c.name;
}

// An index into a List and a count of lines are read as whole numbers; a
// text that is none counts as the method's default, as scripts have always
// used them.
constexpr ArgumentDomain kIndex = ValueDomain("the index");
constexpr ArgumentDomain kLine = TextDomain("the line");

// Ties the description of a method's arguments to the function that carries it out, so that the
// published table and the dispatch cannot drift apart.
struct MethodRow {
    StepEntry step;
    Method method;
};

// Names are compared exactly, case included. The number is the count of arguments and equals the
// Arg calls the function makes; keep the two in step when a method changes. A new method needs its
// function and a row here, and ListMethodTable then lists it as well.
constexpr MethodRow kMethods[] = {
    {{"GetString", 1, {{kIndex}}}, GetString},
    {{"SetString", 2, {{kIndex, kLine}}}, SetString},
    {{"Push", 1, {{kLine}}}, Push},
    {{"Pop", 0}, Pop},
    {{"Put", 1, {{kLine}}}, Put},
    {{"Insert", 2, {{kIndex, kLine}}}, Insert},
    {{"SetValue", 2, {{TextDomain("the name"), TextDomain("the value")}}}, SetValue},
    {{"GetValue", 1, {{TextDomain("the name")}}}, GetValue},
    {{"FillList", 1, {{ListSizeDomain("the number of lines")}}}, FillList},
    {{"Count", 0}, Count},
    {{"DeleteString", 1, {{kIndex}}}, DeleteString},
    {{"Clear", 0}, Clear},
    {{"SaveToFile", 1, {{NameDomain("the file")}}}, SaveToFile},
    {{"LoadFromFile", 1, {{NameDomain("the file")}}}, LoadFromFile},
    {{"ShowStrings", 0}, ShowStrings},
    {{"Assign", 1, {{NameDomain("the List")}}}, Assign},
    {{"AssignMessages", 0}, AssignMessages},
    {{"AssignBackToMessages", 0}, AssignBackToMessages},
    {{"AssignErrors", 0}, AssignErrors},
    {{"AssignBackToErrors", 0}, AssignBackToErrors},
    {{"AssignProgram", 0}, AssignProgram},
    {{"AssignBackToProgram", 0}, AssignBackToProgram},
    {{"Text", 0}, Text},
    {{"Sort", 0}, Sort},
};

} // namespace

std::span<const StepEntry> ListMethodTable()
{
    // Each StepEntry sits inside a MethodRow, so the rows are no plain array of StepEntry; the
    // first call copies them into one. It is static because the returned span only points at it.
    static const std::vector<StepEntry> rows = [] {
        std::vector<StepEntry> r;
        for (const MethodRow& row : kMethods)
            r.push_back(row.step);
        return r;
    }();
    return rows;
}

void ListVariables::Clear()
{
    store_.ClearAll();
}

bool ListVariables::Has(const std::string& name) const
{
    return store_.FindList(name) != nullptr;
}

void ListVariables::Declare(TInter1&, const std::string& name, int size)
{
    // The List has to exist before FillList can find it by name. A new name with size 3 starts as
    // three lines "0"; a size of zero or less, or one above kMostLines, leaves it empty.
    store_.AddList(name);
    store_.FillList(name, size);
}

std::string ListVariables::Evaluate(TInter1& e, int position, TreeNode node)
{
    // A copy, since the token it comes from is erased next and Call refers to the name while the
    // method runs.
    const std::string name = e.Tokens[static_cast<size_t>(position)];
    // With the name gone, the method name moves up to the same position, where the Evaluate call
    // below reads it.
    e.Tokens.erase(e.Tokens.begin() + position);
    e.Tree().SetText(node, "(List)" + name);
    // A name declared twice is reported and lowers the result code, but there is no return: the
    // method name is still read and run.
    if (e.DeclMode == "List") {
        e.Report(" Error , List already declared " + name + "  in line " + e.N());
        e.ResultCode -= 16;
    }
    const std::string method = e.Evaluate(position, node);
    for (const MethodRow& row : kMethods) {
        if (method != row.step.name)
            continue;
        Call call{e, store_, name, position, node};
        std::string result;
        {
            // The inner block ends this object's life right after the method, before the result is
            // shown.
            const TInter1::CheckedArguments checked(e, "List " + name + " " + method, row.step, node);
            result = row.method(call);
        }
        e.ShowResult(node, result);
        return result;
    }
    // No row matched, so the List's name becomes the result; no arguments have been read for the
    // unknown method.
    e.Report(" Error, List " + name + " has no method \"" + method + "\"  in line " + e.N());
    e.ShowResult(node, name);
    return name;
}

} // namespace script
