/*
 * Moves the camera's filter wheels and keeps the filter name in the status bar and settings in
 * step with them. A menu item's table row gives wheel, position and model; once no refusal
 * applies, the goto command is sent, the filter counts as unknown, and the wheel is queried until
 * it is idle, the driver fails or Timer7 raises the time-limit flag. The query turns are scheduled
 * through the view, or run in a waiting loop when it cannot schedule. One selection at a time owns
 * the shared state, and its end is told to the registered callbacks.
 */
#include "camera/filter_wheel.h"

#include <utility>

#include "camera/camera_step.h"
#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/filters.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"

namespace {

// A moving wheel is queried this often (a few hundred a second at most).
constexpr int kQueryMs = 5;

using K = WheelKind;

// The columns are menu item, wheel kind, design caption, filter index, position on the wheel,
// driver model and fixed name. Model 0 makes SelectFilter use WheelModel; -1 leaves the choice to
// the CFW-10 control setting. A null fixed name means the name comes from the menu caption.
// Indexes 7 to 16 occur twice, so an index alone does not identify an item. Row order within a
// kind matters to SetCaptions.
const std::vector<FilterItem> kItems = {
    {"Clear3", K::Vane, "Clear", 0, 1, 0, "Clear"},
    {"Opaque2", K::Vane, "Opaque", 1, 2, 0, "Opaque"},
    {"Clear4", K::Intern, "Clear", 2, 1, 0, "Clear"},
    {"Opaque3", K::Intern, "Opaque", 3, 2, 0, "Opaque"},
    {"Red2", K::Intern, "Red", 4, 3, 0, "Red"},
    {"Green2", K::Intern, "Green", 5, 4, 0, "Green"},
    {"Blue2", K::Intern, "Blue", 6, 5, 0, "Blue"},
    {"Red3", K::CFW, "Red", 7, 1, 3, nullptr},
    {"Green3", K::CFW, "Green", 8, 2, 3, nullptr},
    {"Blue3", K::CFW, "Blue", 9, 3, 3, nullptr},
    {"Clear5", K::CFW, "Clear", 10, 4, 3, nullptr},
    {"User7", K::CFW, "User", 11, 5, 3, nullptr},
    {"User2ifavailable1", K::CFW, "User 2", 12, 6, 3, nullptr},
    {"Red1", K::CFWL, "Red", 13, 1, 0, nullptr},
    {"Green1", K::CFWL, "Green", 14, 2, 0, nullptr},
    {"Blue1", K::CFWL, "Blue", 15, 3, 0, nullptr},
    {"Clear2", K::CFWL, "Clear", 16, 4, 0, nullptr},
    {"User3", K::CFWL, "User", 17, 5, 0, nullptr},
    {"User21", K::CFWL, "User2", 18, 6, 0, nullptr},
    {"Red5", K::CFW402, "Red", 19, 1, 0, "Red"},
    {"Green5", K::CFW402, "Green", 20, 2, 0, "Green"},
    {"Blue5", K::CFW402, "Blue", 21, 3, 0, "Blue"},
    {"Clear7", K::CFW402, "Clear", 22, 4, 0, "Clear"},
    {"Red6", K::CFW10, "Red", 7, 1, -1, nullptr},
    {"Green6", K::CFW10, "Green", 8, 2, -1, nullptr},
    {"Blue6", K::CFW10, "Blue", 9, 3, -1, nullptr},
    {"Clear8", K::CFW10, "Clear", 10, 4, -1, nullptr},
    {"Pos41", K::CFW10, "Pos 5", 11, 5, -1, nullptr},
    {"Pos51", K::CFW10, "Pos 6", 12, 6, -1, nullptr},
    {"Pos61", K::CFW10, "Pos 7", 13, 7, -1, nullptr},
    {"Pos71", K::CFW10, "Pos 8", 14, 8, -1, nullptr},
    {"Pos81", K::CFW10, "Pos 9", 15, 9, -1, nullptr},
    {"Pos91", K::CFW10, "Pos 10", 16, 10, -1, nullptr},
    {"Red4", K::Manual, "Red", -1, 0, 0, nullptr},
    {"Green4", K::Manual, "Green", -1, 0, 0, nullptr},
    {"Blue4", K::Manual, "Blue", -1, 0, 0, nullptr},
    {"Clear6", K::Manual, "Clear", -1, 0, 0, nullptr},
    {"User6", K::Manual, "User", -1, 0, 0, nullptr},
    {"User1", K::Manual, "User", -1, 0, 0, nullptr},
    {"User2", K::Manual, "User", -1, 0, 0, nullptr},
};

constexpr const char* kUnknown = "???";
constexpr const char* kTimeLimitText = " Time limit reached, possible error when selecting filter ";
constexpr const char* kSelectionWaitingText =
    " A filter wheel is still moving: select again when it has arrived ";

// The filter status bar's panels.
constexpr int kPanelIntern = 1;
constexpr int kPanelCFW = 2;
constexpr int kPanelManual = 3;
// Shows the filter name meant for the image file header; it is written side by side with
// Sett1->Filter.
constexpr int kPanelFileInfo = 4;
constexpr int kPanelCFWL = 5;

// The panel that shows a wheel kind's own filter; 0 for none.
int OwnPanel(WheelKind kind)
{
    // The vane shares a panel with the internal wheel, and the CFW-10 with the CFW-L. The CFW-402
    // has none and shows only in the file panel.
    switch (kind) {
    case K::Vane:
    case K::Intern: return kPanelIntern;
    case K::CFW: return kPanelCFW;
    case K::Manual: return kPanelManual;
    case K::CFWL:
    case K::CFW10: return kPanelCFWL;
    case K::CFW402: return 0;
    }
    return 0;
}

// Clearing the results first means that a call which fills in nothing leaves zeros, not the status
// or position of an earlier query.
short Cfw(uint16_t model, uint16_t command, uint32_t param1, sbig::CFWResults& results)
{
    sbig::CFWParams params{};
    params.cfwModel = model;
    params.cfwCommand = command;
    params.cfwParam1 = param1;
    results = {};
    const short result = SBIGUnivDrvCommand(sbig::CC_CFW, &params, &results);
    LastDriverResult = static_cast<uint16_t>(result);
    return result;
}

std::vector<std::string> Names(const core::StringList& list)
{
    return list.Lines();
}

} // namespace

