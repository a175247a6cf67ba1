// The settings window on the offscreen platform: its pages with the edits
// they share, the checks and colours of typed numbers, the guiding list,
// the file menu's dialogs, closing, and printing the settings lines.

#include <QAction>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <cstdio>
#include <fstream>

#include "camera/cooler_window.h"
#include "core/number_format.h"
#include "tests/setup/settings_window_fixture.h"

namespace {

using settings_window_test::SettingsWindow;

// Where the page a shared control stands on is shown.
QWidget* PageOf(QWidget* control)
{
    while (control && control->parentWidget() && !control->objectName().startsWith("TabSheet"))
        control = control->parentWidget();
    return control;
}

TEST_F(SettingsWindow, EveryPageIsShownWithTheEditsItSharesAndLeftAsAPicture)
{
    const std::string out = test_support::OutputFolder("settings_form");
    form->show();
    form->FormActivate();
    QTabWidget* pages = form->PageControl1;
    ASSERT_EQ(pages->count(), 11);
    EXPECT_FALSE(pages->isTabVisible(9));  // the guiding list
    EXPECT_EQ(pages->tabText(0), "Drift Scan");
    EXPECT_EQ(pages->tabText(7), "Partial TDI");

    // Filled for the simulated camera: its type and name, the chip's lines
    // and columns as the recompute found them.
    EXPECT_EQ(form->findChild<QLabel*>("Label4")->text(), QString("Typ: %1").arg(CCDInfoImaging.cameraType));
    EXPECT_EQ(form->findChild<QLabel*>("Label5")->text(), QString::fromLatin1(CCDInfoImaging.name));
    EXPECT_EQ(Edit("Edit9")->text().toStdString(), core::FormatInt(Sett1->ReadoutRows));
    EXPECT_EQ(Edit("Edit10")->text().toStdString(), core::FormatInt(Sett1->ReadoutColumns));
    EXPECT_FALSE(Edit("Edit1")->text().isEmpty());

    // Which shared control stands on which page.
    struct Case {
        int page;
        std::vector<const char*> shared;
    };
    const Case cases[] = {
        {0, {"Edit1", "Edit13", "Edit14", "GroupBox9", "CheckBox5"}},
        {1, {}},
        {2, {"Edit25", "Edit26"}},
        {3, {"Edit25", "Edit26", "Edit30", "Edit31", "Edit32", "CheckBox1", "Button2"}},
        {4, {"Edit30", "Edit32", "CheckBox1", "Button2"}},
        {5, {"Edit30"}},
        {6, {"Edit30"}},
        {7, {"Edit1", "Edit13", "Edit14", "GroupBox9", "CheckBox5"}},
        {8, {"Edit25", "Edit26"}},
        {9, {}},
        {10, {}},
    };
    for (const Case& c : cases) {
        pages->setCurrentIndex(c.page);
        EXPECT_EQ(pages->currentIndex(), c.page);
        for (const char* name : c.shared) {
            QWidget* control = form->findChild<QWidget*>(name);
            EXPECT_EQ(PageOf(control), pages->widget(c.page)) << name << " on page " << c.page;
            EXPECT_TRUE(control->isVisible()) << name << " on page " << c.page;
        }
        if (c.page == 9) {  // the guiding list with a line chosen and its hints
            form->ListBox1->setCurrentRow(1);
            form->ListBox1Click();
        }
        char file[32];
        std::snprintf(file, sizeof file, "page_%02d.png", c.page);
        EXPECT_TRUE(form->grab().save(QString::fromStdString(out + file)));
    }
    // With Fast Focus shown its settings are current; leaving the window
    // gives the main settings back and shows Standard.
    pages->setCurrentIndex(5);
    EXPECT_EQ(form->Model().FastFocusActive, 1);
    form->FormDeactivate();
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(Sett1->SelectedPageCongrolPage, 1);
    EXPECT_EQ(form->Model().FastFocusActive + form->Model().FastSearchActive, 0);
}

TEST_F(SettingsWindow, TypedNumbersAreCheckedColouredAndStoredOnlyWhenTaken)
{
    form->show();
    form->FormActivate();
    struct Case {
        const char* edit;
        const char* text;
        const char* color;
    };
    const Case cases[] = {
        {"Edit2", "0", "red"},              // 0 refused
        {"Edit2", "30000", "yellow"},       // beyond the usual 1 to 20000
        {"Edit2", "750", "white"},
        {"Edit3", "90", "red"},             // -89.9 to 89.9
        {"Edit3", "-89.9", "white"},
        {"Edit24", "0.05", "yellow"},       // usual 0.11 to 3600 s
        {"Edit24", "abc", "red"},
        {"Edit37", "0", "red"},
        {"Edit13", "4294967296", "red"},    // more lines than the count holds
        {"Edit26", "12", "white"},
        // The line time's range is its settings key's: 0.00001 to 1000 s.
        {"Edit1", "1000", "white"},
        {"Edit1", "1000.5", "red"},
        {"Edit1", "0.00001", "white"},
        {"Edit1", "0.000009", "red"},
    };
    for (const Case& c : cases) {
        Type(c.edit, c.text);
        EXPECT_EQ(Color(c.edit), c.color) << c.edit << " " << c.text;
        EXPECT_EQ(Edit(c.edit)->text(), c.text) << "the typed text stays";
    }
    EXPECT_EQ(Sett1->FocalLength, 750);
    EXPECT_EQ(Sett1->Declination, -89.9);
    EXPECT_NEAR(double(Sett1->ExposureTimeStandardImage), 0.05, 1e-12);
    EXPECT_EQ(Sett1->HeightSubArray, 12);
    EXPECT_EQ(Sett1->SecPerLine, 0.00001);

    // A refused line count leaves the count as it was.
    const auto lines = Sett1->NumberOfLinesToRead;
    Type("Edit13", "99999999999");
    EXPECT_EQ(Color("Edit13"), "red");
    EXPECT_EQ(Sett1->NumberOfLinesToRead, lines);
}

TEST_F(SettingsWindow, FocalLengthInInchesWritesTheMillimetresAndFollowsTheLineTime)
{
    form->show();
    form->FormActivate();
    Type("Edit15", "40");
    EXPECT_EQ(Edit("Edit15")->text(), "40");
    EXPECT_NEAR(Edit("Edit2")->text().toDouble(), 1016, 1e-6);
    EXPECT_NEAR(Sett1->FocalLength, 1016, 1e-9);
    // The line time shown is the one the recompute derived.
    EXPECT_NEAR(Edit("Edit1")->text().toDouble(), Sett1->SecPerLine, 1e-9 * Sett1->SecPerLine);
}

TEST_F(SettingsWindow, RadioClicksFollowTheBinningRulesAndUpdateTheGroups)
{
    form->show();
    form->FormActivate();
    form->findChild<QRadioButton*>("RadioButton16")->click();  // off Chip
    form->findChild<QRadioButton*>("RadioButton2")->click();   // 2 x 2
    EXPECT_EQ(Sett1->ReadOutMode, 7);
    EXPECT_TRUE(form->findChild<QRadioButton*>("RadioButton11")->isChecked());  // mode 7

    form->findChild<QRadioButton*>("RadioButton8")->click();  // mode 4: 2 x 2 vertical
    EXPECT_EQ(Sett1->ReadOutMode, 4);
    EXPECT_TRUE(form->findChild<QRadioButton*>("RadioButton17")->isChecked());
    EXPECT_TRUE(Edit("Edit5")->isVisible());
}

TEST_F(SettingsWindow, GuidingListShowsHintsAndApplyRefusesWithItsMessage)
{
    form->show();
    form->FormActivate();
    QListWidget* list = form->ListBox1;
    // The seventeen lines it starts with and the one activation appends.
    ASSERT_EQ(list->count(), 18);
    EXPECT_EQ(list->item(17)->text().left(23), "Aggressiveness_Guiding=");
    list->setCurrentRow(1);
    form->ListBox1Click();
    EXPECT_EQ(Edit("Edit43")->text(), "ReadOutMode");
    EXPECT_EQ(Edit("Edit44")->text(), "0");
    EXPECT_TRUE(form->Memo1->toPlainText().contains("Readout mode of the guiding frames"));
    EXPECT_TRUE(form->Memo1->toPlainText().contains("tracking CCD: 0 or 1"));

    Type("Edit44", "12");
    form->findChild<QPushButton*>("Button21")->click();
    EXPECT_TRUE(NotifierSaid("Imaging CCD 0 to 9, Tracking 0 or 1 "));
    EXPECT_EQ(list->item(1)->text(), "ReadOutMode=0");

    Type("Edit44", "1");
    form->findChild<QPushButton*>("Button21")->click();
    EXPECT_EQ(list->item(1)->text(), "ReadOutMode=1");
    EXPECT_EQ(Sett1->ReadOutMode_Guiding, 1);
}

TEST_F(SettingsWindow, SaveAndLoadThroughTheFileDialogs)
{
    form->show();
    form->FormActivate();
    const std::string path = folder + "chosen.ini";
    Sett1->FocalLength = 1234;
    notifier.QueueFile(path);
    form->SaveSettingsTo1Click();
    ASSERT_TRUE(std::filesystem::exists(path));
    const platform::NotifierCall save = notifier.Calls().back();
    EXPECT_EQ(save.type, platform::NotifierCall::Type::SaveFile);
    EXPECT_EQ(save.file.initialFolder, platform::ProgramFile("set\\"));
    EXPECT_EQ(save.file.fileName, "settings.ini");
    EXPECT_EQ(save.file.filter, "ini|*.ini");
    EXPECT_EQ(save.file.defaultExtension, "ini");

    // A cancelled dialog does nothing.
    Sett1->FocalLength = 500;
    notifier.QueueFile("", false);
    form->LoadSettingsFrom1Click();
    EXPECT_EQ(Sett1->FocalLength, 500);

    notifier.QueueFile(path);
    form->LoadSettingsFrom1Click();
    EXPECT_EQ(Sett1->FocalLength, 1234);
    EXPECT_EQ(Edit("Edit2")->text(), "1234");
}

TEST_F(SettingsWindow, ClosingOnlyMinimisesAndHideToo)
{
    form->show();
    form->close();
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
    form->showNormal();
    form->findChild<QPushButton*>("Button1")->click();
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
}

// A number longer than its field is shown rounded to what fits, never cut,
// and the whole value stays in the tooltip and the settings.
TEST_F(SettingsWindow, LongNumbersAreRoundedToTheirFieldNotCut)
{
    form->show();
    form->FormActivate();
    struct Case {
        const char* edit;
        long double value;
    };
    for (const Case& c : {Case{"Edit6", Sett1->PixelScaleVertical}, Case{"Edit8", Sett1->PixelScaleHorizontal},
                          Case{"Edit1", Sett1->SecPerLine}}) {
        QLineEdit* edit = Edit(c.edit);
        const QString shown = edit->text();
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(shown), edit->width() - 10) << c.edit << " " << shown.toStdString();
        EXPECT_NEAR(shown.toDouble(), static_cast<double>(c.value), 1e-6 * static_cast<double>(c.value)) << c.edit;
        if (!edit->toolTip().isEmpty())
            EXPECT_EQ(edit->toolTip().toStdString(), core::FormatGeneral(c.value)) << c.edit;
    }
    EXPECT_FALSE(Edit("Edit6")->toolTip().isEmpty()) << "the pixel scale has more digits than its field";
}

