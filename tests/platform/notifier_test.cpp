/*
 * Checks what callers get from a notifier when no user is there to answer. A RecordingNotifier
 * hands out queued answers in order, falls back to a harmless one when its queue is empty, and
 * keeps a record of the calls made on it. CurrentNotifier gives the installed notifier, or a
 * lasting fallback when there is none; that choice outlives a test, so each change to it is
 * undone. The last test covers the translation of file filters into Qt's form.
 */
#include "platform/notifier.h"
#include "platform/notifier_qt.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Cancel wins where the box has one, otherwise No; a box with Ok alone can only give Ok.
TEST(SafeAnswer, NoOrCancelNeverYes)
{
    EXPECT_EQ(SafeAnswer(DialogButtons::Ok), IDOK);
    EXPECT_EQ(SafeAnswer(DialogButtons::OkCancel), IDCANCEL);
    EXPECT_EQ(SafeAnswer(DialogButtons::YesNo), IDNO);
    EXPECT_EQ(SafeAnswer(DialogButtons::YesNoCancel), IDCANCEL);
    // The values the program compares against.
    EXPECT_EQ(IDOK, 1);
    EXPECT_EQ(IDCANCEL, 2);
    EXPECT_EQ(IDYES, 6);
    EXPECT_EQ(IDNO, 7);
}

// Two answers are queued for four questions: the first two take them in order, and the last two
// get the same values SafeAnswer gives for their buttons.
TEST(RecordingNotifier, AnswersQuestionsFromItsQueueThenSafely)
{
    RecordingNotifier notifier;
    notifier.QueueAnswer(IDYES);
    notifier.QueueAnswer(IDNO);

    EXPECT_EQ(notifier.Question(" File exists, overwrite ?", "", DialogButtons::YesNoCancel,
                                DialogKind::Warning),
              IDYES);
    EXPECT_EQ(notifier.Question("b", "cap", DialogButtons::YesNo, DialogKind::Confirmation), IDNO);
    EXPECT_EQ(notifier.Question("c", "", DialogButtons::YesNoCancel, DialogKind::Warning), IDCANCEL);
    EXPECT_EQ(notifier.Question("d", "", DialogButtons::YesNo, DialogKind::Warning), IDNO);
    notifier.Message(" Temperature regulation is off", "", DialogKind::Information);

    auto calls = notifier.Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].type, NotifierCall::Type::Question);
    EXPECT_EQ(calls[0].text, " File exists, overwrite ?");
    EXPECT_EQ(calls[0].buttons, DialogButtons::YesNoCancel);
    EXPECT_EQ(calls[0].kind, DialogKind::Warning);
    EXPECT_EQ(calls[1].caption, "cap");
    // The record holds the answer given, here the fallback for an empty queue.
    EXPECT_EQ(calls[2].answer, IDCANCEL);
    EXPECT_EQ(calls[4].type, NotifierCall::Type::Message);
    // Questions and messages share one list in call order; captions such as "cap" are left out.
    EXPECT_EQ(notifier.Texts(),
              (std::vector<std::string>{" File exists, overwrite ?", "b", "c", "d",
                                        " Temperature regulation is off"}));

    notifier.Clear();
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST(RecordingNotifier, InputBoxesGiveTheirDefaultWhenCancelled)
{
    RecordingNotifier notifier;
    notifier.QueueInput("Stratum=1");
    // False marks the box as cancelled: the queued text is dropped and the caller's default comes
    // back.
    notifier.QueueInput("typed but cancelled", false);

    InputAnswer typed = notifier.Input("Delete all Servers except:", "Name=Value  or Help", "Help");
    EXPECT_TRUE(typed.ok);
    EXPECT_EQ(typed.value, "Stratum=1");
    InputAnswer cancelled = notifier.Input("c", "p", "Help");
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.value, "Help");
    // With the queue used up, a box counts as cancelled and returns its own default.
    InputAnswer unanswered = notifier.Input("c", "p", "dflt");
    EXPECT_FALSE(unanswered.ok);
    EXPECT_EQ(unanswered.value, "dflt");

    auto calls = notifier.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].caption, "Delete all Servers except:");
    EXPECT_EQ(calls[0].text, "Name=Value  or Help");
    EXPECT_EQ(calls[0].defaultValue, "Help");
}

