// The main window's guiding part: the hidden "Guiding" menu and the guiding
// items of the hidden test menu, the guider (Guide) with its handlers,
// Timer10 and Label23, and the guiding-parameter dialog. The handlers live
// in TGuideMenu; this file only creates, wires and frees.

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include "app/acquisition_frame.h"
#include "app/esc_watcher.h"
#include "app/guide_menu.h"
#include "app/image_run.h"
#include "app/main_window.h"
#include "app/silent_boxes.h"
#include "camera/ccd_info.h"
#include "camera/link_control.h"
#include "core/messages.h"
#include "core/popup_window.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/control_image_window.h"
#include "liveview/guide1.h"
#include "liveview/guide_param_form.h"

namespace {

// The handlers of TGuideMenu by item: name, caption, handler.
struct GuideItem {
    // Key of the item in actions_: hooks.SetChecked, hooks.IsChecked and the direct lookups below
    // find the action by this text, so renaming an entry means changing those uses too.
    const char* name;
    const char* caption;
    // A member pointer without its object: the table can stay constexpr, and the TGuideMenu to
    // call is looked up only when the item is triggered.
    void (TGuideMenu::*handler)();
};

// The order here is the order in the menu. Two entries may share a handler, as InitGuiding2 and
// InitGuiding5571 do, but not a name.
constexpr GuideItem kLowLevel[] = {
    {"TakeDarkFrames2", "Init Variables (1)", &TGuideMenu::TakeDarkFrames2Click},
    {"TakeDarkFrames1", "Take Dark Frames (2)", &TGuideMenu::TakeDarkFrames1Click},
    {"TakeFlatFrames1", "Take Flat Frames (test only)", &TGuideMenu::TakeFlatFrames1Click},
    {"TakeDarkFramesforGuideStarSearch1", "Take Dark Frames for Guide Star Search (3)",
     &TGuideMenu::TakeDarkFramesforGuideStarSearch1Click},
    {"SearchGuideStar1", "Search Guide Star (4)", &TGuideMenu::SearchGuideStar1Click},
    {"InitGuiding2", "Init Guiding (5) ", &TGuideMenu::InitGuiding2Click},
    {"Calibrate1", "Calibrate (5.5)", &TGuideMenu::Calibrate1Click},
    {"InitGuiding5571", "Init Guiding (5), 5.7", &TGuideMenu::InitGuiding2Click},
    {"StartGuiding2", "Start Guiding (6) ", &TGuideMenu::StartGuiding2Click},
    {"StopGuiding2", "Stop Guiding (7)", &TGuideMenu::StopGuiding1Click},
    {"SearchGuideStarforZivorOrod1", "Search Guide Star for Drift Scan",
     &TGuideMenu::SearchGuideStarforZivorOrod1Click},
    {"InitGuidingforZivorOrod2", "Init Guiding for Drift Scan", &TGuideMenu::InitGuidingforZivorOrod2Click},
};
// Kept apart from kLowLevel because an item handled by the window itself, not by TGuideMenu, is
// added between the two tables.
constexpr GuideItem kLowLevelAfter[] = {
    {"Guideonce1", "Guide once", &TGuideMenu::Guideonce1Click},
    {"Guide100timestest1", " Guide 100 times (test)", &TGuideMenu::Guide100timestest1Click},
    {"Changeexposuretime1", "Change exposure time", &TGuideMenu::Changeexposuretime1Click},
};
constexpr GuideItem kGoto[] = {
    {"Pixeldiff1", "Pixel diff", &TGuideMenu::Pixeldiff1Click},
    {"GotoRaDec1", "Goto Ra, Dec", &TGuideMenu::GotoRaDec1Click},
    {"Pulsout1", " Puls out sec - ignore back lash", &TGuideMenu::Pulsout1Click},
    {"Pulsoutcompensatebacklash1", " Puls out sec - compensate back lash",
     &TGuideMenu::Pulsoutcompensatebacklash1Click},
};
// BuildGuidingMenu makes this whole table checkable and then takes the mark back from
// SaveImagesShowHelpFileNames1.
constexpr GuideItem kSettings[] = {
    {"SaveImagestotestguiding1", "Save Images (to test guiding)", &TGuideMenu::SaveImagestotestguiding1Click},
    {"SaveImagesShowHelpFileNames1", "\"Save Images\" - Show Help, File Names",
     &TGuideMenu::SaveImagesShowHelpFileNames1Click},
    {"ViewImages1", "View Images", &TGuideMenu::ViewImages1Click},
    {"DrawdirectonScreen1", "Draw direct on Screen ", &TGuideMenu::DrawdirectonScreen1Click},
    {"TestOnly1", "TestOnly", &TGuideMenu::TestOnly1Click},
    {"UseVirtualTestCamera1", "Use Virtual TestCamera", &TGuideMenu::UseVirtualTestCamera1Click},
};
constexpr GuideItem kTests[] = {
    {"TestA1", "Test_A", &TGuideMenu::TestA1Click},
    {"TestB1", "Test_B", &TGuideMenu::TestB1Click},
    {"TestC1", "Test_C", &TGuideMenu::TestC1Click},
};
// These go into the separate test menu passed to BuildGuidingMenu, not into the "Test" submenu
// that takes kTests.
constexpr GuideItem kHiddenTests[] = {
    {"Test1Guiding1", " Test 1 Guiding", &TGuideMenu::Test1Guiding1Click},
    {"Test2Guiding1", "Test 2 Guiding", &TGuideMenu::Test2Guiding1Click},
    {"Test3Guiding1", " Test 3 Guiding", &TGuideMenu::Test3Guiding1Click},
    {"Test4Guiding1", "Test 4 Guiding", &TGuideMenu::Test4Guiding1Click},
    {"Test5Guiding1", "Test 5 Guiding", &TGuideMenu::Test5Guiding1Click},
};

} // namespace

