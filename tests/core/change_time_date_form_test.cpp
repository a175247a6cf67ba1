// The time and date window on a clock of the virtual counter and a fake
// system clock: which fields show, the time-zone menu, the field colours,
// the display tick, the refused sets and a screenshot.

#include "core/change_time_date_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include "core/edit_confirm_qt.h"
#include "core/shared_globals.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"

namespace {

constexpr int64_t kRate = 1'024'000;

QColor Colour(core::EditColor c) { return core::EditColorToQColor(c); }

// 2000-01-01 12:00:00 local time, one hour east of Greenwich; the clock at
// system time.
class TimeDateFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "change_time_date_form_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    TimeDateFormTest() : notifierScope(notifier)
    {
        core::InterpreterActive = 0;
        system.SetLocalNow(test_support::Calendar(2000, 1, 1, 12, 0, 0), 60);
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetFrequencyCPU(kRate);
        counter.Set(100 * kRate);
        clock->InitFromSystemTimer();
        clock->SetNoMessages(0);
        form = std::make_unique<TChange_Time_Date>(clock.get());
    }

    void Tick()
    {
        form->Timer1Timer();
    }

    platform::VirtualCounter counter{kRate};
    platform::FakeSystemClock system;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TChange_Time_Date> form;
};

TEST_F(TimeDateFormTest, ParisAtUTGoesToMinutesAheadSystemTime)
{
    form->RadioButton1Click();
    EXPECT_FALSE(form->Edit21->isHidden());
    EXPECT_FALSE(form->Button9->isHidden());
    EXPECT_TRUE(form->Edit15->isHidden());
    EXPECT_TRUE(form->Button3->isHidden());
    form->N0London1Click(60);
    EXPECT_EQ(form->Edit21->text(), "-60");
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), -60);
    form->Daylightsavingtime1->trigger();
    EXPECT_EQ(clock->GetDLSaving(), 1);
    form->findChild<QAction*>("N60Paris1")->trigger();
    EXPECT_EQ(form->Edit21->text(), "-120");
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), -120);
}

TEST_F(TimeDateFormTest, ParisAtSystemTimeGoesToMinutesAheadUT)
{
    EXPECT_FALSE(form->Edit15->isHidden());
    EXPECT_TRUE(form->Edit21->isHidden());
    const long double jd = clock->GetJulianDay();
    const long double before = clock->GetMinutesAheadUT();
    form->N0London1Click(60);
    EXPECT_EQ(form->Edit15->text(), "60");
    EXPECT_EQ(clock->GetMinutesAheadUT(), 60);
    EXPECT_NEAR(double(clock->GetJulianDay() - jd), double(-(60 - before) / 1440), 1e-9);
    int minute = -1;
    Tick();
    (void)minute;
    EXPECT_EQ(form->Edit7->text(), "12");
    EXPECT_EQ(form->Edit8->text(), "0");
}

TEST_F(TimeDateFormTest, FieldsAreColouredByTheirChecks)
{
    struct Case { QLineEdit* edit; const char* text; core::EditColor colour; };
    const Case cases[] = {
        {form->Edit4, "2105", core::clYellow}, {form->Edit4, "2024", core::clWhite},
        {form->Edit5, "13", core::clYellow},   {form->Edit5, "x", core::clRed},
        {form->Edit6, "32", core::clYellow},   {form->Edit11, "abc", core::clRed},
        {form->Edit16, "0", core::clRed},      {form->Edit16, "abc", core::clRed},
        {form->Edit16, "900000000", core::clWhite}, {form->Edit16, "5000000000", core::clYellow},
    };
    for (const Case& c : cases) {
        c.edit->setText(c.text);
        EXPECT_EQ(core::LineEditColor(c.edit), Colour(c.colour)) << c.edit->objectName().toStdString() << " " << c.text;
    }
}

