#include "camera/filter_wheel.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "camera/ccd_info.h"
#include "core/program_clock.h"
#include "tests/camera/camera_fixture.h"
#include "tests/camera/image_running.h"

namespace {

using camera_test::CameraTest;
using camera_test::SimCamera;

// The base fixture supplies the settings and a fake view; this one adds the control under test and
// a trace list. No camera is linked until a test calls LinkCamera().
class FilterWheel : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // The global points into this fixture, so TearDown() has to clear it before the list is
        // destroyed.
        core::TimerTrace = &trace;
        // The fake view starts without menu captions. They are filled in before
        // SetStartupMenuState() because the control records filter names from them.
        for (const FilterItem& item : FilterItems())
            view.captions[item.name] = item.caption;
        wheels.SetStartupMenuState();
    }
    void TearDown() override
    {
        core::TimerTrace = nullptr;
        CameraTest::TearDown();
    }
    // One camera on LPT1 with every kind of wheel, linked.
    void LinkCamera(double stepSeconds = 0.0, driver::TimeMode mode = driver::TimeMode::Fast)
    {
        // By default the wheel needs no time to move. A step time of 1.0e6 seconds in real time
        // gives a wheel that never arrives within a test.
        driver::CameraConfig camera = SimCamera({"LPT1"});
        camera.wheels = {1, 2, 3, 4, 5, 8, 9};
        camera.wheelsSet = true;
        camera.timing.wheelStepTime = stepSeconds;
        driver::SimConfig config;
        config.timeMode = mode;
        config.cameras = {camera};
        // This replaces the simulated driver, so the open and link commands have to come after it,
        // in this order.
        driver::ConfigureSimulation(config);
        sbig::OpenDeviceParams open{sbig::kDeviceLpt1, 0, 0};
        sbig::EstablishLinkParams link{0};
        sbig::EstablishLinkResults linked{};
        ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
        ASSERT_EQ(Cmd(sbig::CC_OPEN_DEVICE, &open), 0);
        ASSERT_EQ(Cmd(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);
    }
    core::StringList trace;
    TFilterWheelControl wheels{view};
};

// One row is a menu item and everything its selection should record. The key is a pointer to a
// member of TSetting, so a single test body can check whichever setting belongs to the wheel.
struct SelectionCase {
    const char* item;
    int wheelModel;  // the detected model
    const char* name;
    std::string TSetting::*key;  // the wheel's own key (nullptr: none)
    int panel;                   // the wheel's own panel (0: none)
};

class FilterSelection : public FilterWheel, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(FilterSelection, RecordsTheNameInFilterAndInTheWheelsOwnKey)
{
    const SelectionCase& c = GetParam();
    LinkCamera();
    WheelModel = c.wheelModel;
    // Marks a key that belongs to another wheel, so a selection that writes into the wrong one is
    // noticed. For the CFWL row the roles swap and FilterCFW carries the mark.
    Sett1->FilterCFWL = "untouched";
    if (c.key == &TSetting::FilterCFWL)
        Sett1->FilterCFW = "untouched";
    ASSERT_TRUE(wheels.SelectItem(c.item));
    EXPECT_EQ(Sett1->Filter, c.name);
    EXPECT_EQ(view.PanelText(2, 4), c.name);
    if (c.key) {
        EXPECT_EQ(Sett1->*c.key, c.name);
    }
    if (c.panel) {
        EXPECT_EQ(view.PanelText(2, c.panel), c.name);
    }
    if (c.key != &TSetting::FilterCFWL) {
        EXPECT_EQ(Sett1->FilterCFWL, "untouched");
    } else {
        EXPECT_EQ(Sett1->FilterCFW, "untouched");
    }
    // The time limit must not stay armed once the wheel has arrived, or it would report an error
    // for a finished selection.
    EXPECT_FALSE(view.TimerEnabled("Timer7"));
    EXPECT_TRUE(notifier.Calls().empty());
}