// Fills both menus without needing a guider: the TGuideMenu items test guideMenu_ at each trigger,
// so before BuildGuider and after FreeGuider they do nothing.
void TForm_CCD_control::BuildGuidingMenu(QMenu* guiding, QMenu* test)
{
    // The handler is copied out of the item because some calls below pass a temporary GuideItem
    // that is gone once the statement ends; capturing the item by reference would leave the click
    // with a dangling one. The action is returned so that callers can make it checkable.
    auto add = [this](QMenu* menu, const GuideItem& item) {
        const auto handler = item.handler;
        return AddAction(menu, item.name, item.caption, [this, handler] {
            if (guideMenu_)
                ((*guideMenu_).*handler)();
        });
    };
    connect(guiding, &QMenu::aboutToShow, this, [this] {
        if (guideMenu_)
            guideMenu_->Guiding1Click();
    });
    add(guiding, {"InitGuiding1", "Init Guiding", &TGuideMenu::InitGuiding1Click});
    add(guiding, {"StartGuiding1", "Start Guiding", &TGuideMenu::StartGuiding1Click})->setCheckable(true);
    add(guiding, {"StopGuiding1", "Stop Guiding", &TGuideMenu::StopGuiding1Click});
    guiding->addSeparator();
    AddAction(guiding, "CalculateGuidingParameters1", "Form: Set/Calc Guiding Parameters",
              &TForm_CCD_control::CalculateGuidingParameters1Click);
    add(guiding, {"ViewLogFiles1", "View Log Files", &TGuideMenu::ViewLogFiles1Click});
    guiding->addSeparator();
    add(guiding, {"InitGuidingforZivorOrod1", "Init Guiding for Drift Scan", &TGuideMenu::InitGuidingforZivorOrod1Click});
    // GuidingOnForDriftScan finds this action by name to set its mark, also when the low-level
    // twin was clicked.
    AddAction(guiding, "GuidingOnForZivorOrod1", "Guiding On For Drift Scan",
              &TForm_CCD_control::GuidingOnForZivorOrod1Click)
        ->setCheckable(true);
    guiding->addSeparator();
    QMenu* lowLevel = AddMenu(guiding, "LowLevel1", "Low Level ");
    for (const GuideItem& item : kLowLevel)
        add(lowLevel, item);
    // Not checkable: the state it switches is shown by the mark of GuidingOnForZivorOrod1.
    AddAction(lowLevel, "GuidingonforZivorOrod2", "Guiding on for Drift Scan",
              &TForm_CCD_control::GuidingonforZivorOrod2Click);
    for (const GuideItem& item : kLowLevelAfter)
        add(lowLevel, item);
    guiding->addSeparator();
    QMenu* goTo = AddMenu(guiding, "Goto1", " Goto");
    for (const GuideItem& item : kGoto)
        add(goTo, item);
    guiding->addSeparator();
    QMenu* settings = AddMenu(guiding, "Settings2", "Settings");
    for (const GuideItem& item : kSettings)
        add(settings, item)->setCheckable(true);
    // Must follow the loop, which has just made this entry checkable like its neighbours.
    actions_["SaveImagesShowHelpFileNames1"]->setCheckable(false);
    guiding->addSeparator();
    QMenu* tests = AddMenu(guiding, "Test2", "Test");
    for (const GuideItem& item : kTests)
        add(tests, item);
    for (const GuideItem& item : kHiddenTests)
        add(test, item);
}