TEST_F(TimeDateFormTest, UseThisFrequencyTakesOnlyAnAcceptedField)
{
    const long double hz = clock->GetFrequencyCPU();
    // "900000000" is a frequency, but not this 1.024 MHz counter's.
    for (const char* refused : {"0", "abc", "900000000"}) {
        form->Edit16->setText(refused);
        form->Button8Click();
        EXPECT_EQ(clock->GetFrequencyCPU(), hz) << refused;
    }
    form->Edit16->setText("1024100");
    form->Button8Click();
    EXPECT_EQ(clock->GetFrequencyCPU(), 1024100.0L);
}

TEST_F(TimeDateFormTest, TickRoundsTheShownSecond)
{
    counter.Advance(int64_t(41.25 * kRate));
    Tick();
    EXPECT_EQ(form->Edit9->text(), "42");
    EXPECT_EQ(form->Edit1->text(), "2000");
    EXPECT_TRUE(form->RadioButton2->isChecked());
    EXPECT_EQ(form->Edit16->text(), "1024000.000");
}

TEST_F(TimeDateFormTest, UseUTWhileAtUTOnlyRefills)
{
    form->RadioButton1Click();
    ASSERT_EQ(clock->GetIsAtUT(), 1);
    const core::TimeDateRecord reference = clock->GetReference();
    const long double ahead = clock->GetMinutesAheadSystemTimer();
    form->Edit4->setText("1999");
    form->RadioButton1Click();
    EXPECT_EQ(clock->GetReference().JulianDay, reference.JulianDay);
    EXPECT_EQ(clock->GetMinutesAheadSystemTimer(), ahead);
    EXPECT_EQ(clock->GetIsAtUT(), 1);
    EXPECT_EQ(form->Edit4->text(), "2000");
}

TEST_F(TimeDateFormTest, ImpossibleOrRefusedFieldsDoNotSetTheClock)
{
    const long double jd = clock->GetReferenceJulianDay();
    struct Case { QLineEdit* edit; const char* text; const char* message; };
    const Case cases[] = {
        {form->Edit5, "13", " The clock is not set: the month (Edit5) must be 1 to 12 "},
        {form->Edit6, "32", " The clock is not set: the day (Edit6) must be 1 to 31 "},
        {form->Edit12, "abc", " The clock is not set: the second (Edit12) is no valid number "},
    };
    for (const Case& c : cases) {
        form->Button1Click();
        c.edit->setText(c.text);
        form->Button2Click();
        EXPECT_EQ(clock->GetReferenceJulianDay(), jd) << c.text;
        ASSERT_FALSE(notifier.Calls().empty());
        EXPECT_EQ(notifier.Calls().back().text, c.message);
    }
    form->Button1Click();
    form->Edit4->setText("2024");
    form->Button2Click();
    core::TimeDateRecord r;
    clock->GetTimeDateRecord(r);
    EXPECT_EQ(r.Year, 2024);
}

// The change fields show the time now when the window opens and keep up
// with the clock while it is open, until the user types in one.
TEST_F(TimeDateFormTest, ChangeFieldsFollowTheClockUntilTyped)
{
    counter.AdvanceSeconds(3 * 60 + 7);
    form->show();
    form->Timer1->stop();
    EXPECT_EQ(form->Edit11->text(), "3");
    EXPECT_EQ(form->Edit12->text(), "7");
    counter.AdvanceSeconds(60);
    Tick();
    EXPECT_EQ(form->Edit11->text(), "4");
    EXPECT_EQ(form->Edit12->text(), "7");

    form->Edit10->setText("6");
    counter.AdvanceSeconds(60);
    Tick();
    EXPECT_EQ(form->Edit10->text(), "6");
    EXPECT_EQ(form->Edit11->text(), "4");

    form->Button1Click();  // "Time now": the fields follow again
    counter.AdvanceSeconds(60);
    Tick();
    EXPECT_EQ(form->Edit10->text(), "12");
    EXPECT_EQ(form->Edit11->text(), "6");
    form->hide();
}

