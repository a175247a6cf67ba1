#include "camera/filters.h"

#include "core/messages.h"
#include "core/settings.h"
#include "platform/paths.h"

TFilters* Filters1 = nullptr;

namespace {

using core::StringList;

// Names when a file cannot be read.
const StringList kCFWLoad({"Red", "Green", "Blue", "Clear", "User", "User", "User", "User", "User"});
const StringList kCFWLLoad({"Red", "Green", "Blue", "Clear", "User", "User", "User", "User", "User"});
const StringList kCFW10Load({"Red", "Green", "Blue", "Clear", "Pos5", "Pos6", "Pos7", "Pos8", "Pos9",
                             "Pos10"});
const StringList kCFW402Load({"Pos1", "Pos2", "Pos3", "Pos4"});
const StringList kManualLoad({"Red", "Green", "Blue", "Clear", "Opaque", "User", "No", "User", "User"});
const StringList kIntern({"Clear", "Opaque", "Red", "Green", "Blue"});

// Names after "Default" in an editor.
const StringList kCFWDefault({"Red", "Green", "Blue", "Clear", "User", "User2", "User", "User", "User"});
const StringList kCFWLDefault({"Red", "Green", "Blue", "Clear", "User", "User", "User", "User"});

constexpr int kCFWCount = 6;
constexpr int kCFWLCount = 5;
constexpr int kCFW10Count = 10;
constexpr int kManualCount = 7;

// Reads a names file whole; a damaged line (a control byte, a cut-off end)
// takes the built-in name of its position, so the names after it keep
// theirs. False when the file was damaged: it is then not saved over unless
// its names are edited.
bool Load(StringList& list, const std::string& path, const StringList& builtIn)
{
    TSettingsLikeFile file;
    const int read = ReadSettingsLikeFile(path, file);
    if (read <= 0) {
        list = builtIn;
    } else {
        list.Clear();
        for (int i = 0; i < file.lines.Count(); ++i) {
            if (!file.LineDamaged(i)) {
                list.Add(file.lines[i]);
                continue;
            }
            list.Add(i < builtIn.Count() ? builtIn[i] : std::string());
            file.problem.keys.push_back("line " + std::to_string(i + 1));
        }
    }
    ReportSettingsLikeFile(file.problem);
    return !file.Damaged();
}

} // namespace

TFilters::TFilters()
    : CFWFile(platform::ProgramFile("set\\FilterCFW.ini")),
      ManualFile(platform::ProgramFile("set\\FilterMan.ini")),
      CFWLFile(platform::ProgramFile("set\\FilterCFWL.ini")),
      CFW10File(platform::ProgramFile("set\\FilterCFW10.ini")),
      CFW402File(platform::ProgramFile("set\\FilterCFWF.ini"))
{
    const struct {
        StringList& list;
        const std::string& path;
        const StringList& builtIn;
    } files[] = {{CFW, CFWFile, kCFWLoad},
                 {CFWL, CFWLFile, kCFWLLoad},
                 {CFW10, CFW10File, kCFW10Load},
                 {CFW402, CFW402File, kCFW402Load},
                 {Manual, ManualFile, kManualLoad}};
    for (const auto& f : files)
        if (!Load(f.list, f.path, f.builtIn))
            Unread.insert(&f.list);
    Intern = kIntern;
}

TFilters::~TFilters()
{
    // A names file that cannot be written keeps its old names; nothing else
    // is lost, and the program is ending, so it is not reported. A damaged
    // file is not saved over with names it never gave, unless they were
    // edited.
    auto save = [this](const StringList& list, const std::string& path) {
        if (!Unread.count(&list))
            list.SaveToFile(path);
    };
    save(CFW, CFWFile);
    save(CFWL, CFWLFile);
    save(CFW10, CFW10File);
    save(CFW402, CFW402File);
    save(Manual, ManualFile);
}

std::string TFilters::NamesTextOf(const StringList& list, int count)
{
    std::string text;
    for (int i = 0; i < count && i < list.Count(); ++i) {
        if (i > 0)
            text += ";";
        text += list[i];
    }
    NamesText = text;
    return text;
}

std::string TFilters::GetCFWNamesText() { return NamesTextOf(CFW, kCFWCount); }
std::string TFilters::GetCFWLNamesText() { return NamesTextOf(CFWL, kCFWLCount); }
std::string TFilters::GetCFW10NamesText() { return NamesTextOf(CFW10, kCFW10Count); }
std::string TFilters::GetManualNamesText() { return NamesTextOf(Manual, kManualCount); }

void TFilters::ApplyNamesAnswer(StringList& list, int count, const std::string& answer,
                                const StringList& defaults)
{
    if (answer == "Default") {
        list = defaults;
        return;
    }
    if (answer.empty())
        return;
    // Pieces between the ";"s, from the left; the lists are never lengthened.
    std::size_t start = 0;
    for (int k = 0;; ++k) {
        const std::size_t end = answer.find(';', start);
        const std::string piece = answer.substr(start, end == std::string::npos ? std::string::npos
                                                                               : end - start);
        if (k < count && k < list.Count())
            list[k] = piece;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

void TFilters::Edit(StringList& list, int count, const StringList& defaults)
{
    const std::string answer = core::InputBox("Fill in the names of the filters you are using",
                                              "separated by \";\" ", NamesTextOf(list, count));
    ApplyNamesAnswer(list, count, answer, defaults);
    if (!answer.empty())
        Unread.erase(&list);
}

void TFilters::EditCFWNames() { Edit(CFW, kCFWCount, kCFWDefault); }
void TFilters::EditCFWLNames() { Edit(CFWL, kCFWLCount, kCFWLDefault); }
void TFilters::EditCFW10Names() { Edit(CFW10, kCFW10Count, kCFW10Load); }
void TFilters::EditManualNames() { Edit(Manual, kManualCount, kManualLoad); }
