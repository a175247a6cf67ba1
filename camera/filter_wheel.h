#pragma once
// Filter-wheel control: the "Filter" menu of the main window moves every
// filter wheel the program knows and records which filter stands in the
// light path, in the settings key Filter (the header takes it) and in the
// key of the wheel used. A wheel is moved by one CC_CFW command and then
// queried until it reports idle or the ten-second limit (the window's
// Timer7) runs out. The queries run from the window's event loop (one every
// few milliseconds, TMainView::After), so the window and the program's
// other callers are served while the wheel moves; those who wait for the
// wheel are told at its end (WhenSelectionEnded). Manual filters are only
// recorded. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camera/main_view.h"

enum class WheelKind { Vane, Intern, CFW, CFWL, CFW402, CFW10, Manual };

// One selection item of the "Filter" menu.
struct FilterItem {
    const char* name;       // control name ("Red3")
    WheelKind kind;
    const char* caption;    // caption of the window's definition
    int index;              // selection index (-1 manual)
    int position;           // wheel position from 1 (0 manual)
    int model;              // model sent; 0 the detected model, -1 from CFW10_Controll
    const char* fixedName;  // name recorded; nullptr: the item's caption
};

// The items in menu order.
const std::vector<FilterItem>& FilterItems();
// The item of a control name; nullptr when there is none.
const FilterItem* FindFilterItem(const std::string& name);
// The control name of a submenu ("Vane1", "InternFilter1", "CFW1", "CFWL1",
// "CFW4021", "CFW101", "Manual1").
const char* WheelMenuName(WheelKind kind);

class TFilterWheelControl {
public:
    explicit TFilterWheelControl(TMainView& view);

    // The selection state.
    std::string FilterName;
    int FilterIndex = 0;
    int FilterPosition = 0;
    int FilterModel = 0;
    int FilterTimeLimitReached = 0;
    int CFW10SerialOpen = 0;
    WheelKind SelectedKind = WheelKind::CFW;
    // A wheel is moving and its selection waits for it to arrive.
    int SelectionWaiting = 0;

    // A click on a selection item (any kind, manual included); false for a
    // name that is not one, and for a wheel selection while another wheel
    // selection still waits (said in a message).
    bool SelectItem(const std::string& itemName);
    // Moves the wheel to FilterPosition and records FilterName on arrival.
    // Returns once the wheel moves (SelectionWaiting) where the view runs
    // the queries from its event loop, else when the selection has ended.
    void SelectFilter();
    // `ended` is told once, when the selection under way has ended: true
    // when the filter arrived. False when no selection waits (nothing kept).
    bool WhenSelectionEnded(std::function<void(bool arrived)> ended);
    // The selection under way is given up (the program ends): the wheel is
    // no longer queried and the filter is unknown.
    void GiveUpSelection();
    // Script command "SetFilterCFW_10_1": the CFW-10 item of a position 1..10.
    void SelectFilterCFW10(int position);
    // Opens (non-zero) or closes (0) the serial CFW-10; only while
    // CFW10_Controll is 2.
    void CFW10_Serial_Open_Device(int open);
    // "SetCFW10_COMPort1": ports outside 1..4 become 1.
    void SetCFW10ComPort(int port);
    // "Controlled by camera" (1) and "RS232 based control" (2).
    void SetCFW10Control(int mode);
    void OpenRS232CFW10();
    void CloseRS232CFW10();
    // The time limit ran out.
    void Timer7Timer();
    // "Init Filter Weel".
    void InitFilterWeel();
    // "Fill in a Caption" of a submenu (Manual, CFW, CFWL, CFW10).
    void FillInCaption(WheelKind kind);
    // "No ... attached" (CFW, CFWL, CFW10): records that the wheel is not
    // there and checks the item; selections of that wheel are refused until
    // the item is clicked again.
    void NoWheelAttached(WheelKind kind);
    bool WheelDeclaredAbsent(WheelKind kind) const;
    // The "No ... attached" item of a wheel kind; nullptr for kinds without.
    static const char* NoWheelItem(WheelKind kind);
    // "Setup" / "Setup Captions": the names editor, then the captions.
    void SetupNames(WheelKind kind);

    // Captions of the selection items from Filters1.
    void SetFilterCaptionsCFW();
    void SetFilterCaptionsCFWL();
    void SetFilterCaptionsCFW10();
    void SetFilterCaptionsCFW402();
    void SetFilterCaptionsManual();

    // What the main window's creation sets: the captions (not the CFW-10's),
    // the serial wheel marked closed, the CFW-10 radio items from Sett1.
    void SetStartupMenuState();

private:
    // One query of the moving wheel; true once the selection has ended.
    bool QueryTurn();
    // The next query, from the view's event loop; false where it has none.
    bool QueryLater();
    void EndSelection(bool arrived);
    void SetCaptions(WheelKind kind, const std::vector<std::string>& names);
    void RecordArrived();
    void MarkUnknown();
    void Report(short result, const std::string& context);
    void SetWheelKey(WheelKind kind, const std::string& name);

    TMainView& view_;
    std::array<bool, 7> absent_{};
    // The model the moving wheel was sent, and which selection it is (a
    // query of one given up finds another number).
    std::uint16_t movingModel_ = 0;
    std::uint64_t selection_ = 0;
    std::vector<std::function<void(bool)>> whenEnded_;
};
