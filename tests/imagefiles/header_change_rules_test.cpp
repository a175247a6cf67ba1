// The editor's change rules: each item's check, question and setter, the
// unknown-item path, the raw Set, the seconds per line and the time shift.

#include <gtest/gtest.h>

#include <string>

#include "imagefiles/header_change_rules.h"
#include "tests/imagefiles/file_info_fixture.h"

namespace {

using imagefiles::ChangeHeaderItem;
using imagefiles::ChangeOutcome;

// Runs the header editor's change rules against a real header without windows. A Box stands for
// the edit field: Change hands it the typed text, ChangeHeaderItem reads that, colours the box,
// asks through the notifier if its rule wants that, and writes to the header. Header and notifier
// come from the fixture and live for a whole test, so later steps build on earlier ones. Answers
// and inputs must be queued before the call that uses them, as a question without one counts as
// Cancel.
struct Box final : core::EditControl {
    explicit Box(std::string t) : text(std::move(t)) {}
    std::string GetText() const override { return text; }
    void SetColor(core::EditColor c) override { color = c; }
    std::string text;
    // Starts white, so a check that ends in white also passes for a rule that never touches the
    // colour.
    core::EditColor color = core::clWhite;
};

class HeaderChangeRulesTest : public FileInfoTest {
protected:
    // The box lives only for this call, so its colour is copied out before it goes; a caller that
    // passes no pointer checks just the outcome.
    ChangeOutcome Change(const std::string& item, const std::string& typed,
                         core::EditColor* color = nullptr)
    {
        Box box(typed);
        const ChangeOutcome outcome = ChangeHeaderItem(info, item, box, notifier);
        if (color)
            *color = box.color;
        return outcome;
    }
    // Keeps the order in which the questions were asked and leaves out other notifier calls such
    // as plain messages, so back() is the latest question.
    std::vector<std::string> Questions()
    {
        std::vector<std::string> texts;
        for (const auto& call : notifier.Calls())
            if (call.type == platform::NotifierCall::Type::Question)
                texts.push_back(call.text);
        return texts;
    }
};

// Red goes with a refusal, yellow with a value that is stored but unusual, white with a plain one.
// Range shows the steps: its hint asks for more than 16 with a minimum of 1, so 0 is refused,
// while 8 is stored in yellow. Exposure turns between 10 and 11.
TEST_F(HeaderChangeRulesTest, EachItemIsCheckedByItsRanges)
{
    struct Case {
        const char* item;
        const char* typed;
        ChangeOutcome outcome;
        core::EditColor color;
        const char* stored;  // the header's value afterwards
    } cases[] = {
        {"Exposure", "10", ChangeOutcome::Refused, core::clRed, "12000"},
        {"Exposure", "11", ChangeOutcome::Changed, core::clWhite, "11"},
        {"Exposure", "7000000", ChangeOutcome::Changed, core::clYellow, "7000000"},
        {"Range", "0", ChangeOutcome::Refused, core::clRed, "1000"},
        {"Range", "8", ChangeOutcome::Changed, core::clYellow, "8"},
        {"Temperature", "-275", ChangeOutcome::Refused, core::clRed, nullptr},
        {"Temperature", "-80", ChangeOutcome::Changed, core::clYellow, nullptr},
        {"Declination", "1002", ChangeOutcome::Refused, core::clRed, nullptr},
        {"Declination", "1000", ChangeOutcome::Changed, core::clYellow, nullptr},
        {"Focal_length", "1,5", ChangeOutcome::Changed, core::clWhite, "1.500"},  // the decimal comma
        {"Focal_length", "1,5.0", ChangeOutcome::Refused, core::clRed, nullptr},
        {"Focal_length", "0", ChangeOutcome::Refused, core::clRed, nullptr},
        {"Background", "0", ChangeOutcome::Changed, core::clWhite, "0"},
        {"Observer", "", ChangeOutcome::Refused, core::clRed, nullptr},
        {"Observer", "Edited", ChangeOutcome::Changed, core::clWhite, "Edited"},
        {"Note", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", ChangeOutcome::Refused, core::clRed, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from the same header, so a value stored by one case can't satisfy the
        // next. Seconds per line of 0 also keeps the Exposure rows free of the drift scan
        // question, which would end in NotAgreed here.
        info.SetDefaults();
        info.SetSecondsPerLine(0);
        info.SetExposure(12000);
        info.SetRange(1000);
        // Read after the resets and before the change, as it is the value a refusal has to leave
        // in place.
        const std::string before = info.GetValue(c.item);
        core::EditColor color = core::clWhite;
        EXPECT_EQ(Change(c.item, c.typed, &color), c.outcome) << c.item << " " << c.typed;
        EXPECT_EQ(color, c.color) << c.item << " " << c.typed;
        // A row with a null value is compared with the earlier value if it was refused; if it was
        // changed, only outcome and colour are checked.
        if (c.stored)
            EXPECT_EQ(info.GetValue(c.item), c.stored) << c.item;
        else if (c.outcome == ChangeOutcome::Refused)
            EXPECT_EQ(info.GetValue(c.item), before) << c.item;
    }
    // Nothing here asks: no rule above has a question in this header.
    EXPECT_TRUE(Questions().empty());

    // The item's name in the header differs from its getter: CameraTyp is what GetCameraModel
    // returns.
    EXPECT_EQ(Change("CameraTyp", "ST-8"), ChangeOutcome::Changed);
    EXPECT_EQ(info.GetCameraModel(), "ST-8");
}

TEST_F(HeaderChangeRulesTest, QuestionsGuardTheItemsThatCanSpoilAFile)
{
    // Width asks twice; both answers must be Yes.
    info.SetWidth(100);
    notifier.QueueAnswer(platform::IDYES);
    // The No meets the second question, so one Yes alone must not let the width through and it
    // stays 100.
    notifier.QueueAnswer(platform::IDNO);
    EXPECT_EQ(Change("Width", "50"), ChangeOutcome::NotAgreed);
    EXPECT_EQ(info.GetValue("Width"), "100");
    EXPECT_EQ(Questions().back(), " Are you sure ????????");
    notifier.QueueAnswer(platform::IDYES);
    notifier.QueueAnswer(platform::IDYES);
    EXPECT_EQ(Change("Width", "50"), ChangeOutcome::Changed);
    EXPECT_EQ(info.GetValue("Width"), "50");

    // Exposure asks only in a drift scan.
    info.SetSecondsPerLine(0);
    // Drops the Width questions recorded above; otherwise the empty list expected below could not
    // show that Exposure asked nothing.
    notifier.Clear();
    EXPECT_EQ(Change("Exposure", "500"), ChangeOutcome::Changed);
    EXPECT_TRUE(Questions().empty());
    // A seconds per line above 0 is what makes the header a drift scan for the Exposure rule.
    info.SetSecondsPerLine(0.5);
    EXPECT_EQ(Change("Exposure", "600"), ChangeOutcome::NotAgreed);  // no answer: Cancel
    EXPECT_EQ(info.GetValue("Exposure"), "500");
    // Stops the test if the list is empty, because the next check indexes its first element.
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(Questions()[0].substr(0, 61),
              " Do you really want to change this ? This is an drift scan im");

    // A refused value asks nothing.
    notifier.Clear();
    // The range check comes before the questions, so a bad width ends as Refused without the two
    // confirmations.
    EXPECT_EQ(Change("Width", "-1"), ChangeOutcome::Refused);
    EXPECT_TRUE(Questions().empty());
}

TEST_F(HeaderChangeRulesTest, UnknownItemsChangeOnlyWhatTheHeaderHolds)
{
    // The item must be in the header first: this path replaces the value of an existing item and
    // does not append one.
    info.SetTimeObs("21:12:01.15");
    notifier.QueueAnswer(platform::IDYES);
    EXPECT_EQ(Change("TIME_OBS", "20:00:00.00"), ChangeOutcome::Changed);
    EXPECT_EQ(info.GetValue("TIME_OBS"), "20:00:00.00");
    EXPECT_EQ(Questions().back(),
              " This is an unknown item, are your sure, that you want to change it ?");

    // The End line has no name.
    notifier.QueueAnswer(platform::IDYES);
    // The question comes before the lookup, so the queued Yes is used up even though nothing is
    // found. If it were left over, the TIME_OBS change further down would take it in place of the
    // No.
    EXPECT_EQ(Change("", "x"), ChangeOutcome::NoSuchItem);
    EXPECT_EQ(notifier.Texts().back(),
              " No item of File Info, you may use the >> Insert Item << function");
    notifier.QueueAnswer(platform::IDNO);
    EXPECT_EQ(Change("TIME_OBS", "19:00:00.00"), ChangeOutcome::NotAgreed);
    EXPECT_EQ(info.GetValue("TIME_OBS"), "20:00:00.00");

    // Set by name appends a missing item, after a question.
    EXPECT_EQ(imagefiles::SetHeaderItemRaw(info, "Site", "Hill", notifier),
              ChangeOutcome::NotAgreed);
    // With no answer queued the append is cancelled. A missing item reads as an empty string, so
    // this shows that nothing was added.
    EXPECT_EQ(info.GetValue("Site"), "");
    notifier.QueueAnswer(platform::IDYES);
    EXPECT_EQ(imagefiles::SetHeaderItemRaw(info, "Site", "Hill", notifier),
              ChangeOutcome::Changed);
    EXPECT_EQ(info.GetValue("Site"), "Hill");
}

TEST_F(HeaderChangeRulesTest, SecondsPerLineAndHints)
{
    info.SetSecondsPerLine(0.25);
    // The hints depend on the item's value as well as its name: this note offers the seconds per
    // line command, the text "plain" under the same name does not.
    const imagefiles::HeaderItemHints note = imagefiles::HintsForItem("Note", info.GetNote());
    EXPECT_EQ(note.label4, " You should not change this note. It is made by Tarvelo or KELD");
    EXPECT_TRUE(note.secondsPerLineCommand);
    EXPECT_FALSE(imagefiles::HintsForItem("Note", "plain").secondsPerLineCommand);
    EXPECT_EQ(imagefiles::HintsForItem("Range", "").label4, "Should be  >16 (min 1)  AND <65535  ");

    // Text that is no number is refused with a message and the old 0.25 stays; a valid number
    // still needs a Yes, as the next input shows.
    notifier.QueueInput("abc");
    EXPECT_EQ(imagefiles::ChangeSecondsPerLine(info, notifier), ChangeOutcome::Refused);
    EXPECT_EQ(notifier.Texts().back(), "'abc' is not a valid floating point value");
    EXPECT_DOUBLE_EQ(info.GetSecondsPerLine(), 0.25);

    notifier.QueueInput("0.12");
    notifier.QueueAnswer(platform::IDYES);
    EXPECT_EQ(imagefiles::ChangeSecondsPerLine(info, notifier), ChangeOutcome::Changed);
    EXPECT_DOUBLE_EQ(info.GetSecondsPerLine(), 0.12);

    const imagefiles::SelectedItem first = imagefiles::SelectHeaderLine(info, 0);
    EXPECT_EQ(first.name, "CameraTyp");
    EXPECT_EQ(first.value, info.GetCameraModel());
    // An index past the last line gives an empty name instead of failing, the same name that
    // ChangeHeaderItem answers with NoSuchItem.
    EXPECT_EQ(imagefiles::SelectHeaderLine(info, 100000).name, "");
}

TEST_F(HeaderChangeRulesTest, TimeShiftMovesDateTimeAndTimeObsTogether)
{
    info.SetDate("04/26/09");
    info.SetTimeObs("00:30:00.15");
    // The shift is in seconds and may be negative. One hour back from half past midnight crosses
    // into the previous day, so the date must move too; TIME_OBS keeps its .15, while Time has
    // whole seconds.
    imagefiles::ShiftHeaderTime(info, -3600);
    EXPECT_EQ(info.GetDate(), "04/25/09");
    EXPECT_EQ(info.GetTime(), "23:30:00");
    EXPECT_EQ(info.GetValue("TIME_OBS"), "23:30:00.15");

    // A header without TIME_OBS gets none.
    TFileInfo plain;
    plain.SetValue("TIME_OBS", "");
    plain.SetDate("12/31/09");
    plain.SetTime("23:59:30");
    // 23:59:30 plus 60 seconds is 00:00:30 of the next day, which here carries through day, month
    // and the two-digit year, 09 to 10.
    imagefiles::ShiftHeaderTime(plain, 60);
    EXPECT_EQ(plain.GetDate(), "01/01/10");
    EXPECT_EQ(plain.GetTime(), "00:00:30");
    EXPECT_EQ(plain.GetValue("TIME_OBS"), "");
}

} // namespace