// Creates the guider first, then the menu handlers and the drift guider that are built on it.
// Sett1 must exist already, since it is dereferenced here. BuildImageObjects copies the raw
// pointer out of guideDrift_, so this has to run before it for a drift scan to have a guider.
void TForm_CCD_control::BuildGuider()
{
    Guide = new TGuide1;
    CreationOrder.push_back("Guide");
    Guide->LoadGuidingParameters();
    Guide->ProcessMessages = [] { ImageEventTurn(); };
    TSubFrameG& frame = Guide->SubFrame;
    // The readiness check only decides whether the Esc watcher is armed; its
    // boxes speak of image settings the guider does not use, so they stay
    // silent here.
    frame.ReadyForImage = [] {
        // Lives until the return expression has been evaluated, so it covers the whole check. A
        // result of 0 from the check means ready.
        const TSilentBoxes quiet;
        return Sett1 && CheckReadyForImage(*Sett1, DummyCamera, CameraFound) == 0;
    };
    frame.ArmEscWatcher = [this] {
        if (Sett1)
            ArmImageEscWatcher(*Sett1, escBreak_.get());
    };

    guideMenu_ = std::make_unique<TGuideMenu>(*Guide, *Sett1, DriftGuidingInitialised);
    guideDrift_ = std::make_unique<TGuideDriftGuider>(*Guide, *guideMenu_);
    TGuideMenuHooks& hooks = guideMenu_->Hooks;
    hooks.Popup = [this](const std::string& text) {
        const QPoint centre = rect().center();
        core::ShowHelpPopupAt(this, text, centre.x(), centre.y());
    };
    // A negative interval keeps the timer's present one: (true, 500) sets 500 ms and then switches
    // on, (false, -1) only switches off.
    hooks.SetTimer10 = [this](bool on, int intervalMs) {
        QTimer* timer = timers_["Timer10"];
        if (intervalMs >= 0)
            timer->setInterval(intervalMs);
        SetTimerEnabled("Timer10", on);
    };
    hooks.ShowLabel23 = [this](bool on) { SetControlVisible("Label23", on); };
    // An unknown name is ignored. Setting a mark this way does not emit the action's triggered
    // signal.
    hooks.SetChecked = [this](const std::string& item, bool on) {
        if (auto it = actions_.find(item); it != actions_.end())
            it->second->setChecked(on);
    };
    // An unknown name reads as unchecked.
    hooks.IsChecked = [this](const std::string& item) {
        auto it = actions_.find(item);
        return it != actions_.end() && it->second->isChecked();
    };
    hooks.ProcessMessages = [] { ImageEventTurn(); };
    hooks.OpenSettings = [this] { Button8Click(); };
    hooks.ShowControlImage = [](bool normal) {
        if (!Form_Image)
            return;
        if (normal)
            Form_Image->showNormal();
        else
            Form_Image->show();
    };
    // Without a program clock the line is still traced, with an empty time.
    hooks.Trace = [](const std::string& text) {
        core::AddTimerTrace(text, core::MainTimeDate ? core::MainTimeDate->GetTimeStringHundredths() : "");
    };
    // FreeGuider does not undo this connection, hence the test for a tick that comes without a
    // menu object.
    connect(timers_["Timer10"], &QTimer::timeout, this, [this] {
        if (guideMenu_)
            guideMenu_->Timer10Timer();
    });
    // Starts hidden; hooks.ShowLabel23 and the standard image's guiding timer hook switch it. The
    // label's own font is copied, so only the weight changes.
    if (QLabel* label = findChild<QLabel*>("Label23")) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setVisible(false);
    }
}