TEST(RecordingNotifier, FileDialogsTakeNamesFromTheQueue)
{
    RecordingNotifier notifier;
    notifier.QueueFile("/data/a.fit");
    notifier.QueueFile("/data/ignored.fit", false);

    FileDialogRequest request{"Save image", "/data", "FITS|*.fit;*.fits|All|*.*", "a.fit", "fit"};
    FileDialogAnswer chosen = notifier.SaveFile(request);
    EXPECT_TRUE(chosen.ok);
    EXPECT_EQ(chosen.fileName, "/data/a.fit");
    FileDialogAnswer cancelled = notifier.OpenFile(request);
    EXPECT_FALSE(cancelled.ok);
    // A cancelled dialog gives an empty name, neither the queued path nor the "a.fit" of the
    // request.
    EXPECT_EQ(cancelled.fileName, "");
    // Nothing is queued any more, so this dialog counts as cancelled too.
    EXPECT_FALSE(notifier.SelectFolder("Folder", "/data").ok);

    auto calls = notifier.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].type, NotifierCall::Type::SaveFile);
    EXPECT_EQ(calls[0].file.filter, "FITS|*.fit;*.fits|All|*.*");
    EXPECT_EQ(calls[1].type, NotifierCall::Type::OpenFile);
    EXPECT_EQ(calls[2].type, NotifierCall::Type::SelectFolder);
    // SelectFolder takes no request, yet its folder is recorded in the same field as for the file
    // dialogs.
    EXPECT_EQ(calls[2].file.initialFolder, "/data");
}

// Relies on no notifier being installed when it starts.
TEST(CurrentNotifier, WithoutOneInstalledGivesTheSafeAnswer)
{
    Notifier& fallback = CurrentNotifier();
    // The pointer form of dynamic_cast yields null for another type, so a mismatch fails the check
    // instead of throwing.
    EXPECT_NE(dynamic_cast<StderrNotifier*>(&fallback), nullptr);
    EXPECT_EQ(fallback.Question("q", "c", DialogButtons::YesNo, DialogKind::Warning), IDNO);
    EXPECT_EQ(fallback.Question("q", "c", DialogButtons::YesNoCancel, DialogKind::Warning),
              IDCANCEL);
    InputAnswer input = fallback.Input("c", "p", "dflt");
    EXPECT_FALSE(input.ok);
    EXPECT_EQ(input.value, "dflt");
    EXPECT_FALSE(fallback.OpenFile({}).ok);

    RecordingNotifier recording;
    {
        ScopedNotifier scoped(recording);
        EXPECT_EQ(&CurrentNotifier(), &recording);
        CurrentNotifier().Message("hello", "", DialogKind::Information);
    }
    // The end of the block puts back the notifier that was current before it, the very same
    // object.
    EXPECT_EQ(&CurrentNotifier(), &fallback);
    EXPECT_EQ(recording.Texts(), std::vector<std::string>{"hello"});

    InstallNotifier(&recording);
    EXPECT_EQ(&CurrentNotifier(), &recording);
    // Null brings the fallback back. Without this the installed pointer would outlive the local
    // recorder.
    InstallNotifier(nullptr);
    EXPECT_EQ(&CurrentNotifier(), &fallback);
}

// The input alternates labels and patterns between bars. Each pair becomes "label (patterns)",
// with semicolons turned into spaces and pairs joined by ";;". A label that already shows its
// pattern gets it a second time, and text without a bar passes unchanged.
TEST(QtFileFilter, TheProgramsFilterInQtForm)
{
    struct Case {
        std::string filter;
        const char* expected;
    } cases[] = {
        {"FITS|*.fit;*.fits|All|*.*", "FITS (*.fit *.fits);;All (*.*)"},
        {"Text files (*.txt)|*.txt", "Text files (*.txt) (*.txt)"},
        {"*.ini", "*.ini"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(QtFileFilter(c.filter).toStdString(), c.expected);
    }
}

} // namespace
} // namespace platform
