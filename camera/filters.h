#pragma once
// TFilters: the names of the filters in every kind of wheel the program
// knows, for the captions of the filter menus and the name a selection
// records. Five lists live in small files in the program folder, one name
// per line (CR LF), no header: set\FilterCFW.ini (external wheel),
// set\FilterMan.ini (manual filters), set\FilterCFWL.ini (CFW-L),
// set\FilterCFW10.ini (CFW-10), set\FilterCFWF.ini (CFW-402). The names of
// the ST-237/ST-255's own wheel are fixed.
//
// The lists are read when the object is built (built-in names for a file
// that cannot be read, and for a damaged line) and written when it is
// destroyed; a damaged file only when its names were edited.

#include <set>
#include <string>

#include "core/string_list.h"

class TFilters {
public:
    TFilters();
    ~TFilters();
    TFilters(const TFilters&) = delete;
    TFilters& operator=(const TFilters&) = delete;

    // The names editors ("Setup", "Setup Captions"): an input box with the
    // first names joined by ";"; "Default" puts the built-in names back.
    void EditCFWNames();
    void EditCFWLNames();
    void EditCFW10Names();
    void EditManualNames();

    // The first 6 (external), 5 (CFW-L), 10 (CFW-10) or 7 (manual) names
    // joined by ";" (fewer when the list is shorter); also kept in NamesText.
    std::string GetCFWNamesText();
    std::string GetCFWLNamesText();
    std::string GetCFW10NamesText();
    std::string GetManualNamesText();

    const core::StringList& CFWNames() const { return CFW; }
    const core::StringList& CFWLNames() const { return CFWL; }
    const core::StringList& CFW10Names() const { return CFW10; }
    const core::StringList& CFW402Names() const { return CFW402; }
    const core::StringList& ManualNames() const { return Manual; }
    const core::StringList& InternNames() const { return Intern; }

    // The result of the last names-text operation.
    std::string NamesText;

    // Full paths of the five files.
    std::string CFWFile, ManualFile, CFWLFile, CFW10File, CFW402File;

    // The editors' work, without the input box: applies `answer` to a list
    // whose first `count` entries are edited ("Default" gives `defaults`).
    static void ApplyNamesAnswer(core::StringList& list, int count, const std::string& answer,
                                 const core::StringList& defaults);

private:
    std::string NamesTextOf(const core::StringList& list, int count);
    void Edit(core::StringList& list, int count, const core::StringList& defaults);

    core::StringList CFW, Manual, Intern, CFWL, CFW10, CFW402;
    // Lists whose file was damaged and that were not edited since: their
    // files are not saved over.
    std::set<const core::StringList*> Unread;
};

// The filter names of the run; created and freed by the main window.
extern TFilters* Filters1;