// The recorded name is not the item's name: "Pos91" records "Pos 10". Rows with a null key have no
// setting of their own, and "Red5" has no panel either, so only Filter and the common panel 4 are
// checked there.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FilterSelection,
    ::testing::Values(SelectionCase{"Opaque2", 1, "Opaque", nullptr, 1},
                      SelectionCase{"Blue2", 2, "Blue", nullptr, 1},
                      SelectionCase{"User2ifavailable1", 0, "User", &TSetting::FilterCFW, 2},
                      SelectionCase{"Blue1", 4, "Blue", &TSetting::FilterCFWL, 5},
                      SelectionCase{"Red5", 5, "Red", nullptr, 0},
                      SelectionCase{"Pos91", 0, "Pos 10", &TSetting::FilterCFW10, 5},
                      SelectionCase{"User1", 0, "User", &TSetting::FilterManual, 3}));

TEST_F(FilterWheel, Cfw402RecordsItsFixedNameWhateverTheCaption)
{
    LinkCamera();
    WheelModel = 5;
    // A caption that differs from the expected name shows that the name for this model does not
    // come from the menu.
    view.captions["Red5"] = "Pos1";
    wheels.SelectItem("Red5");
    EXPECT_EQ(Sett1->Filter, "Red");
}

TEST_F(FilterWheel, SerialCfw10IsOpenedOnItsComPortFirst)
{
    LinkCamera();
    // Control 2 is the serial wheel, which ends up as model 9 and needs its port opened before the
    // first move; control 1 gives model 8.
    Sett1->CFW10_Controll = 2;
    wheels.SetCFW10ComPort(3);
    const auto before = Driver().CallCount(sbig::CC_CFW);
    wheels.SelectFilterCFW10(2);
    EXPECT_EQ(wheels.CFW10SerialOpen, 1);
    EXPECT_EQ(wheels.FilterModel, 9);
    EXPECT_EQ(Sett1->FilterCFW10, "Green");
    EXPECT_GE(Driver().CallCount(sbig::CC_CFW) - before, 3);  // open, go to, query

    Sett1->CFW10_Controll = 1;
    // The flag is cleared by hand, because with it still set a wrongly sent open command could be
    // skipped and go unnoticed.
    wheels.CFW10SerialOpen = 0;
    const auto calls = Driver().CallCount(sbig::CC_CFW);
    wheels.SelectFilterCFW10(1);
    EXPECT_EQ(wheels.FilterModel, 8);
    EXPECT_EQ(wheels.CFW10SerialOpen, 0);
    EXPECT_EQ(Driver().CallCount(sbig::CC_CFW) - calls, 2);  // go to, query: never an open
}

TEST_F(FilterWheel, ComPortOutsideOneToFourBecomesOne)
{
    // One value below and one above the range: both fall back to port 1, in the settings and in
    // the menu check marks.
    for (int port : {0, 7}) {
        wheels.SetCFW10ComPort(port);
        EXPECT_EQ(Sett1->CFW10_ComPort, 1);
        EXPECT_TRUE(view.checked["Com11"]);
        EXPECT_FALSE(view.checked["COM41"]);
    }
}

