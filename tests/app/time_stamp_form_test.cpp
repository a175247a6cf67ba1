// The time-stamp window on the offscreen platform: its controls and menus,
// the scale buttons, "Show Data" with its separators and ranges, the
// statistics command, saving and loading through its menu commands, the
// list file, and hiding instead of closing.

#include "tests/app/acquisition_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "app/time_stamp_files.h"
#include "app/time_stamp_form.h"

namespace {

// Works the form as a user would: a test fills the clock's stamps, sets controls found by object
// name, queues the notifier's answers and then clicks a button, triggers a menu item or calls the
// form's handler directly. Results are read back from the list rows, the edits, the files written
// and the calls the notifier recorded. The form works on the fixture's own data, which points to
// the clock, so a change to either after SetUp reaches the form at its next command. Answers must
// be queued before the command that asks for them, in the order it asks.
class TimeStampFormTest : public AcquisitionFixture {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not plain locals.
        static int argc = 1;
        static char name[] = "time_stamp_form_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process and needs it before the first widget, so an
        // existing one is used again.
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override
    {
        // The base goes first, since the lines below already use the clock it provides.
        AcquisitionFixture::SetUp();
        form = std::make_unique<TTimeStampForm>(data);
        data.TimeDate2a = clock.get();
        clock->StartRun();
        clock->SetLineInterval(0.1);
    }
    // Drift-scan stamps every 0.1 s.
    void Lines(int n)
    {
        // Stamps start at one interval, not at 0: three lines get 0.1, 0.2 and 0.3 s. The expected
        // rows and files below count on this.
        for (int i = 0; i < n; ++i) clock->LineStamps[static_cast<std::size_t>(i)] = 0.1 * (i + 1);
        // Values past n from an earlier call stay in the array; the counts set here are what
        // shortens the data, so Lines(0) leaves no stamps to show.
        clock->StampCount = n;
        clock->SetLineCount(n);
        data.KindOfImage = 1;
    }
    template <class W>
    W* Find(const char* name) const
    {
        // findChild searches the whole widget tree and also matches subclasses, so QAbstractButton
        // finds push and radio buttons alike. A missing name is reported here but still returns
        // null, so callers that dereference need a name that exists.
        W* widget = form->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QStringList Rows() const
    {
        QStringList rows;
        auto* list = Find<QListWidget>("ListBox1");
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        return rows;
    }
    void Trigger(const char* text) const
    {
        // The text must match exactly, capitals included: "Calculate Standard Deviation" is the
        // menu item, "Calculate standard deviation" the button. The first match ends the function,
        // so the failure below means that nothing matched.
        for (QAction* action : form->findChildren<QAction*>())
            if (action->text() == QString::fromLatin1(text)) return action->trigger();
        ADD_FAILURE() << "no menu item " << text;
    }

    // Declared before form so that it outlives it: members are destroyed in reverse order.
    TTimeStampFiles data;
    std::unique_ptr<TTimeStampForm> form;
};

TEST_F(TimeStampFormTest, ControlsCaptionsAndMenus)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Time stamps"));
    EXPECT_EQ(form->objectName(), QStringLiteral("TimeStampForm"));
    const std::pair<const char*, const char*> labels[] = {
        {"Label2", "Time per line"},        {"Label3", "s"},
        {"Label4", "mean + 3*sigma (in sec) (Calculate standard deviation)"},
        {"Label5", "column separator"},     {"Label6", "decimal separator"},
        {"Label7", "Line Nr"},              {"Label8", "time"},
        {"Label9", "difference"},           {"Label10", "errM"},
        {"Label11", "Time per line  (should be) "}, {"Label12", "errW"},
        {"Label13", "(only ListBox)"},
    };
    for (const auto& [name, text] : labels) EXPECT_EQ(Find<QLabel>(name)->text(), QString::fromLatin1(text)) << name;
    const std::pair<const char*, const char*> buttons[] = {
        {"Button1", "Hide"}, {"Button2", "Show Data"}, {"Button3", "Calculate standard deviation"},
        {"Button4", "Help"}, {"RadioButton1", "s"},   {"RadioButton2", "ms"}, {"RadioButton3", "us"},
    };
    for (const auto& [name, text] : buttons)
        EXPECT_EQ(Find<QAbstractButton>(name)->text(), QString::fromLatin1(text)) << name;
    EXPECT_TRUE(Find<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), QStringLiteral("tab"));
    EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentText(), QStringLiteral("."));
    // The results are not used; the check inside Find is the test that these widgets exist.
    Find<QWidget>("GroupBox1");
    Find<QLineEdit>("Edit1");
    Find<QLineEdit>("Edit2");
    // Until a table or a scale button runs, values are in ms without a unit.
    EXPECT_EQ(form->ScaleFactor, 1000);
    EXPECT_EQ(form->UnitText, "");

    QStringList items;
    // Separators and entries that open a submenu are left out. The check below asks only for
    // presence, so order and further items do not matter.
    for (QAction* action : form->findChildren<QAction*>())
        if (!action->isSeparator() && action->menu() == nullptr) items << action->text();
    for (const char* item : {"Save ListBox to File", "Save raw data to file", "Load raw data from file",
                             "Save only a part of the raw data to file", "Show Time Stamp Data",
                             "Calculate Standard Deviation", "Show Time Stamp Data, only a part of the data",
                             "Clear Listbox", "Help"})
        EXPECT_TRUE(items.contains(QString::fromLatin1(item))) << item;
}