const std::vector<FilterItem>& FilterItems() { return kItems; }

const FilterItem* FindFilterItem(const std::string& name)
{
    for (const FilterItem& item : kItems)
        if (name == item.name)
            return &item;
    return nullptr;
}

const char* WheelMenuName(WheelKind kind)
{
    switch (kind) {
    case K::Vane: return "Vane1";
    case K::Intern: return "InternFilter1";
    case K::CFW: return "CFW1";
    case K::CFWL: return "CFWL1";
    case K::CFW402: return "CFW4021";
    case K::CFW10: return "CFW101";
    case K::Manual: return "Manual1";
    }
    return "";
}

TFilterWheelControl::TFilterWheelControl(TMainView& view) : view_(view) {}

// In quiet mode only the context text is recorded and no dialog opens; the driver's code remains
// in LastDriverResult, where Cfw put it.
void TFilterWheelControl::Report(short result, const std::string& context)
{
    if (core::Quiet())
        core::AddInterpreterError(context);
    else
        ShowDriverErrorContext(result, context);
}

void TFilterWheelControl::SetWheelKey(WheelKind kind, const std::string& name)
{
    switch (kind) {
    case K::CFW: Sett1->FilterCFW = name; break;
    case K::CFWL: Sett1->FilterCFWL = name; break;
    case K::CFW10: Sett1->FilterCFW10 = name; break;
    case K::Manual: Sett1->FilterManual = name; break;
    default: break;  // the camera's own wheels and the CFW-402 have no key
    }
}

// Marks the wheel in SelectedKind, so that must be set before a command can fail.
void TFilterWheelControl::MarkUnknown()
{
    view_.SetPanelText(2, kPanelFileInfo, kUnknown);
    Sett1->Filter = kUnknown;
    SetWheelKey(SelectedKind, kUnknown);
    if (const int panel = OwnPanel(SelectedKind))
        view_.SetPanelText(2, panel, kUnknown);
}

void TFilterWheelControl::RecordArrived()
{
    view_.SetPanelText(2, kPanelFileInfo, FilterName);
    Sett1->Filter = FilterName;
    SetWheelKey(SelectedKind, FilterName);
    if (const int panel = OwnPanel(SelectedKind))
        view_.SetPanelText(2, panel, FilterName);
}