TEST_F(FilterWheel, ABusyWheelEndsAtTheTimeLimit)
{
    LinkCamera(1.0e6, driver::TimeMode::RealTime);
    // The hook runs on each turn of the waiting loop. On the third it fires the time limit by
    // hand, which is the only thing that ends the wait, since the wheel does not arrive.
    view.onProcess = [this](int calls) {
        EXPECT_TRUE(view.TimerEnabled("Timer7"));
        if (calls == 3)
            wheels.Timer7Timer();  // ten seconds have gone by
    };
    Sett1->FilterCFW = "Red";
    wheels.SelectItem("Blue3");
    EXPECT_EQ(view.processCalls, 3);
    EXPECT_EQ(Sett1->Filter, "???");
    EXPECT_EQ(view.PanelText(2, 4), "???");
    EXPECT_EQ(Sett1->FilterCFW, "???");
    EXPECT_FALSE(view.TimerEnabled("Timer7"));
    EXPECT_EQ(notifier.Texts(),
              std::vector<std::string>{" Time limit reached, possible error when selecting filter "});
    ASSERT_EQ(trace.Count(), 1);
    EXPECT_EQ(trace[0], "TForm_CCD_control::Timer7Timer(TObject *Sender)");

    notifier.Clear();
    core::InterpreterActive = 1;
    // The hook acts on the third call exactly. Without this reset the second wait would go on
    // counting from 4 and never end.
    view.processCalls = 0;
    wheels.SelectItem("Blue3");
    EXPECT_TRUE(notifier.Calls().empty());
    // While quiet the same text goes to the error list, there with two leading blanks instead of
    // one.
    EXPECT_EQ(errors.Lines().back(), "  Time limit reached, possible error when selecting filter ");
}

TEST_F(FilterWheel, ASecondSelectionWhileAWheelMovesIsRefused)
{
    LinkCamera(1.0e6, driver::TimeMode::RealTime);
    bool nested = false;
    view.onProcess = [&](int calls) {
        if (calls == 1) {
            // A click (or a script step) between the waiting loop's turns.
            nested = wheels.SelectItem("Red3");
        }
        if (calls == 3)
            wheels.Timer7Timer();
    };
    wheels.SelectItem("Blue3");
    EXPECT_FALSE(nested);
    // The first selection keeps its own time limit and ends by it.
    EXPECT_EQ(view.processCalls, 3);
    EXPECT_EQ(wheels.SelectionWaiting, 0);
    // The order matters: the refusal is shown while the first selection still waits, its time
    // limit afterwards.
    EXPECT_EQ(notifier.Texts(),
              (std::vector<std::string>{" A filter wheel is still moving: select again when it has arrived ",
                                        " Time limit reached, possible error when selecting filter "}));
}

