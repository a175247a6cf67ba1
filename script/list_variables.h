#pragma once
// List variables: named, ordered lists of text lines a script declares with
// "List name count" and works on by method calls ("L Push x", "L GetValue
// key", "L SaveToFile data.txt"). TListList is the store with its result
// codes; ListVariables is the engine's List branch of the evaluator.
//
// Names are compared byte for byte, the first List of a name wins (a second
// declaration of that name adds an unreachable List). Keys of "key=value"
// lines are compared without regard to case. List files are the lines as
// Latin-1 bytes, CR LF after every line; reading splits at CR LF, CR or LF
// and stops at a NUL. A bare file name lies in the program folder's
// command/lists/ (never created here); a name with '/' or '\' is used as
// given. Saving writes a temporary file in the same folder and renames it,
// so a failed write leaves the old file whole.
//
// GUI thread only.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/command_table.h"
#include "script/script_stores.h"

namespace script {

class TListList {
public:
    using Lines = std::vector<std::string>;

    static constexpr int kDone = 0;
    static constexpr int kNoList = -1;
    static constexpr int kOutside = -2;  // index outside the List, or no such file
    static constexpr int kTooLong = -3;  // the List would hold more than kMostLines lines
    // The most lines a List holds: some hundreds of megabytes of short
    // lines, far more than a night's work lists, and what the program can
    // hold beside its images. A size beyond it fails its line.
    static constexpr int kMostLines = kMostListLines;

    int ClearAll();
    int AddList(const std::string& name);
    // The first List of that name; nullptr when none.
    Lines* FindList(const std::string& name);
    const Lines* FindList(const std::string& name) const;
    int ClearList(const std::string& name);
    // The number of lines; 0 when there is no List.
    int Count(const std::string& name) const;
    // Line `index`; "" when there is no List or no such line.
    std::string GetString(const std::string& name, int index) const;
    int SetString(const std::string& name, int index, const std::string& text);
    int DeleteString(const std::string& name, int index);
    int Push(const std::string& name, const std::string& text);
    int Put(const std::string& name, const std::string& text);
    // kOutside for an index below 0 or beyond the end.
    int Insert(const std::string& name, int index, const std::string& text);
    // The removed last line; "" when the List is empty or missing.
    std::string Pop(const std::string& name);
    // Appends `n` lines "0"; kTooLong (nothing added) when the List would
    // then hold more than kMostLines.
    int FillList(const std::string& name, int n);
    std::string GetValue(const std::string& name, const std::string& key) const;
    int SetValue(const std::string& name, const std::string& key, const std::string& value);
    // `path` as ListFilePath gives it. kNoList also when the file could not
    // be written; `failure` then says why (and "" when the List is missing).
    int SaveToFile(const std::string& name, const std::string& path, std::string* failure = nullptr) const;
    // kOutside when the file does not exist (the List stays); `failure`
    // says why a file that exists could not be read (kOutside then too).
    // The whole file is read: a file holding a control byte gives all its
    // lines too (kDone), and `failure` names the byte, its line and its
    // position, so a later SaveToFile drops nothing.
    int LoadFromFile(const std::string& name, const std::string& path, std::string* failure = nullptr);
    int Assign(const std::string& destination, const std::string& source);
    // Every line followed by CR LF; "" when there is no List.
    std::string Text(const std::string& name) const;
    // Ascending by the platform's collation, without regard to case.
    int Sort(const std::string& name);

    size_t ListCount() const { return lists_.size(); }

private:
    std::vector<std::pair<std::string, Lines>> lists_;
};

// The lines of a List file's bytes: split at CR LF, CR or LF; a last line
// without a line end counts; every other byte (NUL too) stays in its line.
std::vector<std::string> SplitListFileText(std::string_view bytes);
// "" when no line holds a control byte (tab aside); else "holds a control
// byte (0x00) in line 3 at position 2" for the first one.
std::string ListControlByte(const std::vector<std::string>& lines);
// The bytes of a List file: every line followed by CR LF.
std::string ListFileText(const std::vector<std::string>& lines);
// Where a List file lies: a name with '/' or '\' as given (in Linux form),
// else the program folder's command/lists/ + name.
std::string ListFilePath(const std::string& fileName);

// The engine's List store: declarations and method calls.
class ListVariables final : public ListStore {
public:
    void Clear() override;
    bool Has(const std::string& name) const override;
    void Declare(TInter1& engine, const std::string& name, int size) override;
    std::string Evaluate(TInter1& engine, int position, TreeNode node) override;

    TListList& Store() { return store_; }

private:
    TListList store_;
};

} // namespace script