// True means the request was taken up, not that the filter is in place: the wheel may still be
// moving, or the driver may have refused or failed the command. WhenSelectionEnded gives the
// outcome of a move that is under way.
bool TFilterWheelControl::SelectItem(const std::string& itemName)
{
    const FilterItem* item = FindFilterItem(itemName);
    if (!item)
        return false;
    const std::string caption = view_.MenuCaption(item->name);
    // A fixed name wins over the caption: a CFW-402 filter is recorded as Red even if its menu
    // item was renamed, while a CFW filter takes the renamed caption.
    const std::string name = item->fixedName ? item->fixedName : caption;
    // A filter moved or named while an image is taken would be in part of
    // its light and not in its header, or in its header and not its light.
    if (CameraStepRefused(caption.empty() ? item->caption : caption))
        return false;

    // No command goes out and no wait follows: the name is recorded at once. FilterIndex,
    // FilterPosition and SelectedKind keep the values of the last driven wheel.
    if (item->kind == K::Manual) {
        view_.SetPanelText(2, kPanelFileInfo, name);
        Sett1->Filter = name;
        Sett1->FilterManual = name;
        view_.SetPanelText(2, kPanelManual, name);
        return true;
    }

    // The user said this wheel is not attached: a selection would either move
    // a wheel that is not there or record a filter nothing put in the light.
    if (const char* none = NoWheelItem(item->kind); none && WheelDeclaredAbsent(item->kind)) {
        const std::string reason = view_.MenuCaption(none);
        core::ShowMessage(" " + reason + ": the filter stays as it is. Click \"" + reason +
                          "\" again once the wheel is attached. ");
        return false;
    }

    // A selection made while another one waits for its wheel (from a click
    // or a script step run between the waiting loop's turns) would take over
    // the shared time limit and the selection state; it is refused.
    if (SelectionWaiting != 0) {
        core::ShowMessage(kSelectionWaitingText);
        return false;
    }
    // Written only after the refusals above, because a selection still waiting reads these:
    // QueryTurn compares FilterPosition with the reported position, and RecordArrived stores
    // FilterName.
    FilterIndex = item->index;
    FilterPosition = item->position;
    FilterName = name;
    SelectedKind = item->kind;
    if (item->model >= 0) {
        FilterModel = item->model;
    } else {
        if (Sett1->CFW10_Controll == 1)
            FilterModel = sbig::kCfwModelCfw10;
        else if (Sett1->CFW10_Controll == 2)
            FilterModel = sbig::kCfwModelCfw10Serial;
        // The port is opened on demand. Under control by the camera the call returns at once,
        // since it acts only when CFW10_Controll is 2.
        if (!CFW10SerialOpen)
            CFW10_Serial_Open_Device(1);
    }
    SelectFilter();
    return true;
}

void TFilterWheelControl::SelectFilterCFW10(int position)
{
    for (const FilterItem& item : kItems)
        if (item.kind == K::CFW10 && item.position == position) {
            // Going through SelectItem applies the same refusals and model choice as a menu click.
            // A position outside 1 to 10 matches no row, and nothing happens.
            SelectItem(item.name);
            return;
        }
}

// Expects the model, position, name and kind of the selection to be set. With scheduling available
// it returns while the wheel still moves; otherwise it comes back only when the selection has
// ended.
void TFilterWheelControl::SelectFilter()
{
    const uint16_t model = static_cast<uint16_t>(FilterModel != 0 ? FilterModel : WheelModel);
    sbig::CFWResults results{};
    short result = Cfw(model, sbig::kCfwGoto, static_cast<uint32_t>(FilterPosition), results);
    // Refused: the wheel stays, and so does the filter it holds.
    if (DeviceRefused(result))
        return;
    // From here the wheel may be on its way: the filter is unknown until it
    // has arrived.
    view_.SetPanelText(2, kPanelFileInfo, kUnknown);
    // The wheel's own panel and key keep the old name for now; RecordArrived or MarkUnknown
    // replaces them when the outcome is known.
    Sett1->Filter = kUnknown;
    if (result != 0) {
        Report(result, "Select filter command failed!");
        MarkUnknown();
        return;
    }

    // Cleared before the timer starts: a flag left from an earlier selection would make the first
    // query turn give up.
    FilterTimeLimitReached = 0;
    view_.SetTimerEnabled("Timer7", true);
    SelectionWaiting = 1;
    // Later queries must go to the wheel that got the goto, even if FilterModel or WheelModel
    // changes meanwhile.
    movingModel_ = model;
    // The new number lets turns still scheduled for an earlier selection see that they are
    // outdated.
    ++selection_;
    if (QueryLater())
        return;
    // Messages are processed between turns so that Timer7 can fire; without it a stuck wheel would
    // hold this loop for ever.
    while (!QueryTurn())
        view_.ProcessMessages();
}

