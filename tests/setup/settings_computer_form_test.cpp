// The computer settings form: what each control writes into Sett1, the
// checks of typed numbers and what an activation shows.

#include "setup/settings_computer_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "core/edit_confirm_qt.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "setup/computer_settings.h"
#include "tests/test_support.h"

namespace {

// Drives the form without showing it: a test writes fields of settings, calls FormActivate to fill
// the controls, then types or clicks and reads settings back. Sett1, the interpreter's error list
// and the notifier are globals that point at this fixture's members while a test runs, so what the
// form writes through Sett1 lands in settings. Interrupt levels the form sends out are caught in
// sent, and prompts are answered from the notifier's queue.
class ComputerForm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because QApplication keeps references to argc and argv, which must live as long
        // as it does.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        // Widgets need an application object and a process may hold only one, so one made by
        // another suite is reused.
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override
    {
        // The globals are set before the form is built, so its constructor already finds them in
        // place.
        Sett1 = &settings;
        core::InterpreterErrors = &errors;
        platform::InstallNotifier(&notifier);
        form = std::make_unique<TSettings_Computer>();
        form->SetIRQL = [this](int level) { sent.push_back(level); };
    }
    void TearDown() override
    {
        // The form goes first, while the globals it may use still point at live objects; clearing
        // them then keeps them from dangling into the next test.
        form.reset();
        Sett1 = nullptr;
        platform::InstallNotifier(nullptr);
        core::InterpreterErrors = nullptr;
    }
    // setText emits textChanged but not textEdited, and nothing at all when the text is unchanged.
    void Type(const char* edit, const char* text) { form->Edit(edit)->setText(text); }
    QColor Color(const char* edit) { return core::LineEditColor(form->Edit(edit)); }

    TSetting settings;
    core::StringList errors;
    platform::RecordingNotifier notifier;
    std::unique_ptr<TSettings_Computer> form;
    std::vector<int> sent;
};

TEST_F(ComputerForm, PortAddresses)
{
    // Number -1 wins over the leftover address 888: activation resets the address to 0.
    settings.PortBaseAddressNumber = -1;
    settings.PortBaseAddress = 888;
    form->FormActivate();
    EXPECT_EQ(settings.PortBaseAddress, 0);
    EXPECT_TRUE(form->Radio("RadioButton19")->isChecked());

    form->Radio("RadioButton4")->click();
    // 0x3BC is 3*256 + 11*16 + 12 = 956; Edit2 repeats it in decimal and Edit3 in hexadecimal.
    Type("Edit1", "0x3BC");
    EXPECT_EQ(settings.PortBaseAddress, 956);
    EXPECT_EQ(form->Edit("Edit2")->text(), "956");
    EXPECT_EQ(form->Edit("Edit3")->text(), "0x3BC");
    // Unreadable text stores 888 rather than keeping the 956 typed before.
    Type("Edit1", "LPT");
    EXPECT_EQ(settings.PortBaseAddress, 888);
    form->Radio("RadioButton3")->click();
    EXPECT_EQ(settings.PortBaseAddressNumber, 3);
    EXPECT_EQ(settings.PortBaseAddress, 632);
    EXPECT_FALSE(form->Edit("Edit1")->isEnabled());
}

TEST_F(ComputerForm, TimeStampStoreAndRange)
{
    form->FormActivate();
    struct Case {
        const char* text;
        int stored;
        QColor color;
        const char* megabytes;
    };
    // The cases build on each other: yellow is stored but flagged, red is refused and leaves the
    // earlier 600000. The megabytes follow the stored count, not the text: 600000 * 8 / 1000000 =
    // 4.8.
    for (const Case& c : {Case{"100000", 100000, Qt::white, "0.800000"}, Case{"600000", 600000, Qt::yellow, "4.800000"},
                          Case{"0", 600000, Qt::red, "4.800000"}, Case{"50000001", 600000, Qt::red, "4.800000"}}) {
        Type("Edit5", c.text);
        EXPECT_EQ(settings.MaxTimeStampData, c.stored) << c.text;
        EXPECT_EQ(Color("Edit5"), c.color) << c.text;
        EXPECT_EQ(form->Edit("Edit6")->text().toStdString(), c.megabytes) << c.text;
    }
    // Factor 1.0 shows as 250, so typing 500 stores 500 / 250 = 2.0.
    settings.ExtendedRangeControlImage = 1.0L;
    form->FormActivate();
    EXPECT_EQ(form->Edit("Edit13")->text(), "250");
    Type("Edit13", "500");
    EXPECT_NEAR(static_cast<double>(settings.ExtendedRangeControlImage), 2.0, 1e-15);
}