// While an image is read the window's sets are refused with the text a
// second image start gets, shown once, and the clock keeps its time.
TEST_F(TimeDateFormTest, SetsAreRefusedWhileTheClockIsHeld)
{
    const std::string held = " An image is being taken, \n wait until it has ended ";
    clock->SetStepHold([] { return true; }, held);
    const core::TimeDateRecord reference = clock->GetReference();
    struct Case { const char* name; QLineEdit* edit; const char* text; void (TChange_Time_Date::*click)(); };
    const Case cases[] = {
        {"Set the Tarvelo-Timer to the changed time", form->Edit10, "6", &TChange_Time_Date::Button2Click},
        {"Change only minutes ahead UT", form->Edit15, "120", &TChange_Time_Date::Button3Click},
        {"Set Tarvelo-Timer to system timer", nullptr, nullptr, &TChange_Time_Date::Button6Click},
        {"use UT", nullptr, nullptr, &TChange_Time_Date::RadioButton1Click},
    };
    for (const Case& c : cases) {
        notifier.Clear();
        form->Button1Click();
        if (c.edit) c.edit->setText(c.text);
        (form.get()->*c.click)();
        EXPECT_EQ(clock->GetReference().JulianDay, reference.JulianDay) << c.name;
        EXPECT_EQ(clock->GetMinutesAheadUT(), reference.MinutesAheadUT) << c.name;
        EXPECT_EQ(clock->GetIsAtUT(), 0) << c.name;
        EXPECT_EQ(notifier.Texts(), std::vector<std::string>{held}) << c.name;
    }
}

// The steps that reach the clock through a step of their own name it when
// refused: a time zone picked (not the minutes step it runs) and the
// switches between UT and system time, which stay as the clock is.
TEST_F(TimeDateFormTest, ATimeZonePickedOrASwitchRefusedNamesItself)
{
    const std::string held = " An image is being taken, \n wait until it has ended ";
    clock->SetStepHold([] { return true; }, held);
    const core::TimeDateRecord reference = clock->GetReference();
    QAction* zone = form->findChild<QAction*>("N60Paris1");
    ASSERT_NE(zone, nullptr);
    struct Case {
        const char* step;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"Change Time Zone", [&] { zone->trigger(); }},
        {"use UT", [&] { form->RadioButton1->click(); }},
    };
    for (const Case& c : cases) {
        notifier.Clear();
        c.act();
        EXPECT_EQ(clock->GetReference().JulianDay, reference.JulianDay) << c.step;
        EXPECT_EQ(clock->GetMinutesAheadUT(), reference.MinutesAheadUT) << c.step;
        EXPECT_EQ(clock->GetIsAtUT(), 0) << c.step;
        EXPECT_FALSE(form->RadioButton1->isChecked()) << c.step;
        EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" " + std::string(c.step) + ":" + held}) << c.step;
    }
}

TEST_F(TimeDateFormTest, ARefusedSystemClockSetIsShown)
{
    system.RefuseWith("Operation not permitted");
    form->Button5Click();
    EXPECT_FALSE(form->StatusLabel->text().isEmpty());
    system.RefuseWith("");
    form->Button5Click();
    EXPECT_TRUE(form->StatusLabel->text().isEmpty());
    EXPECT_FALSE(system.Records().empty());
}

// Esc closes the window as it closes Settings, GPS and the help windows:
// pressed in a field or on the window itself, it is minimised and stops its
// tick; a shown window takes Esc again after it was brought back.
TEST_F(TimeDateFormTest, EscClosesTheWindowFromAFieldOrTheWindow)
{
    for (QWidget* target : {static_cast<QWidget*>(form->Edit10), static_cast<QWidget*>(form.get())}) {
        SCOPED_TRACE(target->objectName().toStdString());
        form->showNormal();
        form->Timer1->start();
        ASSERT_FALSE(form->isMinimized());
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &esc);
        EXPECT_TRUE(form->isMinimized());
        EXPECT_FALSE(form->Timer1->isActive());
    }
}