// Schedules one turn; a turn that finds the wheel still moving schedules the next, so the queries
// form a chain. False means the view did not schedule it. The callback holds this object's
// pointer, so the object must outlive it.
bool TFilterWheelControl::QueryLater()
{
    return view_.After(kQueryMs, [this, selection = selection_] {
        // A selection given up, or another one since, is not queried.
        if (selection != selection_ || SelectionWaiting == 0)
            return;
        if (!QueryTurn() && !QueryLater())
            while (!QueryTurn())
                view_.ProcessMessages();
    });
}

// Returns true once the selection is over, whatever the outcome, and false while the wheel moves.
// The order of the tests decides: driver error, then time limit, then status. A wheel found idle
// only after the limit has passed therefore still counts as failed.
bool TFilterWheelControl::QueryTurn()
{
    sbig::CFWResults results{};
    const short result = Cfw(movingModel_, sbig::kCfwQuery, 0, results);
    if (result > 0) {
        FilterTimeLimitReached = 1;
        view_.SetTimerEnabled("Timer7", false);
        Report(result, "Query status (when selecting filter) failed!");
        MarkUnknown();
        EndSelection(false);
        return true;
    }
    if (FilterTimeLimitReached) {
        view_.SetTimerEnabled("Timer7", false);
        MarkUnknown();
        if (core::Quiet())
            core::AddInterpreterError(std::string(" ") + kTimeLimitText);
        else
            core::ShowMessage(kTimeLimitText);
        EndSelection(false);
        return true;
    }
    if (results.cfwStatus != sbig::kCfwStatusIdle)
        return false;
    view_.SetTimerEnabled("Timer7", false);
    // A wheel that reports where it stopped must be where it was sent.
    if (results.cfwPosition != 0 && results.cfwPosition != FilterPosition) {
        // Sent to 3 and idle at 5 gives an unknown filter. A reported 0 is taken as no position
        // report, and the wheel then counts as arrived.
        MarkUnknown();
        core::ShowMessage(" The filter wheel stopped at position " + std::to_string(results.cfwPosition) +
                          ", not at " + std::to_string(FilterPosition) + ": the filter is unknown ");
        EndSelection(false);
        return true;
    }
    // Recorded before EndSelection, so the callbacks already find the new filter in the settings.
    RecordArrived();
    EndSelection(true);
    return true;
}

// SelectionWaiting is cleared before the callbacks run; one that selects the next filter would
// otherwise be refused.
void TFilterWheelControl::EndSelection(bool arrived)
{
    SelectionWaiting = 0;
    // Those told may select again: the list is emptied first.
    for (auto& ended : std::exchange(whenEnded_, {}))
        ended(arrived);
}

// The callback runs once, when the waiting selection ends, with true only for an arrived filter.
// False means nothing is waiting: the callback is not kept, and the caller must go on by itself.
bool TFilterWheelControl::WhenSelectionEnded(std::function<void(bool arrived)> ended)
{
    if (SelectionWaiting == 0)
        return false;
    whenEnded_.push_back(std::move(ended));
    return true;
}

// Ends the waiting, not the movement: no driver command is sent, so the filter is marked unknown.
// Raising selection_ makes a turn already scheduled do nothing, and the callbacks get false.
void TFilterWheelControl::GiveUpSelection()
{
    if (SelectionWaiting == 0)
        return;
    ++selection_;
    view_.SetTimerEnabled("Timer7", false);
    MarkUnknown();
    EndSelection(false);
}

// Only raises the flag; the next query turn ends the selection. Disabling the timer makes it fire
// once per start.
void TFilterWheelControl::Timer7Timer()
{
    FilterTimeLimitReached = 1;
    view_.SetTimerEnabled("Timer7", false);
    core::AddTimerTrace("TForm_CCD_control::Timer7Timer(TObject *Sender)",
                        core::MainTimeDate ? core::MainTimeDate->GetTimeStringHundredths() : "");
}