// Where the window has an event loop, a selection returns while its wheel
// moves: the queries run as steps of that loop, the window serves
// everything else between them, and those waiting for the wheel are told
// once at its end. Given up (the program ends), the wheel is queried no
// more and the filter is unknown.
class LoopView final : public camera_test::FakeView {
public:
    // Keeps the step instead of running it and ignores the delay, so a test decides when the next
    // query happens. Returning true tells the control that the step will be run later.
    bool After(int, std::function<void()> step) override
    {
        steps.push_back(std::move(step));
        return true;
    }
    // Runs the steps asked so far (and those they ask), until none is left
    // or `most` have run.
    int RunSteps(int most)
    {
        int ran = 0;
        while (!steps.empty() && ran < most) {
            // The step is moved out and erased before it runs, because it may ask for another one;
            // that push_back can reallocate the vector and would invalidate a reference into it.
            std::function<void()> step = std::move(steps.front());
            steps.erase(steps.begin());
            step();
            ++ran;
            // The wheel moves in real time, so the pause lets it get on between queries.
            // RunSteps(5000) thus waits at least 10 seconds before it gives up.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ran;
    }
    std::vector<std::function<void()>> steps;
};

// Adds a second control on a view with an event loop. The inherited `wheels` stays on the plain
// view, so these tests must use `looped` and `loop`.
class FilterWheelOnALoop : public FilterWheel {
protected:
    void SetUp() override
    {
        FilterWheel::SetUp();
        loop.captions = view.captions;
    }
    LoopView loop;
    TFilterWheelControl looped{loop};
};

TEST_F(FilterWheelOnALoop, ASelectionReturnsWhileItsWheelMovesAndTellsItsEndOnce)
{
    LinkCamera(0.1, driver::TimeMode::RealTime);
    std::vector<bool> told;
    ASSERT_TRUE(looped.SelectItem("Blue3"));
    EXPECT_EQ(looped.SelectionWaiting, 1) << "the wheel still moves";
    EXPECT_EQ(Sett1->Filter, "???");
    EXPECT_EQ(loop.processCalls, 0) << "no loop of its own";
    EXPECT_TRUE(loop.TimerEnabled("Timer7"));
    ASSERT_TRUE(looped.WhenSelectionEnded([&](bool arrived) { told.push_back(arrived); }));
    loop.RunSteps(5000);
    EXPECT_TRUE(loop.steps.empty());
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_EQ(looped.SelectionWaiting, 0);
    EXPECT_EQ(Sett1->Filter, "Blue");
    EXPECT_FALSE(loop.TimerEnabled("Timer7"));
    // With no selection waiting the callback is refused and not kept, so the caller has to notice
    // the false or it would wait for a call that never comes.
    EXPECT_FALSE(looped.WhenSelectionEnded([&](bool arrived) { told.push_back(arrived); }))
        << "nothing waits any more";
}

TEST_F(FilterWheelOnALoop, AGivenUpSelectionIsQueriedNoMoreAndLeavesTheFilterUnknown)
{
    LinkCamera(1.0e6, driver::TimeMode::RealTime);
    std::vector<bool> told;
    ASSERT_TRUE(looped.SelectItem("Blue3"));
    ASSERT_TRUE(looped.WhenSelectionEnded([&](bool arrived) { told.push_back(arrived); }));
    // Three queries run and each asks for the next, so a fourth is pending when the selection is
    // given up.
    loop.RunSteps(3);
    looped.GiveUpSelection();
    // The waiting callback is told inside GiveUpSelection() itself, with false, before any further
    // step runs.
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_EQ(looped.SelectionWaiting, 0);
    EXPECT_EQ(Sett1->Filter, "???");
    EXPECT_FALSE(loop.TimerEnabled("Timer7"));
    // The query already asked finds the selection given up and stops.
    EXPECT_EQ(loop.RunSteps(100), 1);
    EXPECT_EQ(told.size(), 1u);
    // A new selection may start.
    EXPECT_TRUE(looped.SelectItem("Red3"));
    EXPECT_EQ(looped.SelectionWaiting, 1);
    // Ends the new selection as well, so that none is left waiting when the fixture is taken down.
    looped.GiveUpSelection();
}

TEST_F(FilterWheel, DriverFaultsGiveThePartsTexts)
{
    LinkCamera();
    FailNext(sbig::CC_CFW, sbig::CE_FILTER_WHEEL_ERROR);
    wheels.SelectItem("Red3");
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0].rfind(" Error :  35 = ", 0), 0u);
    EXPECT_NE(notifier.Texts()[0].find("Select filter command failed!"), std::string::npos);
    EXPECT_EQ(Sett1->Filter, "???");
    EXPECT_EQ(Sett1->FilterCFW, "???");

    core::InterpreterActive = 1;
    // The fault starts at the second wheel command and lasts for one: the go-to passes and the
    // status query after it fails, which has a text of its own.
    Driver().AddFault({driver::FaultKind::Command, sbig::CC_CFW, 2, 1, sbig::CE_FILTER_WHEEL_ERROR});
    wheels.SelectItem("Red3");
    EXPECT_EQ(errors.Lines().back(), "Query status (when selecting filter) failed!");

    Sett1->CFW10_Controll = 2;
    FailNext(sbig::CC_CFW, sbig::CE_DEVICE_NOT_FOUND);
    wheels.CFW10_Serial_Open_Device(1);
    EXPECT_EQ(errors.Lines().back(), "CFW10_Serial_Open_Device()command failed!");
    // A failed open must leave the flag at 0, so that the port does not count as open.
    EXPECT_EQ(wheels.CFW10SerialOpen, 0);
    EXPECT_EQ(Sett1->FilterCFW10, "???");
}