// Escape closes the window as it closes the dialogs (closing minimises it).
TEST_F(SettingsWindow, EscapeClosesTheWindow)
{
    form->showNormal();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &escape);
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
}

// Tab passes through the lines and time fields without choosing; a click or
// typing chooses which of them is given.
TEST_F(SettingsWindow, TabbingOutOfNumberOfLinesKeepsTheLinesGiven)
{
    Sett1->SelectedLines_Time = 1;
    QFocusEvent tabbedIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(Edit("Edit14"), &tabbedIn);
    EXPECT_EQ(Sett1->SelectedLines_Time, 1);
    QFocusEvent backIn(QEvent::FocusIn, Qt::BacktabFocusReason);
    QApplication::sendEvent(Edit("Edit31"), &backIn);
    EXPECT_EQ(Sett1->SelectedLines_Time, 1);

    QKeyEvent typed(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, "5");
    QApplication::sendEvent(Edit("Edit14"), &typed);
    EXPECT_EQ(Sett1->SelectedLines_Time, 2);
    QFocusEvent clickedIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(Edit("Edit13"), &clickedIn);
    EXPECT_EQ(Sett1->SelectedLines_Time, 1);
}

// "View: Settings temperature" shows the cooler window, in its normal state.
TEST_F(SettingsWindow, ViewSettingsTemperatureShowsTheCoolerWindow)
{
    TFormTemperature cooler;
    FormTemperature = &cooler;
    cooler.showMinimized();
    auto* item = form->findChild<QAction*>("Settingstemperature1");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(cooler.isVisible());
    EXPECT_FALSE(cooler.windowState() & Qt::WindowMinimized);
    FormTemperature = nullptr;
    item->trigger();  // no cooler window: nothing happens
}

