// The GPS settings dialog and the GPS algorithm window: what their setters
// show and what OK makes of typed values.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "core/shared_globals.h"
#include "platform/notifier.h"
#include "tests/app/program_fixture.h"
#include "timesync/comm_settings_form.h"
#include "timesync/gps_algorithm_form.h"

namespace {

// Runs both dialogs without an event loop: each test fills the widgets directly, clicks the button
// and then reads result() and the getters. The scoped recording notifier collects the messages
// raised on the way, so a test can compare their texts and order.
class GpsDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is built, so this comes ahead of
        // every dialog.
        test_support::App();
        // A global outlives a test, so it is reset here rather than left as an earlier test had
        // it.
        core::InterpreterActive = 0;
    }
    std::vector<std::string> Messages() { return notifier_.Texts(); }

    platform::RecordingNotifier notifier_;
    // Declared after notifier_, which it refers to, so it is also destroyed first.
    platform::ScopedNotifier useNotifier_{notifier_};
};

TEST_F(GpsDialogs, SettingsDialogChecksSecondsAndOffsetsOnOk)
{
    struct Case {
        const char* seconds;
        const char* offset;
        int wantSeconds;
        long double wantOffset;
        std::vector<std::string> messages;
    };
    // Bad input still closes the dialog as accepted, with a replacement value: "1" is raised to 2
    // with a message, "ab" gives 9 silently, and "0,5" gives 0 with a message.
    const Case cases[] = {
        {"1", "0.5", 2, 0.5L, {" Seconds to get Time must be > 1, is set to 2 "}},
        {"ab", "-1.25", 9, -1.25L, {}},
        {"12", "0,5", 12, 0.0L, {" additional Offset, fill in a number "}},
    };
    for (const Case& c : cases) {
        // The notifier lasts through all the rows; without this the first row's message would
        // count against the second.
        notifier_.Clear();
        TCommSettingsForm dialog;
        // No row expects 3, so the "0,5" row proves that unreadable text gives 0 and not the
        // offset set before.
        dialog.SetAddOffset(3);
        dialog.Edit1->setText(c.seconds);
        dialog.Edit3->setText(c.offset);
        dialog.Button1->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetWaitSeconds(), c.wantSeconds) << c.seconds;
        EXPECT_EQ(dialog.GetAddOffset(), c.wantOffset) << c.offset;
        EXPECT_EQ(Messages(), c.messages) << c.seconds << " " << c.offset;
    }
}

TEST_F(GpsDialogs, SettingsDialogShowsWhatTheSettersGaveAndOkKeepsWhatWasNotTouched)
{
    TCommSettingsForm dialog;
    dialog.SetPort(2);
    dialog.SetBaud(57600);
    dialog.SetPPSKind(3);
    dialog.SetAddOffset(0.5L);
    dialog.SetMaxOffset(20);
    dialog.SetMinutesAheadUT(-60);
    dialog.SetDataMustBeValid(0);
    EXPECT_EQ(dialog.ComboBox1->currentText(), "2");
    // The index counts from 0, so port 2 stands at index 1.
    EXPECT_EQ(dialog.ComboBox1->currentIndex(), 1);
    // A rate the list does not have stands as the box's text.
    EXPECT_EQ(dialog.ComboBox2->currentText(), "57600");
    EXPECT_EQ(dialog.ComboBox3->currentText(), "? RING");
    EXPECT_EQ(dialog.Edit3->text(), "0.50000000");
    EXPECT_EQ(dialog.Edit5->text(), "20.00000000");
    EXPECT_EQ(dialog.Edit2->text(), "-60");
    EXPECT_FALSE(dialog.CheckBox1->isChecked());

    dialog.Button1->click();
    EXPECT_EQ(dialog.GetPort(), 2);
    EXPECT_EQ(dialog.GetBaud(), 57600);
    EXPECT_EQ(dialog.GetPPSKind(), 3);
    EXPECT_EQ(dialog.GetMinutesAheadUT(), -60);
    EXPECT_EQ(dialog.GetMaxOffset(), 20.0L);
    EXPECT_EQ(dialog.GetDataMustBeValid(), 0);
    // This and the device pattern below were never set here, so they show the dialog's starting
    // values surviving OK.
    EXPECT_EQ(dialog.GetSetFrequency(), 1);
    EXPECT_EQ(dialog.GetPortDevicePattern(), "/dev/ttyS{n-1}");
    EXPECT_TRUE(Messages().empty());

    // Cancel keeps what the setters put in.
    TCommSettingsForm cancelled;
    cancelled.SetWaitSeconds(5);
    cancelled.Edit1->setText("7");
    cancelled.ComboBox2->setEditText("nonsense");
    cancelled.Button2->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.GetWaitSeconds(), 5);
    // No baud rate was set on this dialog, so 4800 is its starting value, untouched by the typed
    // text.
    EXPECT_EQ(cancelled.GetBaud(), 4800);
}

TEST_F(GpsDialogs, AlgorithmWindowConvertsEveryEditAndFallsBackOnNonNumbers)
{
    TForm_GPS_Algorithm window;
    // The first group is for the frequency, the second for the time; each begins with the
    // percentage and then the sigma.
    window.SetGroups({7.5L, 1.5L, true, false, 0}, {5.0L, 3.0L, false, true, 1});
    EXPECT_EQ(window.Edit1->text(), "7.5");
    EXPECT_EQ(window.Edit3->text(), "1.5");
    EXPECT_TRUE(window.CheckBox1->isChecked());
    EXPECT_TRUE(window.CheckBox4->isChecked());
    EXPECT_EQ(window.Radio1->checkedId(), 0);
    EXPECT_EQ(window.Radio2->checkedId(), 1);

    // Edit3 is spoiled before Edit1, yet the message for Edit1 is expected first: the order is
    // that of the conversion on OK, not of the typing.
    window.Edit3->setText("two");
    window.Edit1->setText("2,5");  // a comma is no decimal mark here
    window.Edit4->setText("4.25");
    window.Radio2->button(2)->setChecked(true);
    window.Button1->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(Messages(), (std::vector<std::string>{" CalcHerzWinsorizedMean_PerCent , fill in a number ",
                                                    "  SuspectStd_dev , fill in a number "}));
    // The fallbacks are fixed values, 10 and 2, not the 7.5 and 1.5 given to SetGroups.
    EXPECT_EQ(window.GetPercentFrequency(), 10.0L);
    EXPECT_EQ(window.GetSigmaFrequency(), 2.0L);
    EXPECT_EQ(window.GetSigmaTime(), 4.25L);
    EXPECT_EQ(window.GetPercentTime(), 5.0L);
    // The id of the button checked above comes back as the method, while the untouched frequency
    // group keeps its 0.
    EXPECT_EQ(window.GetMethodTime(), 2);
    EXPECT_EQ(window.GetMethodFrequency(), 0);

    // Cancel after changing controls: the values as they were set.
    TForm_GPS_Algorithm cancelled;
    cancelled.SetSigmaTime(3.0L);
    cancelled.SetRemoveTime(false);
    cancelled.Edit4->setText("9");
    cancelled.CheckBox2->setChecked(true);
    cancelled.Button2->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    // The typed 9 is dropped, since only OK turns the edits into values.
    EXPECT_EQ(cancelled.GetSigmaTime(), 3.0L);
    EXPECT_FALSE(cancelled.GetRemoveTime());
}

} // namespace