// Opens for a nonzero argument and closes for 0. CFW10SerialOpen is cleared first, so after a
// failure, even of a close, the port counts as not open and the next CFW-10 selection tries to
// open it again.
void TFilterWheelControl::CFW10_Serial_Open_Device(int open)
{
    if (Sett1->CFW10_Controll != 2)
        return;
    CFW10SerialOpen = 0;
    sbig::CFWResults results{};
    const short result = Cfw(sbig::kCfwModelCfw10Serial, open ? sbig::kCfwOpenDevice : sbig::kCfwCloseDevice,
                             static_cast<uint32_t>(Sett1->CFW10_ComPort), results);
    if (result == 0) {
        CFW10SerialOpen = open;
        return;
    }
    if (core::Quiet())
        core::AddInterpreterError("CFW10_Serial_Open_Device()command failed!");
    else
        ShowDriverErrorContext(result, "CFW10_Serial_Open_Device() command failed!");
    view_.SetPanelText(2, kPanelFileInfo, kUnknown);
    Sett1->FilterCFW10 = kUnknown;
    Sett1->Filter = kUnknown;
    view_.SetPanelText(2, kPanelCFWL, kUnknown);
}

// A port outside 1 to 4 becomes 1. The loop checks one item and unchecks the rest: port 3 checks
// COM31.
void TFilterWheelControl::SetCFW10ComPort(int port)
{
    if (port < 1 || port > 4)
        port = 1;
    Sett1->CFW10_ComPort = port;
    const char* items[4] = {"Com11", "COM21", "COM31", "COM41"};
    for (int i = 0; i < 4; ++i)
        view_.SetMenuChecked(items[i], i + 1 == port);
}

// Stores the choice and moves the check marks only; the serial port is opened later, by a CFW-10
// selection or OpenRS232CFW10.
void TFilterWheelControl::SetCFW10Control(int mode)
{
    Sett1->CFW10_Controll = mode;
    view_.SetMenuChecked("Controlledbycamera1", mode == 1);
    view_.SetMenuChecked("RS232basedcontrol1", mode == 2);
}

void TFilterWheelControl::OpenRS232CFW10()
{
    // Must come first, because CFW10_Serial_Open_Device does nothing under another control mode;
    // closing needs the same.
    Sett1->CFW10_Controll = 2;
    if (!CFW10SerialOpen)
        CFW10_Serial_Open_Device(1);
}

void TFilterWheelControl::CloseRS232CFW10()
{
    Sett1->CFW10_Controll = 2;
    if (CFW10SerialOpen)
        CFW10_Serial_Open_Device(0);
}

void TFilterWheelControl::InitFilterWeel()
{
    if (CameraStepRefused("Init Filter Wheel"))
        return;
    // The position of the last CFW-L selection; never a negative number,
    // which the driver's unsigned field would turn into a huge one.
    const int position = FilterIndex - 12 > 0 ? FilterIndex - 12 : 0;
    // The CFW-L rows start at index 13, so index 15 gives position 3, and a lower index such as 7
    // gives 0.
    sbig::CFWResults results{};
    const short result = Cfw(sbig::kCfwModelCfwL, sbig::kCfwInit, static_cast<uint32_t>(position), results);
    // Refused: the wheel never moved and its filter is what it was.
    if (DeviceRefused(result))
        return;
    if (result != 0)
        Report(result, "Init filter wheel command failed!");
    // Done after success and failure alike, since the wheel may have moved in both cases. The
    // manual panel is left out because this command does not concern a filter changed by hand.
    for (int panel : {kPanelIntern, kPanelCFW, kPanelFileInfo, kPanelCFWL})
        view_.SetPanelText(2, panel, kUnknown);
    Sett1->FilterCFWL = kUnknown;
    Sett1->FilterCFW = kUnknown;
    Sett1->Filter = kUnknown;
}

void TFilterWheelControl::FillInCaption(WheelKind kind)
{
    if (CameraStepRefused("Fill in a Caption"))
        return;
    const std::string name =
        core::InputBox("Fill the name of a filter to store in the file header", "A string", "None");
    view_.SetPanelText(2, kPanelFileInfo, name);
    Sett1->Filter = name;
    SetWheelKey(kind, name);
    if (const int panel = OwnPanel(kind))
        view_.SetPanelText(2, panel, name);
}

// Null marks the kinds that cannot be declared absent; SelectItem skips its absence test for them.
const char* TFilterWheelControl::NoWheelItem(WheelKind kind)
{
    switch (kind) {
    case K::CFW: return "NoCFWweelattached1";
    case K::CFWL: return "NoCFWLattached1";
    case K::CFW10: return "NoCFW10attached1";
    default: return nullptr;
    }
}

bool TFilterWheelControl::WheelDeclaredAbsent(WheelKind kind) const
{
    return absent_[static_cast<std::size_t>(kind)];
}

