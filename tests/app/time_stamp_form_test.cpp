// The time-stamp window on the offscreen platform: its controls, the scale
// buttons, and saving the raw data through its menu command.

#include "tests/app/acquisition_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "app/time_stamp_files.h"
#include "app/time_stamp_form.h"

namespace {

class TimeStampFormTest : public AcquisitionFixture {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "time_stamp_form_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

TEST_F(TimeStampFormTest, ScaleButtonsAndSaveThroughTheMenuCommand)
{
    TTimeStampFiles data;
    TTimeStampForm form(data);
    for (const char* name : {"ListBox1", "RadioButton1", "RadioButton2", "RadioButton3", "Edit1", "Edit2",
                             "ComboBox1", "ComboBox2", "Button1", "Button2", "Button3", "Button4"})
        EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("TimeStampForm"));

    form.TimePerLine = 0.1234;
    form.RadioButton2Click();
    EXPECT_EQ(form.ScaleFactor, 1000);
    EXPECT_EQ(form.UnitText, " ms : ");
    EXPECT_EQ(form.Label3->text(), QStringLiteral("ms"));
    EXPECT_EQ(form.Edit1->text(), QStringLiteral("123.400000"));

    // Without a clock every command says so.
    form.Saverawdatatofile1Click();
    EXPECT_EQ(notifier.Texts().back(), TTimeStampFiles::NoClockText);

    data.TimeDate2a = clock.get();
    clock->LineStamps[0] = 1.5;
    clock->StampCount = 1;
    const std::string raw = folder + "images/a.tsf";
    notifier.QueueFile(raw);
    form.Saverawdatatofile1Click();
    EXPECT_NE(ReadAll(raw).find("NumberOfLines=1\r\n"), std::string::npos);
    EXPECT_EQ(notifier.Calls().back().file.filter, "*.tsf|*.tsf|*.txt|*.txt|*.*|*.*");
}

} // namespace