TEST_F(FilterWheel, InitNeverSendsANegativePositionAndMarksTheWheelsUnknown)
{
    LinkCamera();
    view.SetPanelText(2, 3, "Manual name");
    wheels.SelectItem("Red3");  // selection index 7
    // Errors are counted before and after, since a refused position would add a line here or raise
    // a notice.
    const auto failures = errors.Count();
    wheels.InitFilterWeel();
    EXPECT_EQ(errors.Count(), failures);
    EXPECT_TRUE(notifier.Calls().empty());  // position 0 on the CFW-L model: accepted
    // Panel 3 is left out because it shows the manual filter, which no wheel command moves; its
    // name has to survive.
    for (int panel : {1, 2, 4, 5})
        EXPECT_EQ(view.PanelText(2, panel), "???") << panel;
    EXPECT_EQ(view.PanelText(2, 3), "Manual name");
    EXPECT_EQ(Sett1->FilterCFW, "???");
}

TEST_F(FilterWheel, TypedNamesAndNoWheelAttached)
{
    // Cancelling the input box still records something: "None" goes into the common filter, the
    // wheel's key and its panel.
    notifier.QueueInput("", false);  // cancelled
    wheels.FillInCaption(WheelKind::CFW10);
    EXPECT_EQ(Sett1->Filter, "None");
    EXPECT_EQ(Sett1->FilterCFW10, "None");
    EXPECT_EQ(view.PanelText(2, 5), "None");

    view.SetPanelText(2, 1, "");
    view.SetPanelText(2, 2, "Red");
    // Declaring the wheel absent blanks the common filter, its own key and panel 5, without
    // touching the panel of another wheel.
    wheels.NoWheelAttached(WheelKind::CFW10);
    EXPECT_EQ(Sett1->Filter, "");
    EXPECT_EQ(Sett1->FilterCFW10, "");
    EXPECT_EQ(view.PanelText(2, 5), "");
    EXPECT_EQ(view.PanelText(2, 2), "Red");  // the external wheel keeps its panel
}

TEST_F(FilterWheel, CaptionsComeFromTheNameListsAsFarAsTheyReach)
{
    // The typed list is split at the semicolons and handed out by position: the sixth name lands
    // on "User2ifavailable1", and below the tenth on "Pos91". An item beyond the list keeps the
    // caption it had.
    notifier.QueueInput("a;b;c;d;e;f");
    Filters1->EditCFWNames();
    wheels.SetFilterCaptionsCFW();
    EXPECT_EQ(view.MenuCaption("User2ifavailable1"), "f");
    notifier.QueueInput("1;2;3;4;5;6;7;8;9;10");
    wheels.SetupNames(WheelKind::CFW10);
    EXPECT_EQ(view.MenuCaption("Pos91"), "10");
    EXPECT_EQ(view.MenuCaption("User21"), "User2");  // hidden, keeps its caption
}

} // namespace

namespace {

// A wheel the user declared absent ("No CFW wheel attached") is not moved and
// its filter is not recorded: the header would name a filter nothing put in
// the light path. A second click on the item attaches it again.
TEST_F(FilterWheel, ADeclaredAbsentWheelRefusesSelectionsWithTheMenusReason)
{
    LinkCamera();
    WheelModel = 3;
    view.captions["NoCFWweelattached1"] = "No CFW wheel attached";
    view.SetPanelText(2, 1, "");
    // The call toggles: this one declares the wheel absent, the second one below attaches it
    // again.
    wheels.NoWheelAttached(WheelKind::CFW);
    EXPECT_TRUE(view.checked["NoCFWweelattached1"]);
    const std::string before = Sett1->Filter;
    // An unchanged count shows that the refusal comes before any command is sent, not from the
    // driver.
    const auto calls = Driver().CallCount(sbig::CC_CFW);

    EXPECT_FALSE(wheels.SelectItem("Red3"));
    EXPECT_EQ(Sett1->Filter, before);
    EXPECT_NE(Sett1->Filter, "Red");
    EXPECT_EQ(Sett1->FilterCFW, "");
    EXPECT_EQ(Driver().CallCount(sbig::CC_CFW), calls);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0].rfind(" No CFW wheel attached: the filter stays as it is.", 0), 0u)
        << notifier.Texts()[0];

    // Once the mark is gone the same selection works, so the refusal above came from the menu
    // state alone.
    wheels.NoWheelAttached(WheelKind::CFW);
    EXPECT_FALSE(view.checked["NoCFWweelattached1"]);
    EXPECT_TRUE(wheels.SelectItem("Red3"));
    EXPECT_EQ(Sett1->Filter, "Red");
}