// Takes down in the reverse order of building: the timer stops first, the drift guider goes before
// the menu object it refers to, and Guide goes last because both refer to it. No drift scan may
// run from here on, as it holds the pointer taken from guideDrift_.
void TForm_CCD_control::FreeGuider()
{
    SetTimerEnabled("Timer10", false);
    guideParamForm_.reset();
    // Only an alias of the dialog guideParamForm_ owned, so it must not outlive it.
    Form_G_Param = nullptr;
    guideDrift_.reset();
    guideMenu_.reset();
    // The control image's slew arrows must not reach a freed guider.
    if (Form_Image)
        Form_Image->SetGuide(nullptr);
    delete Guide;
    Guide = nullptr;
}

// The dialog is made on first use and kept until FreeGuider.
void TForm_CCD_control::CalculateGuidingParameters1Click()
{
    if (!Sett1 || !Guide)
        return;
    if (!guideParamForm_) {
        guideParamForm_ = std::make_unique<TForm_G_Param>(this);
        Form_G_Param = guideParamForm_.get();
    }
    // The matrix is handed over only once the guider is calibrated; otherwise the dialog gets a
    // null pointer.
    RunGuidingParameterDialog(*guideParamForm_, *Sett1, Guide->Calibrated ? &Guide->GuideMatrix : nullptr);
}

// Switches guiding during drift scans by the setting, not by the mark. With GuideDuringZivorOrod
// at 0, on is true, the mark is set and the setting becomes 1; the next call finds 1, clears the
// mark and writes 0.
void TForm_CCD_control::GuidingOnForDriftScan(bool clearStopFlag)
{
    // The mark is the window's own state: a checkable item's trigger has
    // already flipped the item when this runs.
    const bool on = Sett1->GuideDuringZivorOrod == 0;
    // Set outright rather than flipped, so the mark matches the setting from either menu item,
    // whether or not the click has already changed it.
    actions_["GuidingOnForZivorOrod1"]->setChecked(on);
    // Esc raises this flag in Button41Click; only the item in the main Guiding menu lowers it
    // here.
    if (clearStopFlag)
        core::StopFlag = 0;
    Sett1->GuideDuringZivorOrod = on ? 1 : 0;
    // Only a message: guiding stays switched on even when it has not been initialised yet.
    if (on && DriftGuidingInitialised == 0)
        core::ShowMessage("Guiding for Drift Scan should be Initialized before");
}

void TForm_CCD_control::GuidingOnForZivorOrod1Click() { GuidingOnForDriftScan(true); }

void TForm_CCD_control::GuidingonforZivorOrod2Click() { GuidingOnForDriftScan(false); }
