// The SNTP window as the image steps see it: the before-image wait ends
// even when no time comes, an image's line records go to its own file and
// no other record does, and setting the clock before an image keeps the
// calibrate flag unless the image asks to calibrate.
#include "app/sntp_image_link.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/counter.h"
#include "platform/main_thread_qt.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "timesync/sntp_form.h"

namespace {

class SntpImageLink : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "sntp_image_link_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    SntpImageLink() : scope(notifier)
    {
        core::InterpreterActive = 0;
        folder = test_support::FreshOutputFolder("sntp_image_link/" + test_support::CurrentTestName());
        clock = std::make_unique<core::TimeDate>(counter, platform::CurrentSystemClock());
        clock->SetFrequencyCPU(1'000'000'000);
        clock->InitFromSystemTimer();
        // No server at all: nothing is ever sent.
        form = std::make_unique<TSNTPForm1>(nullptr, clock.get(), folder);
        link = std::make_unique<TSntpFormLink>(*form);
    }
    std::string folder;
    platform::MonotonicRawCounter counter;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scope;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TSNTPForm1> form;
    std::unique_ptr<TSntpFormLink> link;
};

TEST_F(SntpImageLink, AFailingDialHoldsTheImageBackOnlyUntilTheLimit)
{
    core::StringList errors;
    core::InterpreterErrors = &errors;
    form->ConnectA = 1;  // no dial command: every dial fails
    form->Client().SecToDail = 1;
    EXPECT_EQ(link->WaitLimitSeconds(), 6);
    QElapsedTimer waited;
    waited.start();
    link->GetTime();
    while (!link->Done() && waited.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(link->Done());
    EXPECT_GE(waited.elapsed(), 5900);
    // Its own limit ended it (a busy machine's bound), not the dials.
    EXPECT_LT(waited.elapsed(), 60000);
    EXPECT_EQ(form->StatusPanel(0), "SNTP: no time after 6 s, the image starts without it");
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors[0], form->StatusPanel(0));
    core::InterpreterErrors = nullptr;
    form->ConnectA = 0;
}

// The image's file takes the records of its lines, offset.txt the others,
// both open at once; once the image's file is closed a late line record
// goes nowhere rather than into another file.
TEST_F(SntpImageLink, LineRecordsGoToTheImagesFileAndOthersToOffsetTxt)
{
    link->SetOffsetFileName(folder + "image.off");
    form->WriteLineRecord(100, 0.001L);
    form->WriteOffsetRecord(2461000.5L, 0.002L);
    form->WriteLineRecord(200, 0.003L);
    link->CloseOffsetFile();
    EXPECT_EQ(form->OffsetFileName, folder + "offset.txt");
    EXPECT_FALSE(form->WriteLineRecord(300, 0.004L));
    EXPECT_EQ(form->StatusPanel(0), "No offset record written: no image takes the record of line 300");
    form->CloseOffsetFile();
    EXPECT_EQ(test_support::ReadBytes(folder + "image.off"), "100=0.001000\r\n200=0.003000\r\n");
    EXPECT_EQ(test_support::ReadBytes(folder + "offset.txt"), "2461000.500000=0.002000\r\n");
}

TEST_F(SntpImageLink, FlagsGoToTheWindowsCycle)
{
    link->SetCallFlags(true, false, true, false);
    const timesync::TSNTPClient& c = form->Client();
    EXPECT_EQ(c.SetTimerI, 1);
    EXPECT_EQ(c.CalibrateFrq, 0);
    EXPECT_EQ(c.WriteAtLine, 1);
    EXPECT_EQ(c.WriteOffsetFile, 0);
    link->SetLineNumber(300);
    QApplication::processEvents();
    EXPECT_EQ(form->LineNumber, 300);
}

// The read-out thread never waits for the windows' thread: it reads the
// settings taken at the image's start and asks for a cycle while the
// windows' thread is busy elsewhere; the cycle's end reaches it once that
// thread turns its loop again, with why no clock was set.
TEST_F(SntpImageLink, TheReadOutNeverWaitsForTheWindowsThread)
{
    platform::MainThreadWakerQt waker;
    form->Client().TarveloSetTimer = 1;
    form->Client().SecToDail = 7;
    form->Client().TarveloWriteOffsetFileAtLine = 25;
    link->TakeAtImageStart();
    std::atomic<bool> asked{false};
    std::atomic<bool> done{false};
    bool setTimer = false;
    double secToDail = 0;
    int atLine = 0;
    bool doneAtOnce = true;
    std::string problem = "unread";
    std::thread readout([&] {
        setTimer = link->TarveloSetTimer();
        secToDail = link->SecToDail();
        atLine = link->TarveloWriteOffsetFileAtLine();
        link->SaveCallFlags();
        link->SetCallFlags(true, false, false, false);
        link->GetTime();
        doneAtOnce = link->Done();
        asked = true;
        QElapsedTimer waited;
        waited.start();
        while (!link->Done() && waited.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        problem = link->ClockSetProblem();
        link->RestoreCallFlags();
        done = true;
    });
    // This thread turns no loop meanwhile: the read-out gets on by itself.
    QElapsedTimer waited;
    waited.start();
    while (!asked && waited.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(asked.load());
    while (!done && waited.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    readout.join();
    // The restore the read-out handed over runs on this thread's next turns.
    while (form->Client().SetTimerI != 0 && waited.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(setTimer);
    EXPECT_EQ(secToDail, 7);
    EXPECT_EQ(atLine, 25);
    EXPECT_FALSE(doneAtOnce) << "the cycle asked is not done before the windows' thread saw it end";
    EXPECT_TRUE(done.load());
    EXPECT_EQ(problem, form->Client().ClockSetProblem);
    EXPECT_NE(problem, "unread");
    EXPECT_EQ(form->Client().SetTimerI, 0) << "the flags were restored after the cycle";
}

} // namespace