// What the filter steps could change: the panels, the keys the header and
// the settings file take, and the wheel's commands.
struct FilterRecord {
    std::map<std::pair<int, int>, std::string> panels;
    std::string filter, cfw, cfwl, cfw10, manual;
    // Counts wheel commands sent, whether or not the driver accepted them.
    int64_t moves;
    // Compares every member, the command count included, so a single command sent in between
    // already makes two records differ.
    bool operator==(const FilterRecord&) const = default;
};

class FilterStepsRefused : public FilterWheel {
protected:
    void SetUp() override
    {
        FilterWheel::SetUp();
        LinkCamera();
        ASSERT_TRUE(wheels.SelectItem("Red3"));
        ASSERT_EQ(Sett1->Filter, view.MenuCaption("Red3"));
        notifier.Clear();
    }
    FilterRecord Record()
    {
        // The values must follow the order in which FilterRecord declares its members. Five
        // strings stand in a row, so a swapped pair would compile and only mislabel the record.
        return {view.panels,     Sett1->Filter, Sett1->FilterCFW, Sett1->FilterCFWL, Sett1->FilterCFW10,
                Sett1->FilterManual, Driver().CallCount(sbig::CC_CFW)};
    }
    // The steps of the Filter menu that move a wheel or name its filter.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"Init Filter Wheel", [this] { wheels.InitFilterWeel(); }},
        {"select Green", [this] { wheels.SelectItem("Green3"); }},
        {"select a manual filter", [this] { wheels.SelectItem("Green4"); }},
        {"Fill in a Caption", [this] { wheels.FillInCaption(WheelKind::CFW); }},
        {"No CFW wheel attached", [this] { wheels.NoWheelAttached(WheelKind::CFW); }},
    };
};

TEST_F(FilterStepsRefused, DuringAnImageNoFilterStepMovesOrNamesAnything)
{
    for (const auto& [name, step] : steps) {
        const FilterRecord before = Record();
        // An answer is ready in case a step opens its input box: a caption step that wrongly went
        // ahead would record "Typed" and fail the comparison.
        notifier.QueueInput("Typed");
        {
            // The image ends with this block, and the record is compared after that.
            camera_test::ImageRunning image;
            step();
        }
        EXPECT_TRUE(Record() == before) << name << ": " << Sett1->Filter;
        // Stops the test before back() is called on an empty list.
        ASSERT_FALSE(notifier.Texts().empty()) << name;
        EXPECT_NE(notifier.Texts().back().find("An image is being taken"), std::string::npos) << name;
        notifier.Clear();
    }
}

// A wheel whose commands the camera refuses never moved: its filter is
// still the one it holds, not "???".
TEST_F(FilterStepsRefused, ACameraThatRefusesTheWheelLeavesItsFilterKnown)
{
    for (const char* item : {"Green3", "Blue3"}) {
        // A count of 100 covers every wheel command of both steps below. The rest is cleared
        // before the next item, whose first record is taken afresh.
        FailNext(sbig::CC_CFW, sbig::CE_SHARE_ERROR, 100);
        const FilterRecord before = Record();
        wheels.InitFilterWeel();
        wheels.SelectItem(item);
        Driver().ClearFaults();
        FilterRecord after = Record();
        // Refused commands are counted too, so the two counts may differ here. They are made equal
        // so that only names and panels decide.
        after.moves = before.moves;
        EXPECT_TRUE(after == before) << item << ": " << Sett1->Filter;
    }
}

} // namespace