TEST_F(ComputerForm, InterruptLevelIsCheckedAndSentOnceOnTheNtLine)
{
    settings.OpSys = 0;
    settings.IrqLevel = 30;
    form->FormActivate();
    struct Case {
        const char* text;
        int level;
        QColor color;
    };
    // Order matters here: "x" comes after 31 was stored and yields 30, which shows that refused
    // text falls back to 30 instead of keeping the last good level.
    for (const Case& c : {Case{"1", 30, Qt::red}, Case{"32", 30, Qt::red}, Case{"", 30, Qt::red},
                          Case{"31", 31, Qt::white}, Case{"x", 30, Qt::red}, Case{"30", 30, Qt::white}}) {
        Type("Edit12", c.text);
        EXPECT_EQ(settings.IrqLevel, c.level) << c.text;
        EXPECT_EQ(Color("Edit12"), c.color) << c.text;
    }
    form->FormDeactivate();
    EXPECT_TRUE(sent.empty());  // the 95/98/Me line has no interrupt level
    form->Radio("RadioButton21")->click();
    form->FormDeactivate();
    // A second deactivation with the level unchanged must send nothing, so sent holds a single 30.
    form->FormDeactivate();
    EXPECT_EQ(sent, std::vector<int>{30});
}

TEST_F(ComputerForm, ZoomList)
{
    auto* list = form->findChild<QListWidget*>("ListBox1");
    // Slightly off the 0.333333333 that row 5 stores, yet it still selects that row.
    settings.ZoomH = 0.3333333;
    form->FormActivate();
    EXPECT_EQ(list->currentRow(), 5);
    // Activating with 1.5 leaves row 5 current.
    settings.ZoomH = 1.5;
    form->FormActivate();
    EXPECT_EQ(list->currentRow(), 5);
    list->setCurrentRow(5);
    form->ApplyZoomSelection();
    EXPECT_EQ(settings.ZoomH, 0.333333333);
    // ZoomH 1.5 beside ZoomV 1.0 showed "Zoom horizontal only" checked.
    auto* horizontalOnly = form->findChild<QCheckBox*>("CheckBox4");
    // Unchecked first so that the click is sure to end in the checked state; setChecked alone
    // emits no clicked signal.
    horizontalOnly->setChecked(false);
    horizontalOnly->click();
    // Row 2 stands for 2.0, and with the box checked only ZoomH takes it.
    list->setCurrentRow(2);
    form->ApplyZoomSelection();
    EXPECT_EQ(settings.ZoomH, 2.0);
    EXPECT_EQ(settings.ZoomV, 1.0);
}

TEST_F(ComputerForm, DevicesAndTheEthernetCount)
{
    settings.DeviceType = 0x7F00;
    settings.MultiUSB = 123;
    form->FormActivate();
    EXPECT_TRUE(form->Radio("RadioButton24")->isChecked());
    // Choosing this device also resets MultiUSB from 123 to -1.
    form->Radio("RadioButton18")->click();
    EXPECT_EQ(settings.DeviceType, 0x7F01);
    EXPECT_EQ(settings.MultiUSB, -1);
    auto* button = form->findChild<QPushButton*>("Button9");
    // isHidden is asked because isVisible is false for every child of a window that was never
    // shown.
    EXPECT_FALSE(button->isHidden());
    settings.ReadExtraPixels = 4;
    form->FormActivate();
    EXPECT_EQ(button->text(), "Ethern, read extra: 4");
    // The answer is queued before the click, since the click itself opens the prompt. The trailing
    // letter makes the whole input refused, so 4 stays.
    notifier.QueueInput("750x");
    button->click();
    EXPECT_EQ(notifier.Texts().back(), "Not an integer, fill in like: 750 ");
    EXPECT_EQ(settings.ReadExtraPixels, 4);
    notifier.QueueInput("750");
    button->click();
    EXPECT_EQ(settings.ReadExtraPixels, 750);
    EXPECT_EQ(button->text(), "Ethern, read extra: 750");

    form->resize(1100, 760);
    // grab renders the form into a picture although it is not on screen.
    form->grab().save(QString::fromStdString(test_support::OutputFolder("computer_forms") + "computer.png"));
}

} // namespace

namespace {

// The folder box holds three choices; each shows what the settings say,
// whatever the others show (dated folders were made while both of their
// radios stood empty).
TEST_F(ComputerForm, EachFolderChoiceShowsItsSetting)
{
    // All eight combinations run on the same form, so each activation must also undo what the
    // previous one checked.
    for (int dated : {0, 1})
        for (int fits : {0, 1})
            for (int copy : {0, 1}) {
                settings.CreateNewDir = dated;
                settings.UseFit = fits;
                settings.CopyFiles = copy;
                form->FormActivate();
                EXPECT_EQ(form->Radio("RadioButton10")->isChecked(), dated == 1);
                EXPECT_EQ(form->Radio("RadioButton11")->isChecked(), dated == 0);
                EXPECT_EQ(form->Radio("RadioButton13")->isChecked(), fits == 1);
                EXPECT_EQ(form->Radio("RadioButton12")->isChecked(), fits == 0);
                EXPECT_EQ(form->Radio("RadioButton22")->isChecked(), copy == 1);
                EXPECT_EQ(form->Radio("RadioButton23")->isChecked(), copy == 0);
            }
}

}  // namespace
