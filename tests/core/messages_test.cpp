/*
 * Checks how message boxes, questions and input prompts behave in the two states of
 * core::InterpreterActive. At 0 they reach the installed notifier, here a recording one that
 * replays queued answers and keeps the calls. At 1 no box is shown: the text goes to the list
 * behind core::InterpreterErrors and the caller gets a fixed answer. The tests also cover absent
 * lists, which are null pointers, and the limit on how far the error and trace lists grow. These
 * globals are shared by all tests, so the fixture sets them before and after each one.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"

namespace {

using platform::NotifierCall;

class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
        core::TimerTrace = nullptr;
    }
    // The error list is a member of the fixture and dies with it, so the global pointer must be
    // cleared here or it would dangle into the next test.
    void TearDown() override
    {
        core::InterpreterActive = 0;
        core::InterpreterErrors = nullptr;
        core::TimerTrace = nullptr;
    }

    core::StringList errors;
    platform::RecordingNotifier notifier;
    // Declared after the notifier because it is built from it; members are destroyed in reverse
    // order, so the notifier outlives it.
    platform::ScopedNotifier installed{notifier};
};

TEST_F(MessagesTest, BoxesAreShownWhileNotQuiet)
{
    // Answers are queued before the calls and used in order: the first question gets IDYES, the
    // second IDCANCEL. Typed input is queued separately.
    notifier.QueueAnswer(platform::IDYES);
    notifier.QueueAnswer(platform::IDCANCEL);
    notifier.QueueInput("42");

    core::ShowMessage("Can not create File ");
    EXPECT_EQ(core::AskYesNo(" Are you using an USB camera ? "), platform::IDYES);
    EXPECT_EQ(core::AskYesNoCancel(" proceed ? "), platform::IDCANCEL);
    EXPECT_EQ(core::InputBox("Goto label, test only", "goto label:", "extern_goto StartImage:"),
              "42");

    const auto calls = notifier.Calls();
    // Stops the test on a wrong count, as the lines below index up to calls[3].
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].type, NotifierCall::Type::Message);
    EXPECT_EQ(calls[0].text, "Can not create File ");
    EXPECT_EQ(calls[1].buttons, platform::DialogButtons::YesNo);
    EXPECT_EQ(calls[2].buttons, platform::DialogButtons::YesNoCancel);
    EXPECT_EQ(calls[3].caption, "Goto label, test only");
    EXPECT_EQ(calls[3].defaultValue, "extern_goto StartImage:");
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(MessagesTest, QuietFlagSendsTextsToErrorListAndGivesSafeAnswers)
{
    core::InterpreterActive = 1;
    // If a question still reached the notifier, AskYesNo below would return this IDYES instead of
    // IDNO.
    notifier.QueueAnswer(platform::IDYES);  // must not be used

    core::ShowMessage("Can not create File ");
    EXPECT_EQ(core::AskYesNo(" Are you using an USB camera ? "), platform::IDNO);
    EXPECT_EQ(core::AskYesNoCancel(" proceed ? "), platform::IDCANCEL);
    EXPECT_EQ(core::MessageDlg(" sure ? ", platform::DialogKind::Warning,
                               platform::DialogButtons::OkCancel),
              platform::IDCANCEL);
    EXPECT_EQ(core::InputBox("caption", "goto label:", "default"), "default");
    std::string value = "kept";
    // A quiet query reports false and leaves the caller's variable as it was.
    EXPECT_FALSE(core::InputQuery("caption", "name:", value));
    EXPECT_EQ(value, "kept");

    EXPECT_TRUE(notifier.Calls().empty());
    // One entry per call, in call order. For the two input functions the prompt is recorded, not
    // the caption or the default.
    EXPECT_EQ(errors.Lines(),
              (std::vector<std::string>{"Can not create File ", " Are you using an USB camera ? ",
                                        " proceed ? ", " sure ? ", "goto label:", "name:"}));
}

TEST_F(MessagesTest, QuietFlagWithoutErrorListAppendsNothing)
{
    core::InterpreterActive = 1;
    core::InterpreterErrors = nullptr;
    core::ShowMessage("lost on purpose");
    EXPECT_EQ(core::AskYesNo("question"), platform::IDNO);
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(MessagesTest, CancelledInputGivesDefault)
{
    // The false marks the input as cancelled, so "typed" must be dropped in favour of the default.
    notifier.QueueInput("typed", false);
    EXPECT_EQ(core::InputBox("c", "p", "default"), "default");

    notifier.QueueInput("typed", false);
    std::string value = "kept";
    EXPECT_FALSE(core::InputQuery("c", "p", value));
    EXPECT_EQ(value, "kept");

    notifier.QueueInput("typed");
    EXPECT_TRUE(core::InputQuery("c", "p", value));
    EXPECT_EQ(value, "typed");
}

TEST_F(MessagesTest, TraceAndErrorListsMayBeAbsent)
{
    // The trace pointer is still null from SetUp, so this call has nowhere to write and must
    // simply return.
    core::AddTimerTrace("TFormTemperature::Timer1Timer(TObject *Sender)", "21:30:05.12");
    core::InterpreterErrors = nullptr;
    core::AddInterpreterError("nowhere");

    core::StringList trace;
    core::TimerTrace = &trace;
    core::AddTimerTrace("TFormTemperature::Timer1Timer(TObject *Sender)", "21:30:05.12");
    // Text and time are joined without a separator.
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{
                                 "TFormTemperature::Timer1Timer(TObject *Sender)21:30:05.12"});
    EXPECT_EQ(errors.Count(), 0);
}

// An unattended night adds errors and timer ticks without end: each list
// keeps its newest entries, and the count of errors added goes on.
TEST_F(MessagesTest, TheErrorAndTraceListsKeepTheirNewestEntries)
{
    core::StringList trace;
    core::TimerTrace = &trace;
    // The count runs on across tests in the same process, so the difference is compared and not
    // the total.
    const long long before = core::InterpreterErrorsAdded();
    // Five more than fit: "error 0" to "error 4" fall out, "error 5" moves to the front, and the
    // last one has the number kept + 4.
    for (int i = 0; i < core::kInterpreterErrorsKept + 5; ++i)
        core::AddInterpreterError("error " + std::to_string(i));
    for (int i = 0; i < core::kTimerTraceKept + 7; ++i)
        core::AddTimerTrace("Timer1Timer", std::to_string(i));

    ASSERT_EQ(errors.Count(), core::kInterpreterErrorsKept);
    EXPECT_EQ(errors[0], "error 5");
    EXPECT_EQ(errors[errors.Count() - 1], "error " + std::to_string(core::kInterpreterErrorsKept + 4));
    EXPECT_EQ(core::InterpreterErrorsAdded() - before, core::kInterpreterErrorsKept + 5);
    ASSERT_EQ(trace.Count(), core::kTimerTraceKept);
    EXPECT_EQ(trace[0], "Timer1Timer7");
    EXPECT_EQ(trace[trace.Count() - 1], "Timer1Timer" + std::to_string(core::kTimerTraceKept + 6));
}

} // namespace
