// The GPS window end to end, offscreen: acquisitions from a simulated
// receiver (a pseudo-terminal carrying each second's sentences, pulse edges
// scripted on the virtual counter), the hints, the auto mode, the clocks it
// sets (a fake system clock that records), the receiver data pages, and the
// status list saved through the window's own "save". The pictures and the
// status file stay in build/test-output/gps_form/.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "core/my_time_date.h"
#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/pps_edge.h"
#include "platform/system_clock.h"
#include "tests/app/program_fixture.h"
#include "tests/timesync/simulated_gps_receiver.h"
#include "timesync/comm_settings_form.h"
#include "timesync/gps_form.h"

namespace {

constexpr int64_t kTps = 10'000'000;

long double S2005(int h, int mi, long double s)
{
    return core::TimeUtility::SecondsSince2005(2025, 6, 1, h, mi, s);
}

std::vector<std::string> Lines(const QListWidget* list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list->count(); ++i)
        lines.push_back(list->item(i)->text().toStdString());
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class GpsForm : public ::testing::Test {
protected:
    GpsForm() : counter_(kTps, 0), useCounter_(counter_), useClock_(clock_), useSource_(source_)
    {
        test_support::App();
        folder_ = test_support::PreparedProgramFolder();
        core::InterpreterActive = 0;
        platform::CalendarTime utc;
        utc.year = 2025;
        utc.month = 6;
        utc.day = 1;
        utc.hour = 11;
        utc.minute = 59;
        utc.second = 58;
        clock_.SetNow(platform::InstantOfUtcFields(utc));
        programClock_ = std::make_unique<core::TimeDate>(counter_, clock_);
        // Each counter reading moves it 0.1 s, so a read window ends.
        counter_.SetStepPerRead(kTps / 10);
        form_ = std::make_unique<TGPS_Form1>();
        form_->Attach(programClock_.get(), nullptr);
        form_->PortDevicePattern = pty_.PortPath();
    }

    // Pulses at counter seconds from..from+n-1, each naming UT 12:00:k; the
    // receiver reports eight satellites in its solution. `warnFirst`: the
    // first second's RMC says 'V' (and its GGA has no fix).
    void Pulses(int from, int n, bool warnFirst = false)
    {
        for (int k = from; k < from + n; ++k) {
            gps_test::ReceiverOptions o;
            o.valid = !(warnFirst && k == from);
            std::string bytes = gps_test::ReceiverSecond(S2005(12, 0, k), o);
            const std::string gsa = gps_test::NmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
            bytes.replace(bytes.find(gsa), gsa.size(),
                          gps_test::NmeaSentence("GPGSA,A,3,04,05,09,12,24,25,29,31,,,,,2.5,1.3,2.1"));
            source_.AddEdge({k * kTps, platform::kPpsCtsOn, [this, bytes] { pty_.SendAndSettle(bytes); }});
        }
    }

    // The acquisition runs on the event loop: turns it until the run under
    // way has ended (a generous bound for a loaded machine).
    bool Settle()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (form_->Acquiring() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !form_->Acquiring();
    }
    // "Get GPS-Time! " pressed and its acquisition ended: its result.
    int Acquired()
    {
        if (!form_->Button5Click())
            return -2;
        EXPECT_TRUE(Settle());
        return form_->LastAcquisitionResult;
    }

    std::string Text(const QLabel* l) { return l->text().toStdString(); }
    void Shoot(const std::string& name)
    {
        form_->grab().save(QString::fromStdString(test_support::OutputFolder("gps_form") + name));
    }

    std::string folder_;
    platform::VirtualCounter counter_;
    platform::ScopedCounter useCounter_;
    platform::FakeSystemClock clock_;
    platform::ScopedSystemClock useClock_;
    platform::ScriptedPpsEdgeSource source_;
    platform::ScopedPpsEdgeSource useSource_;
    platform::RecordingNotifier notifier_;
    platform::ScopedNotifier useNotifier_{notifier_};
    gps_test::PtyPair pty_;
    std::unique_ptr<core::TimeDate> programClock_;
    std::unique_ptr<TGPS_Form1> form_;
};

// Every box of the window says what it holds: each text field has the
// caption whose buddy it is.
TEST_F(GpsForm, EveryBoxHasItsCaption)
{
    const auto edits = form_->findChildren<QLineEdit*>();
    ASSERT_FALSE(edits.isEmpty());
    const auto labels = form_->findChildren<QLabel*>();
    for (QLineEdit* edit : edits) {
        const bool captioned = std::any_of(labels.begin(), labels.end(), [edit](const QLabel* label) {
            return label->buddy() == edit && !label->text().trimmed().isEmpty();
        });
        EXPECT_TRUE(captioned) << edit->objectName().toStdString() << " has no caption";
    }
}

TEST_F(GpsForm, AcquiresNineEdgesShowsTheResultAndTheReceiverPages)
{
    TGPS_Form1& f = *form_;
    f.show();
    // Before any acquisition the pages show the parser's reset values.
    f.Button14->click();
    EXPECT_EQ(f.Edit4->text(), "manual");
    EXPECT_EQ(f.Edit5->text(), "fix not available");

    ASSERT_EQ(f.WaitSeconds, 9);
    Pulses(1, 9);
    f.Button5->click();
    ASSERT_TRUE(Settle());
    const std::string edit1 = f.Edit1->text().toStdString();
    EXPECT_EQ(edit1, "rdtsc count 90000000  Time 12:00:09.00000 Herz 10000000");
    EXPECT_EQ(Text(f.Label14), "Data OK");
    EXPECT_EQ(Text(f.Label15), "Sats used: 8");
    EXPECT_TRUE(f.LabelWait->isHidden());
    EXPECT_FALSE(f.Label13->isHidden());
    EXPECT_FALSE(f.Label11->isHidden());
    EXPECT_FALSE(f.LabelCheckOffset->isHidden());
    EXPECT_TRUE(f.LabelGetGPSTime->isHidden());
    EXPECT_EQ(f.Edit2->text().toStdString().rfind(" Offset: GPS-Tarvelo   = ", 0), 0u);
    const std::vector<std::string> status = Lines(f.ListBox1);
    EXPECT_TRUE(Has(status, " COM Event  CTS_ON "));
    EXPECT_TRUE(Has(status, edit1));
    EXPECT_TRUE(Has(status, " Deviation Herz = 0.000000000"));
    EXPECT_EQ(f.GPSDataReady, 1);

    // The pages, each shown and pictured.
    f.Button13->click();
    ASSERT_EQ(f.StringGrid1->rowCount(), 5);
    ASSERT_EQ(f.StringGrid1->columnCount(), 37);
    EXPECT_EQ(f.StringGrid1->item(0, 0)->text(), "PPN");
    EXPECT_EQ(f.StringGrid1->item(4, 0)->text(), "Elevation");
    EXPECT_EQ(f.StringGrid1->item(0, 1)->text(), "4");
    EXPECT_EQ(f.StringGrid1->item(2, 1)->text(), "true");
    f.Button14->click();
    EXPECT_EQ(f.Edit4->text(), "automatic 2D/3D");
    EXPECT_EQ(f.Edit5->text(), "3D");
    f.Button15->click();
    const std::vector<std::string> rmc = Lines(f.ListBox2);
    ASSERT_EQ(rmc.size(), 9u);
    EXPECT_EQ(rmc[1], "UTC  12:00:09.00");
    EXPECT_EQ(rmc[2], "Data status:  Data valid ");
    EXPECT_EQ(rmc[7], "UT Date   2025-06-01");
    const char* pages[] = {"gps_form_status.png", "gps_form_gpgsv.png", "gps_form_gpgsa.png", "gps_form_other.png"};
    for (int i = 0; i < 4; ++i) {
        f.PageControl1->setCurrentIndex(i);
        Shoot(pages[i]);
    }
    f.Button19->click();
    EXPECT_EQ(Lines(f.ListBox2)[2], "UT Date   2025-06-01");
}

TEST_F(GpsForm, AutoModeRetriesAfterAReceiverWarningThenSetsBothClocks)
{
    TGPS_Form1& f = *form_;
    f.show();
    f.WaitSeconds = 3;
    Pulses(1, 3, true);
    f.Button3->click();
    ASSERT_TRUE(Settle());
    // The first second said 'V': the clocks stay, the timer goes on.
    EXPECT_TRUE(f.Timer3->isActive());
    EXPECT_EQ(f.Timer3->interval(), 6000);
    EXPECT_EQ(Text(f.Label14), "Receiver Warning");
    EXPECT_TRUE(clock_.Records().empty());
    EXPECT_TRUE(f.LabelTimerSet->isHidden());

    Pulses(5, 3);
    f.Timer3Timer();
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(f.Timer3->isActive());
    EXPECT_FALSE(f.LabelTimerSet->isHidden());
    ASSERT_EQ(clock_.Records().size(), 1u);
    // The system clock was set to the GPS time of that moment (UTC).
    const long double setTo = clock_.Records()[0].utc.tv_sec + clock_.Records()[0].utc.tv_nsec / 1e9L;
    EXPECT_GT(setTo, 1748779200.0L + 7);  // after 2025-06-01 12:00:07 UTC
    EXPECT_LT(setTo, 1748779200.0L + 15);
    EXPECT_NEAR(static_cast<double>(f.GetGPSOffsetTarvelo()), 0.0, 0.05);
    const std::vector<std::string> status = Lines(f.ListBox1);
    const auto at = std::find(status.begin(), status.end(), " Timer(s) set ");
    ASSERT_NE(at, status.end());
    ASSERT_GE(status.end() - at, 4);
    EXPECT_EQ(at[1], "Data valid");
    EXPECT_EQ(at[2], "Sats used: 8");
    EXPECT_EQ(at[3].rfind("Offset: 2.", 0), 0u) << at[3];
    // Both clocks set: the result hints are gone.
    EXPECT_TRUE(f.Label13->isHidden());
    EXPECT_TRUE(f.Label11->isHidden());
    EXPECT_TRUE(f.LabelCheckStatus->isHidden());
    EXPECT_EQ(Text(f.Label14), "        ");

    // The status list through the window's own "save".
    const std::string out = test_support::OutputFolder("gps_form");
    notifier_.QueueFile(out + "status.txt");
    f.Button12->click();
    const platform::NotifierCall save = notifier_.Calls().back();
    EXPECT_EQ(save.file.fileName, "status.txt");
    EXPECT_EQ(save.file.defaultExtension, "txt");
    EXPECT_EQ(save.file.initialFolder, folder_);
    std::ifstream saved(out + "status.txt");
    std::string first;
    std::getline(saved, first);
    EXPECT_EQ(first, status[0] + "\r");
    f.PageControl1->setCurrentIndex(0);
    Shoot("gps_form.png");
}

TEST_F(GpsForm, AFailedAutoTickSetsNothingFromTheEarlierClockAndStopEndsTheMode)
{
    TGPS_Form1& f = *form_;
    f.WaitSeconds = 3;
    Pulses(1, 3);
    ASSERT_EQ(Acquired(), 0);
    // No pulse now: the acquisition times out, the earlier (good) GPS clock
    // stays, and the tick must not set the clocks from it.
    f.Button3->click();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(clock_.Records().empty());
    EXPECT_TRUE(f.Timer3->isActive());
    EXPECT_TRUE(Has(Lines(f.ListBox1), "Error -1"));
    EXPECT_FALSE(f.LabelWait->isHidden());
    // Esc is the window's "ESC / Stop ".
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&f, &esc);
    EXPECT_FALSE(f.Timer3->isActive());
    EXPECT_TRUE(f.LabelWait->isHidden());
}