TEST_F(TimeStampFormTest, ScaleButtonsShowTheLineTime)
{
    form->TimePerLine = 0.1234;
    // The line time is kept in seconds and shown times the factor with six decimals: 0.1234 * 1000
    // gives 123.400000. The s button comes last because it is checked when the window opens; after
    // the other two its click is a real change.
    const struct {
        const char* button;
        int factor;
        const char* unit;
        const char* label;
        const char* edit;
    } cases[] = {
        {"RadioButton2", 1000, " ms : ", "ms", "123.400000"},
        {"RadioButton3", 1000000, " us : ", "us", "123400.000000"},
        {"RadioButton1", 1, " s : ", "s", "0.123400"},
    };
    for (const auto& c : cases) {
        Find<QRadioButton>(c.button)->click();
        EXPECT_EQ(form->ScaleFactor, c.factor) << c.button;
        EXPECT_EQ(form->UnitText, c.unit) << c.button;
        EXPECT_EQ(form->Label3->text(), QString::fromLatin1(c.label)) << c.button;
        EXPECT_EQ(form->Edit1->text(), QString::fromLatin1(c.edit)) << c.button;
    }
}

TEST_F(TimeStampFormTest, ShowDataWritesTheTableWithTheChosenSeparators)
{
    Lines(12);
    // A leftover that the table run must clear.
    form->Edit2->setText(QStringLiteral("old"));
    // Only the state is set here: setChecked emits toggled but not clicked, unlike the click() in
    // the scale test.
    Find<QRadioButton>("RadioButton2")->setChecked(true);
    Find<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral(";"));
    Find<QComboBox>("ComboBox2")->setCurrentText(QStringLiteral(","));
    Find<QPushButton>("Button2")->click();
    QStringList rows = Rows();
    // Two header rows, then one row for each line.
    ASSERT_EQ(rows.size(), 2 + 12);
    EXPECT_EQ(rows[0], QStringLiteral(" time in   ms : "));
    EXPECT_EQ(rows[1], QStringLiteral("     Line;          Time   ;   Difference ;Error (mean);Error(whole)"));
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("      0;         100,0000;      100,0000;")));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("100,000000"));
    EXPECT_EQ(form->Edit2->text(), QString());
    EXPECT_EQ(form->Label10->text(), QStringLiteral("error relative to mean "));
    // The line time stays in seconds although Edit1 shows it as 100,000000 in ms.
    EXPECT_DOUBLE_EQ(form->TimePerLine, 0.1);
    EXPECT_EQ(form->UnitText, " ms : ");

    // "no" separator and "default" decimals; a second run replaces the rows.
    Find<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("no"));
    Find<QComboBox>("ComboBox2")->setCurrentText(QStringLiteral("default"));
    Find<QRadioButton>("RadioButton1")->setChecked(true);
    Trigger("Show Time Stamp Data");
    rows = Rows();
    // Still 14 rows and not 28, so the list was emptied before the second table.
    ASSERT_EQ(rows.size(), 2 + 12);
    EXPECT_EQ(rows[1], QStringLiteral("     Line          Time      Difference Error (mean)Error(whole)"));
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("      0           0.1000        0.1000")));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("0.100000"));

    Trigger("Clear Listbox");
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(TimeStampFormTest, ShowDataRefusalsAndOnlyAPart)
{
    data.TimeDate2a = nullptr;
    form->ShowTimeStampData1Click();
    EXPECT_EQ(notifier.Texts().back(), TTimeStampFiles::NoClockText);

    data.TimeDate2a = clock.get();
    Lines(0);
    // A row from before, to show that the refusal for missing stamps empties the list too.
    form->ListBox1->addItem(QStringLiteral("old"));
    form->ShowTimeStampData1Click();
    EXPECT_EQ(notifier.Texts().back(), " No time stamp information saved ");
    EXPECT_TRUE(Rows().isEmpty());

    Lines(20);
    // Drops the two refusals above, so the call count below covers this command alone.
    notifier.Clear();
    notifier.QueueInput("3");
    notifier.QueueInput("4");
    Trigger("Show Time Stamp Data, only a part of the data");
    const auto calls = notifier.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, "View only a part of the data ");
    EXPECT_EQ(calls[0].text, "First line to show");
    EXPECT_EQ(calls[0].defaultValue, "1");
    EXPECT_EQ(calls[1].text, "Last line to show");
    EXPECT_EQ(calls[1].defaultValue, "2000000000");
    QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 2 + 2);
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("      3\t")));
    // The full range is back after the command; otherwise later tables and saves would still be
    // cut to the part chosen here.
    EXPECT_EQ(data.FirstLine, 0);
    EXPECT_EQ(data.LastLine, 2000000000);

    // Answers that are no numbers: from line 0, no upper limit.
    notifier.QueueInput("x");
    notifier.QueueInput("y");
    form->ShowTimeStampDataonlyapartofthedata1Click();
    EXPECT_EQ(Rows().size(), 2 + 20);
}

