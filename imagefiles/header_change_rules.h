#pragma once
// The rules by which the file-header editor changes one item of a header:
// the hints shown when an item is selected, and for each item the check of
// the typed value (kind, hard range, zero rule, soft range), the question
// asked before the change and the header setter that writes it. The rules
// are one table; ChangeHeaderItem walks it.

#include <string>

#include "core/edit_confirm.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"

namespace imagefiles {

// The pseudo item of the camera model in the header's first line.
inline constexpr const char* CameraTypItem = "CameraTyp";

enum class ChangeKind { Int, Real, Text };

// When the confirmation of a rule is asked.
enum class AskWhen {
    Never,
    Always,
    DriftScan,        // the header has seconds per line
    NoteHasSekunden,  // the header's Note holds the read-out speed
};

struct HeaderChangeRule {
    const char* item;
    ChangeKind kind;
    long double hardMinimum;  // text: shortest length
    long double hardMaximum;  // text: longest length
    bool zeroAllowed;
    long double softMinimum;
    long double softMaximum;
    AskWhen ask;
    const char* confirmation;        // "" when none
    const char* secondConfirmation;  // "" when none; both must be answered Yes
    void (TFileInfo::*intSetter)(int);
    void (TFileInfo::*realSetter)(double);
    void (TFileInfo::*textSetter)(const std::string&);
};

// The rule of an item (exact, case-sensitive name); nullptr when none.
const HeaderChangeRule* FindHeaderChangeRule(const std::string& item);
// All rules, in the order they are compared.
const HeaderChangeRule* HeaderChangeRules(std::size_t& count);

struct HeaderItemHints {
    std::string label4;
    std::string label5;
    bool secondsPerLineCommand = false;  // "Change sec per line" shown
};
// The hint lines for the selected item and its value.
HeaderItemHints HintsForItem(const std::string& item, const std::string& value);

// The selected item of a click on header line `lineIndex` (counted from 0):
// its name and value; the first line selects the camera model.
struct SelectedItem {
    std::string name;
    std::string value;
};
SelectedItem SelectHeaderLine(const TFileInfo& header, int lineIndex);

enum class ChangeOutcome {
    Changed,
    Refused,      // the typed value failed its check (box red)
    NotAgreed,    // a question was not answered Yes
    NoSuchItem,   // an unknown item with no value in the header
};

// "Change": checks `value` by the item's rule, asks its question and writes
// it. An item without a rule is asked about as an unknown item and set
// only when the header already holds a value for it.
ChangeOutcome ChangeHeaderItem(TFileInfo& header, const std::string& item,
                               core::EditControl& value, platform::Notifier& notifier);

// "Set": the raw change by name after a question.
ChangeOutcome SetHeaderItemRaw(TFileInfo& header, const std::string& name,
                               const std::string& value, platform::Notifier& notifier);

// "Change sec per line": asks for the seconds and writes them after a
// question. A typed text that is no number changes nothing and shows the
// conversion message.
ChangeOutcome ChangeSecondsPerLine(TFileInfo& header, platform::Notifier& notifier);

// Shifts the header's Date, Time and TIME_OBS (hundredths kept) together by
// `seconds`, over midnight and month ends.
void ShiftHeaderTime(TFileInfo& header, long double seconds);

// The message of a typed text that is no number.
std::string NotANumberMessage(const std::string& text);

} // namespace imagefiles