// A failed acquisition outside the auto mode: "Wait ! " goes, "try again"
// comes, and the result lines say they hold the previous result.
TEST_F(GpsForm, AFailedAcquisitionMarksThePreviousResult)
{
    TGPS_Form1& f = *form_;
    f.WaitSeconds = 3;
    Pulses(1, 3);
    ASSERT_EQ(Acquired(), 0);
    const QString good = f.Edit1->text();
    ASSERT_FALSE(good.isEmpty());
    EXPECT_EQ(Acquired(), -1);  // no pulse now
    EXPECT_TRUE(f.LabelWait->isHidden());
    EXPECT_FALSE(f.LabelTryAgain->isHidden());
    EXPECT_EQ(f.Edit1->text(), good + " (previous result, the last acquisition failed)");
    EXPECT_TRUE(f.Edit2->text().endsWith(" (previous result, the last acquisition failed)"));
    EXPECT_EQ(Acquired(), -1);  // marked once
    EXPECT_EQ(f.Edit1->text(), good + " (previous result, the last acquisition failed)");
}

// The acquisition runs while the window goes on: its log shows second by
// second, a second press is refused with a status line, and Stop ends it
// with the seconds it has.
TEST_F(GpsForm, AnAcquisitionLeavesTheWindowFreeAndStopEndsItWithTheSecondsItHas)
{
    TGPS_Form1& f = *form_;
    Pulses(1, 9);
    ASSERT_TRUE(f.Button5Click());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (f.GPSNew.AcceptedEdges() < 3 && f.Acquiring() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(f.Acquiring());
    ASSERT_GE(f.GPSNew.AcceptedEdges(), 3);
    // The log of the seconds taken shows while the run goes on.
    EXPECT_TRUE(Has(Lines(f.ListBox1), " COM Event  CTS_ON "));
    EXPECT_FALSE(f.Button5Click());
    EXPECT_TRUE(Has(Lines(f.ListBox1), timesync::GpsTime::kAcquisitionRunning));
    f.Button4->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(f.LastAcquisitionResult, 0);
    const int taken = f.GPSNew.LastAcceptedEdges;
    EXPECT_GE(taken, 3);
    EXPECT_LT(taken, 9);
    const std::vector<std::string> status = Lines(f.ListBox1);
    EXPECT_TRUE(Has(status, " Stopped "));
    // Fewer seconds than asked: a result to see, none to set a clock from.
    EXPECT_EQ(f.GPSDataReady, 0);
    EXPECT_GT(source_.Remaining(), 0u);
}

TEST_F(GpsForm, HintsAndRefusalsBeforeAnyData)
{
    TGPS_Form1& f = *form_;
    programClock_->SetMinutesAheadSystemTimer(-60);
    f.FormActivate();
    EXPECT_FALSE(f.LabelCheckSettings->isHidden());
    EXPECT_EQ(f.MinutesAheadUT, 60);

    f.Button6->click();
    EXPECT_EQ(notifier_.Texts(), (std::vector<std::string>{"  get GPS Time first "}));
    f.Button1->click();
    f.Button2->click();
    f.Button10->click();
    const std::vector<std::string> status = Lines(f.ListBox1);
    EXPECT_EQ(status, (std::vector<std::string>{" Can not set System Timer, get GPS Time first ",
                                                " Can not set Tarvelo Timer, get GPS Time first ",
                                                " Can not set Tarvelo Timer, get GPS Time first "}));
    EXPECT_TRUE(clock_.Records().empty());
    EXPECT_EQ(f.TimeText(1), "press: \"Get GPS-Time!\" first");

    // The settings dialog: loaded from the window, its minutes field off,
    // the values back on OK; the hints move on to "Get GPS-Time ".
    f.ExecModal = [](QDialog& d) {
        auto& dialog = static_cast<TCommSettingsForm&>(d);
        EXPECT_FALSE(dialog.Edit2->isEnabled());
        EXPECT_EQ(dialog.Edit2->text(), "60");
        dialog.Edit1->setText("4");
        dialog.Edit3->setText("0.125");
        dialog.Button1->click();
        return d.result();
    };
    f.Button7->click();
    EXPECT_EQ(f.WaitSeconds, 4);
    EXPECT_EQ(f.AddOffset, 0.125L);
    EXPECT_TRUE(f.LabelCheckSettings->isHidden());
    EXPECT_FALSE(f.LabelGetGPSTime->isHidden());
    EXPECT_FALSE(f.LabelOrAuto->isHidden());
    // The window becomes active again as the dialog closes: the settings
    // were confirmed, so the hint stays away.
    f.FormActivate();
    EXPECT_TRUE(f.LabelCheckSettings->isHidden());

    f.Button8->click();
    EXPECT_EQ(f.ListBox1->count(), 0);
    EXPECT_EQ(f.Status.Count(), 0);

    // The file is written whole when the window goes.
    form_.reset();
    core::IniFile file(folder_ + "setGetGPSTime.ini");
    EXPECT_EQ(file.ReadSection("Items").size(), 23u);
    EXPECT_EQ(file.ReadInteger("Items", "WaitSeconds", 0), 4);
    EXPECT_EQ(file.ReadString("Items", "AddOffset", ""), "0.125");
}

TEST_F(GpsForm, WaitSecondsNineMakeAnAutoTickEveryEighteenSeconds)
{
    TGPS_Form1& f = *form_;
    f.Button3->click();  // no receiver: the tick fails, the timer stays
    ASSERT_TRUE(Settle());
    EXPECT_EQ(f.Timer3->interval(), 18000);
    EXPECT_TRUE(f.Timer3->isActive());
    f.Button4->click();
    EXPECT_FALSE(f.Timer3->isActive());
}

} // namespace
