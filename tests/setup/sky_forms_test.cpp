// The information window, the RA, Dec and time list and the RA calculator
// on the settings of a desk camera. Their filled windows, the saved list
// and the planetarium file are left under test-output/sky_forms/.

#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>

#include "core/edit_confirm_qt.h"
#include "setup/ra_calculator_form.h"
#include "setup/ra_time_list_form.h"
#include "setup/settings_informations_form.h"
#include "tests/setup/settings_window_fixture.h"

namespace {

using settings_window_test::SettingsWindow;

class SkyForms : public SettingsWindow {
protected:
    void SetUp() override {
        // The base comes first: it creates the application, the camera and the settings objects
        // that these windows work on.
        SettingsWindow::SetUp();
        // Not emptied, unlike the base's program folder: all tests here share it and files of
        // earlier runs stay, so each test writes what it reads.
        out = test_support::OutputFolder("sky_forms");
        list = std::make_unique<TTD_Form1>();
        TD_Form1 = list.get();
        calculator = std::make_unique<TTD_Form1B>();
        TD_Form1B = calculator.get();
        info = std::make_unique<TSettings_Informations>();
        Settings_Informations = info.get();
    }
    void TearDown() override {
        // The globals are cleared before their windows are destroyed, and the base's teardown
        // comes last, so the windows die while Sett1 and FileInfo1 are still valid.
        Settings_Informations = nullptr;
        TD_Form1B = nullptr;
        TD_Form1 = nullptr;
        info.reset();
        calculator.reset();
        list.reset();
        SettingsWindow::TearDown();
    }
    static std::string Text(QLabel* label) { return label->text().toStdString(); }
    static std::string Text(QLineEdit* edit) { return edit->text().toStdString(); }
    // Answers the modal list window with OK once it runs.
    void OkWhenShown() {
        // A zero timer fires once an event loop runs, which here is the modal window's own. It
        // must be queued before the call that opens the list, because that call does not return
        // until the list is closed.
        QTimer::singleShot(0, [this] { list->Button1Click(); });
    }