// The line under the clock gives what the clock was last set from, as the
// one record gives it: a step by hand or a change of zone that moves UT is
// the hand's and no sync, a set from a time source names that source, and
// a change that keeps UT keeps it. Every tick shows the bound grown to now,
// also within one minute (the slow fields wait for the next).
TEST_F(TimeDateFormTest, TheSetFromLineGivesTheClocksRecordWithItsBoundGrownToNow)
{
    core::ClockSetting sntp;
    sntp.Source = core::TimeSource::Sntp;
    sntp.Synchronised = true;
    sntp.Stratum = 2;
    sntp.ReferenceId = 0x7F000001u;
    sntp.RootDelay = 0.001L;
    sntp.RootDispersion = 0.0005L;
    struct Row {
        const char* name;
        std::function<void()> set;
        const char* shown;  // the line up to its bound, just after the set
        const char* aged;   // the same 20 s later
    };
    const Row rows[] = {
        {"SNTP", [&] { clock->SetFromSource(0.003L, 0.0005L, false, sntp); },
         "SNTP, synchronised, bound 0.000500 s", "SNTP, synchronised, bound 0.000800 s"},
        {"typed time",
         [&] {
             form->Edit12->setText("30");
             form->Button2Click();
         },
         "hand, not synchronised, bound 0.000000 s", "hand, not synchronised, bound 0.000300 s"},
        {"minutes ahead UT changed",
         [&] {
             form->Edit15->setText("-90");
             form->Button3Click();
         },
         "hand, not synchronised, bound 0.000000 s", "hand, not synchronised, bound 0.000300 s"},
        {"time zone that moves UT", [&] { form->N0London1Click(60); }, "hand, not synchronised, bound 0.000000 s",
         "hand, not synchronised, bound 0.000300 s"},
        // The clock shows its time 0 minutes ahead of UT: London keeps UT,
        // and with it the SNTP set.
        {"time zone that keeps UT", [&] { form->N0London1Click(0); }, "SNTP, synchronised, bound 0.000500 s",
         "SNTP, synchronised, bound 0.000800 s"},
        // Taken at local time, a synchronised system clock is no UT.
        {"system clock at local time",
         [&] {
             system.SetSynchronisation({true, 0.002L});
             form->Button6Click();
         },
         "system clock, not synchronised, bound 0.000000 s", "system clock, not synchronised, bound 0.000300 s"},
        // At UT, with the system time an hour ahead (Paris), it is UT.
        {"system clock at UT",
         [&] {
             system.SetSynchronisation({true, 0.002L});
             form->RadioButton1Click();
             form->N0London1Click(60);
             form->Button6Click();
         },
         "system clock, synchronised, bound 0.002000 s", "system clock, synchronised, bound 0.002300 s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        system.SetSynchronisation({});
        clock->InitFromSystemTimer();
        // Every row but the SNTP one starts from a set by SNTP.
        clock->SetFromSource(0, 0.0005L, false, sntp);
        form->Button1Click();
        Tick();
        row.set();
        Tick();
        const QString shown = form->Edit22->text();
        EXPECT_TRUE(shown.startsWith(row.shown)) << shown.toStdString();
        EXPECT_EQ(shown.toStdString(), clock->SettingText());
        EXPECT_TRUE(form->Edit22->isReadOnly());
        counter.AdvanceSeconds(20);
        Tick();
        EXPECT_TRUE(form->Edit22->text().startsWith(row.aged)) << form->Edit22->text().toStdString();
    }
}

TEST_F(TimeDateFormTest, Screenshot)
{
    const std::string folder = test_support::FreshOutputFolder("time_date_window");
    form->resize(900, 560);
    form->show();
    form->Timer1->stop();
    counter.Advance(int64_t(41.25 * kRate));
    Tick();
    QApplication::processEvents();
    EXPECT_TRUE(form->grab().toImage().save(QString::fromStdString(folder + "time_date_window.png")));
}

}  // namespace