TEST_F(SettingsWindow, SimulateTrailingHandsTheCameraAndOpticsToTheSimulation)
{
    form->show();
    form->FormActivate();
    Type("Edit2", "1000");
    Type("Edit3", "45");
    form->findChild<QPushButton*>("Button17")->click();
    const TTrailParams& p = SimForm1->Parameters;
    EXPECT_EQ(p.FocalLength, 1000);
    EXPECT_NEAR(double(p.Declination), 45 * 3.141592653589793 / 180, 1e-15);
    EXPECT_EQ(p.W, Sett1->ReadoutColumns);
    EXPECT_EQ(p.H, Sett1->ReadoutRows);
    EXPECT_NEAR(double(p.XPixelSize), Sett1->PixelWidthMicrons * 0.001, 1e-12);
    EXPECT_TRUE(SimForm1->isVisible());
}

// Prints the settings lines into a PDF as the print dialog would, and
// leaves the lines beside it; the PDF check reads them back.
TEST_F(SettingsWindow, PrintsEveryLineOfTheSettingsOnAsManyPagesAsTheyNeed)
{
    const std::string out = test_support::OutputFolder("settings_form");
    form->FormActivate();
    Sett1->SaveSettings();  // the key list as it stood when last saved
    const std::vector<std::string> lines = form->Model().PrintLines();
    ASSERT_GT(lines.size(), 100u);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(out + "settings_print.pdf"));
    const int pages = form->PrintSettings(printer);

    // The number of pages the lines need at the printer's line height (a
    // second printer alike, so the first file stays as printed).
    QPrinter alike(QPrinter::HighResolution);
    alike.setOutputFormat(QPrinter::PdfFormat);
    alike.setOutputFileName(QString::fromStdString(folder + "measure.pdf"));
    QPainter painter(&alike);
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int lineHeight = painter.fontMetrics().boundingRect("XXXXYYYY").height() + 4;
    const int perPage = painter.viewport().height() / lineHeight;
    painter.end();
    EXPECT_GT(pages, 1);
    EXPECT_EQ(pages, int((lines.size() + perPage - 1) / perPage));

    std::ofstream text(out + "settings_print.txt", std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines)
        text << line << "\n";
}

} // namespace