    std::string out;
    std::unique_ptr<TTD_Form1> list;
    std::unique_ptr<TTD_Form1B> calculator;
    std::unique_ptr<TSettings_Informations> info;
};

// The edit's background after an accepted text (Yellow) and after a refused one (Red).
const QColor Yellow(255, 255, 0), Red(255, 0, 0);

TEST_F(SkyForms, InformationWindowWritesTheSettings) {
    // Stored before show(), since showing the window is what fills the labels from the settings.
    Sett1->RA_From = 7;
    Sett1->RADate = "09/09/89";
    Sett1->RATime = "09:09:09.999";
    info->show();
    // The stored reference: 09/09/89 09:09:09.999.
    EXPECT_EQ(Text(info->Label15), "1989");
    EXPECT_EQ(Text(info->Label16) + Text(info->Label17), "0909");
    EXPECT_EQ(Text(info->Label20) + Text(info->Label22) + Text(info->Label24), "090909");
    EXPECT_EQ(Text(info->Label26), "999");
    EXPECT_TRUE(info->RadioButton2->isChecked());  // "automatic"
    // Filling the window checks a radio button, and that must not write another value over the
    // stored 7.
    EXPECT_EQ(Sett1->RA_From, 7);

    // Longer than the limit of 65 characters, so the last five are cut. The observer goes to the
    // settings and to the image header alike.
    const std::string seventy(70, 'o');
    info->Edit1->setText(QString::fromStdString(seventy));
    info->Edit6->setText(QString::fromStdString(seventy));
    EXPECT_EQ(Sett1->Observer, seventy.substr(0, 65));
    EXPECT_EQ(FileInfo1->GetObserver(), seventy.substr(0, 65));
    EXPECT_EQ(Sett1->Object, seventy.substr(0, 65));

    info->Edit2->setText("2500");
    EXPECT_EQ(Sett1->Aperture, 2500);
    EXPECT_EQ(core::LineEditColor(info->Edit2), Yellow);
    // "-1" is a number but out of range, "x" is no number at all. Both turn the edit red and leave
    // the last good 2500 in the settings and in the header.
    for (const char* bad : {"-1", "x"}) {
        info->Edit2->setText(bad);
        EXPECT_EQ(Sett1->Aperture, 2500) << bad;
        EXPECT_EQ(FileInfo1->GetAperture(), 2500) << bad;
        EXPECT_EQ(core::LineEditColor(info->Edit2), Red) << bad;
    }
    info->Edit2->setText("25.1");

    info->Edit5->setText("x");
    EXPECT_EQ(Sett1->NrOfDigitsSec, 2);
    EXPECT_EQ(Text(info->Label27), "2");

    info->RadioButton3->setChecked(true);
    EXPECT_EQ(Sett1->RA_From, 3);

    // A year that the RA computations read as 2049 shows as 2049.
    Sett1->RADate = "05/06/49";
    Sett1->RATime = "21:05:07.045";
    // Assigning to Sett1 does not touch the labels; activating the form reads it again. The
    // two-digit year 89 showed as 1989 above, while 49 becomes 2049.
    info->FormActivate();
    EXPECT_EQ(Text(info->Label15), "2049");
    // The milliseconds are shown as a number, so ".045" loses its leading zero.
    EXPECT_EQ(Text(info->Label26), "45");

    info->Edit1->setText("A. Observer");
    info->Edit7->setText("Newton 250/1200");
    EXPECT_TRUE(info->grab().save(QString::fromStdString(out + "information.png")));
}

TEST_F(SkyForms, ReferencePositionThroughTheList) {
    info->show();
    // Equals the declination the list starts with, so OK finds no change and has nothing to
    // recompute.
    Sett1->Declination = 5.8;
    // OK with the same declination: no settings window comes up.
    OkWhenShown();
    info->Button3Click();
    EXPECT_FALSE(FormSettings->isVisible());
    // Settings dates are month/day/year: 10 February 2004 is "02/10/04".
    EXPECT_EQ(Sett1->RADate, "02/10/04");
    EXPECT_EQ(Sett1->RATime, "00:00:00.000");
    EXPECT_DOUBLE_EQ(Sett1->RightAscensionBegin, 123.456);

    // A southern position kept in the list and taken back.
    list->Edit5->setText("-5.8");
    list->Edit3->setText("10.5");
    list->Edit4->setText("south R/1");
    list->DateTimePicker1->setDate(QDate(2000, 1, 1));
    list->DateTimePicker2->setTime(QTime(21, 5, 7, 45));
    list->Edit6->setText("60");
    // Appends an entry made from the current edits, so every edit has to be filled before the
    // click.
    list->Button6Click();
    list->Edit5->setText("5.8");
    list->Edit3->setText("123.456");
    list->Edit4->setText("position 1");
    list->DateTimePicker1->setDate(QDate(2004, 2, 10));
    list->DateTimePicker2->setTime(QTime(0, 0));
    list->Edit6->setText("0");
    list->Button6Click();
    // The answer for the file dialog must be waiting before the click that asks for it.
    notifier.QueueFile(out + "ra_time.dat");
    list->Button9Click();
    // One line per entry, ended by CR LF: declination, R and right ascension, D and date, T and
    // time, M and minutes, then '/' and the name. The declination is padded to eleven characters,
    // with the sign taking the place of a zero: -5.8 becomes "-05.8000000", 5.8 becomes
    // "005.8000000".
    EXPECT_EQ(test_support::ReadBytes(out + "ra_time.dat"),
              "-05.8000000R010.5000000D2000-01-01T21:05:07.045M60/south R/1\r\n"
              "005.8000000R123.4560000D2004-02-10T00:00:00.000M0/position 1\r\n");
    // The list is emptied before the file is loaded, and the count of 2 afterwards shows that
    // nothing was doubled.
    list->Button3Click();
    notifier.QueueFile(out + "ra_time.dat");
    list->Button10Click();
    ASSERT_EQ(list->ListBox1->count(), 2);

    // Opened again, the southern entry taken from the list and confirmed.
    QTimer::singleShot(0, [this] {
        // The row must be current before Button8Click copies its entry to the edits, and OK then
        // takes over what the edits hold.
        list->ListBox1->setCurrentRow(0);
        list->Button8Click();
        list->Button1Click();
    });
    info->Button3Click();
    // The name itself contains 'R' and '/', which are also separators in the file, and must
    // survive saving and loading whole.
    EXPECT_EQ(Text(list->Edit4), "south R/1");
    EXPECT_EQ(Sett1->Declination, -5.8);
    EXPECT_EQ(Sett1->RADate, "01/01/00");
    EXPECT_EQ(Sett1->RATime, "21:05:07.045");
    EXPECT_EQ(Sett1->RAMinAheadUT, 60);
    EXPECT_EQ(FileInfo1->GetDeclination(), -5.8);
    // The declination changed: the settings window recomputes.
    EXPECT_TRUE(FormSettings->isVisible());
    // The queued file dialogs are recorded as calls too, so the check goes by type: no plain
    // message may have come up.
    for (const auto& call : notifier.Calls())
        EXPECT_NE(call.type, platform::NotifierCall::Type::Message) << call.text;
    list->show();
    EXPECT_TRUE(list->grab().save(QString::fromStdString(out + "ra_time_list.png")));
    list->hide();
}

TEST_F(SkyForms, CalculatorAndPlanetariumExchange) {
    // The reference: right ascension 100 at midnight on 1 January 2009, with the clock zero
    // minutes ahead of UT.
    Sett1->RightAscensionBegin = 100;
    Sett1->RADate = "01/01/09";
    Sett1->RATime = "00:00:00.000";
    Sett1->RAMinAheadUT = 0;
    Sett1->Declination = 5.5;
    Sett1->PathGuide = "c:\\Guide7";
    calculator->show();
    calculator->DateTimePicker1->setDate(QDate(2009, 1, 1));
    calculator->DateTimePicker2->setTime(QTime(0, 0));
    // Asked for the reference instant itself, where no time has passed, the calculator must return
    // the reference values unchanged.
    calculator->Button1Click();
    EXPECT_EQ(Text(calculator->Edit3), "100.00000");
    EXPECT_EQ(Text(calculator->Edit4), "5.50000");
    calculator->DateTimePicker1->setDate(QDate(2010, 5, 5));
    calculator->Button2Click();  // the next passage after 2010-05-05
    calculator->DateTimePicker1->setDate(QDate(2009, 1, 1));
    calculator->DateTimePicker2->setTime(QTime(0, 0));
    // The search starts exactly at the reference instant, when the wanted right ascension is
    // already passing, so it must find that instant and not the passage a day later.
    calculator->Button2Click();
    EXPECT_EQ(calculator->DateTimePicker1->date(), QDate(2009, 1, 1));
    EXPECT_EQ(calculator->DateTimePicker2->time(), QTime(0, 0));

    // The Windows default names no folder here: the user is asked.
    notifier.QueueFile("", false);
    calculator->Button6Click();
    // Fatal on purpose: back() on an empty list of calls is undefined.
    ASSERT_FALSE(notifier.Calls().empty());
    EXPECT_EQ(notifier.Calls().back().type, platform::NotifierCall::Type::SaveFile);

    // Forty known bytes, a to z and then a to n, that show which part of the file a slew
    // overwrites.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += static_cast<char>('a' + i % 26);
    test_support::WriteBytes(out + "slew_out.dat", forty);
    calculator->Edit1->setText(QString::fromStdString(out));
    calculator->Edit3->setText("123.456");
    calculator->Edit2->setText("5.5");
    notifier.Clear();
    calculator->Button6Click();
    // Just the first 18 bytes are replaced, " 123.456" (8) and "    5.5   " (10). The rest, from
    // 's' on, has to stay as it was.
    EXPECT_EQ(test_support::ReadBytes(out + "slew_out.dat"),
              " 123.456    5.5   " + forty.substr(18));
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], " Slew Guide to Rae  123.456  dec    5.5    ");

    // A file that cannot be written is reported by name.
    const std::string blocked = out + "blocked/";
    // A folder bearing the file's name makes opening it for writing fail. One left by an earlier
    // run does no harm, as create_directories accepts it.
    std::filesystem::create_directories(blocked + "slew_out.dat");
    calculator->Edit1->setText(QString::fromStdString(blocked));
    notifier.Clear();
    calculator->Button6Click();
    // The slew is announced as before, and the failure follows as a second text with the full
    // path.
    ASSERT_EQ(notifier.Texts().size(), 2u);
    EXPECT_NE(notifier.Texts()[1].find(blocked + "slew_out.dat"), std::string::npos);

    // slew.dat read back from the folder.
    test_support::WriteBytes(out + "slew.dat", std::string("R 10.5     ") + "........" + "  -5.25   ");
    calculator->Edit1->setText(QString::fromStdString(out));
    calculator->Button3Click();
    EXPECT_EQ(Text(calculator->Edit3), "10.5");
    EXPECT_EQ(Text(calculator->Edit2), "-5.25");

    calculator->Edit3->setText("123.456");
    calculator->Edit2->setText("5.5");
    calculator->Button1Click();
    EXPECT_TRUE(calculator->grab().save(QString::fromStdString(out + "ra_calculator.png")));
}

} // namespace