TEST_F(TimeStampFormTest, StatisticsButtonShowsTheBoxesAndFillsEdit2)
{
    // Lines every 0.1 s: mean 0.1 s, sigma 0, no histogram page.
    Lines(21);
    // Zeroed so that the 0.1 checked below must come from this calculation.
    form->TimePerLine = 0;
    Find<QPushButton>("Button3")->click();
    ASSERT_EQ(notifier.Texts().size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(notifier.Texts()[0].rfind("  Calculatet from number of lines: 10 \n ", 0), 0u);
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("0.100000000000"));
    EXPECT_DOUBLE_EQ(form->TimePerLine, 0.1);

    // A refusal leaves Edit2 as it was.
    Lines(19);
    form->Edit2->setText(QStringLiteral("kept"));
    Trigger("Calculate Standard Deviation");
    EXPECT_EQ(notifier.Texts().back(), " Not enough lines read, can not calculate");
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("kept"));
}

TEST_F(TimeStampFormTest, SaveAndLoadThroughTheMenuCommands)
{
    // Without a clock every command says so.
    data.TimeDate2a = nullptr;
    Trigger("Save raw data to file");
    EXPECT_EQ(notifier.Texts().back(), TTimeStampFiles::NoClockText);

    data.TimeDate2a = clock.get();
    Lines(3);
    const std::string raw = folder + "images/a.tsf";
    notifier.QueueFile(raw);
    Trigger("Save raw data to file");
    EXPECT_NE(ReadAll(raw).find("NumberOfLines=3\r\nKindOfImage=1\r\n"), std::string::npos);
    EXPECT_EQ(notifier.Calls().back().file.filter, "*.tsf|*.tsf|*.txt|*.txt|*.*|*.*");
    EXPECT_EQ(notifier.Calls().back().file.defaultExtension, "tsf");

    // Save only a part: lines 1 and 2.
    const std::string part = folder + "images/part.tsf";
    notifier.QueueInput("1");
    notifier.QueueInput("2");
    notifier.QueueFile(part);
    Trigger("Save only a part of the raw data to file");
    EXPECT_NE(ReadAll(part).find("NumberOfLines=2\r\nKindOfImage=1\r\nIsFastScan=0\r\n0.200000000000\r\n"),
              std::string::npos);
    EXPECT_EQ(data.FirstLine, 0);
    EXPECT_EQ(data.LastLine, 2000000000);

    // Loading shows the file's stamps from a store of the window's own and
    // clears the list; the clock shown before keeps its own.
    form->ListBox1->addItem(QStringLiteral("old"));
    // Count and kind are cleared first, so the 2 and 1 expected after loading must come from the
    // file.
    clock->StampCount = 0;
    data.KindOfImage = 0;
    notifier.QueueFile(part);
    Trigger("Load raw data from file");
    ASSERT_NE(data.TimeDate2a, clock.get());
    EXPECT_EQ(data.TimeDate2a->StampCount, 2);
    // Kind() answers for the loaded stamps, while the KindOfImage field below keeps the value set
    // before loading.
    EXPECT_EQ(data.Kind(), 1);
    EXPECT_EQ(clock->StampCount, 0);
    EXPECT_EQ(data.KindOfImage, 0);
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_F(TimeStampFormTest, ListFileAsksBeforeOverwriting)
{
    Lines(2);
    form->ShowTimeStampData1Click();
    const QStringList rows = Rows();
    const std::string name = folder + "images/list.tsf";
    // The file already being there is what makes the command ask.
    WriteAll(name, "old");

    notifier.QueueFile(name);
    notifier.QueueAnswer(platform::IDYES);  // change the name to .tsfl
    Trigger("Save ListBox to File");
    EXPECT_EQ(notifier.Texts().back(),
              name + " : \n File exists, press: \n  Yes to change the file name (extension to \"tsfl\" ) \n"
                     "  No to overwirte the file \n  and Cancel to cancel  ");
    EXPECT_EQ(ReadAll(name), "old");
    // Yes turns list.tsf into list.tsfl. Each row ends with CR LF, the last one too, hence the one
    // added after the join.
    EXPECT_EQ(ReadAll(name + "l"), (rows.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString());

    notifier.QueueFile(name);
    notifier.QueueAnswer(platform::IDCANCEL);
    form->SaveListBoxtoFile1Click();
    EXPECT_EQ(ReadAll(name), "old");

    notifier.QueueFile(name);
    notifier.QueueAnswer(platform::IDNO);  // overwrite
    form->SaveListBoxtoFile1Click();
    // The file written after Yes serves as reference: the list has not changed since, so
    // overwriting must give the same bytes.
    EXPECT_EQ(ReadAll(name), ReadAll(name + "l"));
}

TEST_F(TimeStampFormTest, HideAndCloseOnlyMinimise)
{
    form->show();
    Find<QPushButton>("Button1")->click();
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
    // Restored first, so the minimised state checked last must come from close().
    form->showNormal();
    // close() returns false when the window ignores the close event, which is how it stays alive.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
}

} // namespace