namespace {

TEST_F(SettingsWindow, CheckBoxesStoreShowTheirColourAndAskWhereTheyMust)
{
    form->show();
    form->FormActivate();
    auto click = [this](const char* name) { form->findChild<QCheckBox*>(name)->click(); };

    click("CheckBox8");  // Focus
    EXPECT_EQ(Sett1->Focus, 1);
    EXPECT_EQ(Color("CheckBox8"), "yellow");
    click("CheckBox8");
    EXPECT_EQ(Sett1->Focus, 0);
    EXPECT_EQ(Color("CheckBox8"), "buttonface");

    click("CheckBox9");  // FastScan: explained when checked
    EXPECT_EQ(Sett1->AsFastScan, 1);
    EXPECT_TRUE(NotifierSaid(" Check this Checkbox if you want to use a drift scan image \n"));

    // Fan off: any answer but Yes takes it back.
    notifier.QueueAnswer(platform::IDNO);
    click("CheckBox7");
    EXPECT_EQ(Sett1->FanOff, 0);
    EXPECT_FALSE(form->findChild<QCheckBox*>("CheckBox7")->isChecked());
    notifier.QueueAnswer(platform::IDYES);
    click("CheckBox7");
    EXPECT_EQ(Sett1->FanOff, 1);

    // "Fixed" answered No stays unchecked and the line time is computed.
    notifier.QueueAnswer(platform::IDNO);
    click("CheckBox5");
    EXPECT_TRUE(NotifierSaid(" Seconds per line will not be calculated anymore "));
    EXPECT_FALSE(form->findChild<QCheckBox*>("CheckBox5")->isChecked());
    EXPECT_EQ(Sett1->SelectedSecPerLineFixed, 0);
}

} // namespace

namespace {

TEST_F(SettingsWindow, ATextDerivedEarlierNeverOverwritesWhatWasTypedSince)
{
    form->show();
    form->FormActivate();
    Type("Edit15", "40");  // inches: the millimetres follow
    EXPECT_EQ(Edit("Edit2")->text().toDouble(), 1016);
    Type("Edit2", "750");  // millimetres: the inches follow
    EXPECT_NEAR(Edit("Edit15")->text().toDouble(), 29.527559, 1e-6);
    // Any later operation leaves both as they now stand.
    form->findChild<QRadioButton*>("RadioButton2")->click();
    EXPECT_EQ(Edit("Edit2")->text(), "750");
    EXPECT_NEAR(Edit("Edit15")->text().toDouble(), 29.527559, 1e-6);
    EXPECT_EQ(Sett1->FocalLength, 750);
}

} // namespace