// For a wheel with such a menu item this is a toggle. The second click only lifts the mark; the
// filter names stay as they are until something else sets them.
void TFilterWheelControl::NoWheelAttached(WheelKind kind)
{
    if (CameraStepRefused(view_.MenuCaption(NoWheelItem(kind) ? NoWheelItem(kind) : "")))
        return;
    const char* item = NoWheelItem(kind);
    const std::size_t k = static_cast<std::size_t>(kind);
    // A second click takes the statement back: the wheel is attached again.
    if (item && absent_[k]) {
        absent_[k] = false;
        view_.SetMenuChecked(item, false);
        return;
    }
    if (item) {
        absent_[k] = true;
        view_.SetMenuChecked(item, true);
    }
    // Without this wheel the camera's internal filter is the one that counts, so its name becomes
    // the header's filter, and this wheel's own key and panel are emptied.
    const std::string intern = view_.PanelText(2, kPanelIntern);
    view_.SetPanelText(2, kPanelFileInfo, intern);
    Sett1->Filter = intern;
    SetWheelKey(kind, "");
    if (const int panel = OwnPanel(kind))
        view_.SetPanelText(2, panel, "");
}

// The names are edited first, then the menu takes them over. Without Filters1, or for a kind not
// listed, nothing happens.
void TFilterWheelControl::SetupNames(WheelKind kind)
{
    if (!Filters1)
        return;
    switch (kind) {
    case K::CFW: Filters1->EditCFWNames(); SetFilterCaptionsCFW(); break;
    case K::CFWL: Filters1->EditCFWLNames(); SetFilterCaptionsCFWL(); break;
    case K::CFW10: Filters1->EditCFW10Names(); SetFilterCaptionsCFW10(); break;
    case K::Manual: Filters1->EditManualNames(); SetFilterCaptionsManual(); break;
    default: break;
    }
}

// Pairs names and items by order: the k-th name goes to the k-th row of the kind. User21 is
// skipped and uses up no name, so five CFW-L names fill Red1 to User3. Items beyond the end of a
// short list keep their captions.
void TFilterWheelControl::SetCaptions(WheelKind kind, const std::vector<std::string>& names)
{
    std::size_t k = 0;
    for (const FilterItem& item : kItems) {
        if (item.kind != kind || std::string(item.name) == "User21")
            continue;
        if (k < names.size())
            view_.SetMenuCaption(item.name, names[k]);
        ++k;
    }
}

void TFilterWheelControl::SetFilterCaptionsCFW()
{
    if (Filters1)
        SetCaptions(K::CFW, Names(Filters1->CFWNames()));
}
void TFilterWheelControl::SetFilterCaptionsCFWL()
{
    if (Filters1)
        SetCaptions(K::CFWL, Names(Filters1->CFWLNames()));
}
void TFilterWheelControl::SetFilterCaptionsCFW10()
{
    if (Filters1)
        SetCaptions(K::CFW10, Names(Filters1->CFW10Names()));
}
void TFilterWheelControl::SetFilterCaptionsCFW402()
{
    if (Filters1)
        SetCaptions(K::CFW402, Names(Filters1->CFW402Names()));
}
void TFilterWheelControl::SetFilterCaptionsManual()
{
    if (Filters1)
        SetCaptions(K::Manual, Names(Filters1->ManualNames()));
}

// Sets captions and check marks from stored values. CFW10SerialOpen starts at 0, so the first
// CFW-10 selection under RS-232 control opens the port. Unlike in SetCFW10ComPort, a stored port
// outside 1 to 4 is not replaced by 1; the port check marks are then left alone.
void TFilterWheelControl::SetStartupMenuState()
{
    SetFilterCaptionsCFW();
    SetFilterCaptionsCFWL();
    SetFilterCaptionsCFW402();
    SetFilterCaptionsManual();
    CFW10SerialOpen = 0;
    if (Sett1->CFW10_Controll == 1 || Sett1->CFW10_Controll == 2) {
        view_.SetMenuChecked("Controlledbycamera1", Sett1->CFW10_Controll == 1);
        view_.SetMenuChecked("RS232basedcontrol1", Sett1->CFW10_Controll == 2);
    }
    const int port = Sett1->CFW10_ComPort;
    if (port >= 1 && port <= 4) {
        const char* items[4] = {"Com11", "COM21", "COM31", "COM41"};
        for (int i = 0; i < 4; ++i)
            view_.SetMenuChecked(items[i], i + 1 == port);
    }
}
