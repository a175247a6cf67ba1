// The focus-mode settings dialog and the peak-value overlay.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>

#include <filesystem>

#include "core/help_window.h"
#include "core/settings.h"
#include "liveview/focus_mode_settings_form.h"
#include "liveview/text_out_qt.h"
#include "liveview/view_line.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace {

// Tests the focus-mode settings dialog and the overlay that writes a value onto the control image.
// The dialog tests share one TSetting: FormShow copies it into the controls, OK checks the texts
// and stores them back, and Keys() turns the settings into one value so that before and after can
// be compared. Messages go to a recording notifier, which the tests read instead of a person. Two
// tests hold the help page against the real controls and open it over the waiting dialog. The
// overlay tests build on the same fixture, adding a canvas, a font and a program folder of their
// own.
class FocusModeFormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals of this function.
        static int argc = 1;
        static char name[] = "focus_mode_forms_test";
        static char* argv[] = {name, nullptr};
        // A process can hold one QApplication, so an existing one is reused. It is not deleted
        // here and serves the later tests too.
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override
    {
        platform::InstallNotifier(&notifier);
        s.FModeSett_CCD = 1;
        // The binning code is not the item's position: 9 has to select the fourth radio button,
        // index 3.
        s.FModeSett_Binn = 9;
        s.FModeSett_Mode = 2;
        s.FModeSett_Exposure = 0.25L;
        s.FModeZoom = 0.33333333333L;
        s.FModePerCentDarks = 6;
        s.FModePerCentLights = 3;
        s.FModeTextOut = 1;
        s.FModeSett_MarkPlanet = 0;
        // Differs on purpose from VerticalBinning below. With the "same" flag set, the dialog must
        // show 4, and a 7 in the box would reveal the wrong source.
        s.FModeSett_Mark_Vert_Binn = 7;
        s.FModeSett_Mark_Vert_Binn_draw = 1;
        s.FModeSett_Mark_Vert_Binn_Same = 1;
        s.VerticalBinning = 4;
    }
    // The notifier is a member and dies with the fixture, so it is taken out before that.
    void TearDown() override { platform::InstallNotifier(nullptr); }

    // The keys the dialog may write, as one comparable value.
    static std::vector<long double> Keys(const TSetting& t)
    {
        // The braced list of long double refuses a narrowing conversion from a non-constant
        // integer, so the integer keys are cast. The keys listed without the cast are floating
        // point already.
        const auto L = [](auto v) { return static_cast<long double>(v); };
        return {L(t.FModeSett_CCD),        L(t.FModeSett_Binn),
                L(t.FModeSett_Mode),       t.FModeSett_Exposure,
                t.FModeZoom,                         t.FModePerCentDarks,
                t.FModePerCentLights,                L(t.FModeTextOut),
                L(t.FModeSett_MarkPlanet), L(t.FModeSett_Mark_Vert_Binn),
                L(t.FModeSett_Mark_Vert_Binn_draw), L(t.FModeSett_Mark_Vert_Binn_Same),
                L(t.VerticalBinning)};
    }

    platform::RecordingNotifier notifier;
    TSetting s;
};

TEST_F(FocusModeFormsTest, ShowFillsTheControlsFromTheSettings)
{
    TForm_Settings_Focus_Mode form(s);
    EXPECT_EQ(form.windowTitle(), "Settings only related to Focus Mode");
    form.FormShow();
    EXPECT_EQ(TForm_Settings_Focus_Mode::ItemIndex(form.RadioGroup1), 1);
    EXPECT_EQ(TForm_Settings_Focus_Mode::ItemIndex(form.RadioGroup2), 3);  // 9 x 9
    EXPECT_EQ(TForm_Settings_Focus_Mode::ItemIndex(form.RadioGroup3), 2);
    // Six significant digits with the trailing zeros kept: 0.25 gives 0.250000 and 6 gives
    // 6.00000.
    EXPECT_EQ(form.Edit1->text(), "0.250000");
    EXPECT_EQ(form.Edit2->text(), "6.00000");
    EXPECT_EQ(form.ComboBox1->currentText(), "Zoom out 1:3");
    // "same as Settings": the settings' vertical binning, 4 lines.
    EXPECT_EQ(form.Edit4->text(), "4");
    // Binning 1 means no marker lines, so the box shows 0. OK makes the reverse step and stores 0
    // lines as binning 1. The form sees this change because it works on the caller's settings, not
    // on a copy.
    s.VerticalBinning = 1;
    form.FormShow();
    EXPECT_EQ(form.Edit4->text(), "0");

    // A zoom no item has leaves the box as it was.
    s.FModeZoom = 1.5L;
    form.FormShow();
    EXPECT_EQ(form.ComboBox1->currentText(), "Zoom out 1:3");
}

TEST_F(FocusModeFormsTest, OkStoresEveryKeyOrNoneAndCancelNone)
{
    const auto before = Keys(s);
    {
        TForm_Settings_Focus_Mode form(s);
        form.FormShow();
        // These entries differ from the settings, so unchanged keys after the click show that
        // Cancel stored nothing.
        form.Edit1->setText("9");
        form.Edit4->setText("0");
        TForm_Settings_Focus_Mode::SetItemIndex(form.RadioGroup1, 0);
        form.Button2->click();
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_EQ(Keys(s), before);
    }
    // A bad third number, a comma, or lines beyond a byte: nothing stored,
    // the dialog stays open.
    struct Bad {
        const char* exposure;
        const char* lights;
        const char* lines;
        const char* message;
    };
    // In the first case the exposure 0.5 is valid and differs from the stored 0.25. If OK stored
    // each number as it read it, the exposure would already have changed when the "x" fails, and
    // Keys() would show it. The range cases do the same with three good numbers before the bad
    // one.
    const Bad bad[] = {
        {"0.5", "x", "2", " On text Item is not a floating point number "},
        {"0,5", "3", "2", " On text Item is not a floating point number "},
        {"0.5", "3", "256", " Lines vert. Binn must lie between 0 and 255 "},
        {"0.5", "3", "-1", " Lines vert. Binn must lie between 0 and 255 "},
    };
    for (const Bad& b : bad) {
        // Each round must bring exactly one message, so those of the round before are dropped.
        notifier.Clear();
        TForm_Settings_Focus_Mode form(s);
        form.FormShow();
        form.Edit1->setText(b.exposure);
        form.Edit3->setText(b.lights);
        form.Edit4->setText(b.lines);
        form.Button1Click();
        // A dialog that was never closed has result 0, the same value as Rejected, so the check is
        // for "not Accepted".
        EXPECT_NE(form.result(), QDialog::Accepted) << b.exposure << b.lights << b.lines;
        EXPECT_EQ(Keys(s), before);
        EXPECT_EQ(notifier.Texts(), std::vector<std::string>{b.message});
    }

    TForm_Settings_Focus_Mode form(s);
    form.FormShow();
    form.Edit1->setText("0.5");
    form.Edit4->setText("0");
    form.ComboBox1->setCurrentIndex(1);
    form.Button1Click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(s.FModeSett_Exposure, 0.5L);
    // The binning was not touched: FormShow selected index 3 for the 9, and OK turned index 3 back
    // into 9.
    EXPECT_EQ(s.FModeSett_Binn, 9);
    EXPECT_EQ(s.FModeZoom, 3.0L);
    EXPECT_EQ(s.FModeSett_Mark_Vert_Binn, 0);
    EXPECT_EQ(s.VerticalBinning, 1);  // 0 lines go back as binning 1

    // The fourth binning item stores 9, not 3; 6 lines give binning 6.
    TForm_Settings_Focus_Mode again(s);
    again.FormShow();
    // The third item stores its own index, 2. Only the fourth needs a translation, checked by the
    // first OK above.
    TForm_Settings_Focus_Mode::SetItemIndex(again.RadioGroup2, 2);
    again.Edit4->setText("6");
    again.Button1Click();
    EXPECT_EQ(s.FModeSett_Binn, 2);
    EXPECT_EQ(s.VerticalBinning, 6);
}

// The help page's entries ("<dt>names</dt><dd>explanation</dd>"), the
// names as plain text.
std::vector<std::pair<QString, QString>> HelpEntries(const std::string& page)
{
    std::vector<std::pair<QString, QString>> entries;
    // The lazy groups stop at the nearest closing tag, so one match cannot swallow several
    // entries. The dot also matches line breaks, because an entry may run over several lines of
    // the page.
    const QRegularExpression entry("<dt>(.*?)</dt>\\s*<dd>(.*?)</dd>", QRegularExpression::DotMatchesEverythingOption);
    for (auto it = entry.globalMatch(QString::fromUtf8(page)); it.hasNext();) {
        const auto match = it.next();
        // simplified() turns line breaks and runs of blanks into single spaces, so a name wrapped
        // in the page's source still matches the control's text.
        entries.emplace_back(match.captured(1).simplified(), match.captured(2).simplified());
    }
    return entries;
}

// The help page explains every control of the dialog, and each where it
// stands: the controls of one row or one group are explained together.
TEST_F(FocusModeFormsTest, TheHelpPageExplainsEveryControlWhereItStands)
{
    const std::string page = test_support::ReadBytes(std::string(TARVELO_SOURCE_DIR) + "/data/help/tarvl1/focus_mode.htm");
    ASSERT_FALSE(page.empty());
    const auto entries = HelpEntries(page);
    TForm_Settings_Focus_Mode form(s);
    // The entry that names `text` ("" when none does).
    const auto entryOf = [&](const QString& text) -> QString {
        for (const auto& [names, explanation] : entries)
            if (names.contains(text.simplified().remove(QRegularExpression("[:\\s]+$")))) return names;
        return {};
    };
    // One group of controls: a radio group, or a row of labels and check boxes.
    std::vector<std::vector<QString>> groups;
    for (QGroupBox* group : form.findChildren<QGroupBox*>()) {
        std::vector<QString> texts = {group->title()};
        for (QRadioButton* button : group->findChildren<QRadioButton*>()) texts.push_back(button->text());
        groups.push_back(texts);
    }
    for (QHBoxLayout* row : form.findChildren<QHBoxLayout*>()) {
        std::vector<QString> texts;
        for (int i = 0; i < row->count(); ++i) {
            // Null for a spacer or a nested layout. qobject_cast passes null through, so such
            // items add nothing.
            QWidget* w = row->itemAt(i)->widget();
            if (auto* label = qobject_cast<QLabel*>(w)) texts.push_back(label->text());
            if (auto* check = qobject_cast<QCheckBox*>(w)) texts.push_back(check->text());
        }
        // A row without labels or check boxes, such as one of buttons, has nothing to look up, and
        // front() below needs at least one text.
        if (!texts.empty()) groups.push_back(texts);
    }
    // Check boxes and labels are added once more on their own, so one that stands outside a
    // horizontal row must be named too.
    for (QCheckBox* check : form.findChildren<QCheckBox*>()) groups.push_back({check->text()});
    for (QLabel* label : form.findChildren<QLabel*>()) groups.push_back({label->text()});
    for (const auto& group : groups) {
        const QString first = entryOf(group.front());
        EXPECT_FALSE(first.isEmpty()) << "no entry names \"" << group.front().toStdString() << "\"";
        for (const QString& text : group)
            EXPECT_EQ(entryOf(text), first) << "\"" << text.toStdString() << "\" is explained apart from \""
                                            << group.front().toStdString() << "\"";
    }
    // The marker lines are the vertical binning's, not the planetary mode's.
    for (const auto& [names, explanation] : entries)
        if (names.contains("Lines vert. Binn")) {
            EXPECT_TRUE(explanation.contains("vertical binning")) << explanation.toStdString();
            EXPECT_FALSE(explanation.contains("planetary")) << explanation.toStdString();
        }
}

// The help the dialog's Help button opens can be read while the dialog
// waits: it is the dialog's and stands above it. The screen (1280 x 800)
// with both goes to test-output/windows/focus_mode_help.png.
TEST_F(FocusModeFormsTest, HelpOpensOverTheDialogAndCanBeUsedWhileItWaits)
{
    const std::string folder = test_support::FreshOutputFolder("focus_mode_help");
    std::filesystem::copy(std::string(TARVELO_SOURCE_DIR) + "/data/help", folder + "help",
                          std::filesystem::copy_options::recursive);
    // The help is looked for under the program folder, so the test works on a copy of the pages in
    // its own output folder.
    platform::SetProgramFolder(folder);
    TForm_Settings_Focus_Mode form(s);
    core::HelpWindow* help = nullptr;
    QWidget* owner = nullptr;
    // exec() below blocks until the dialog closes. The timer fires inside its event loop, so this
    // runs while the dialog waits. The results leave through the captured variables and are
    // checked after exec() returns.
    QTimer::singleShot(0, &form, [&] {
        form.move(40, 60);
        form.Button3->click();
        QApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* h = qobject_cast<core::HelpWindow*>(w); h && h->isVisible()) help = h;
        // A plain if and not an ASSERT: an ASSERT would leave the lambda before the Cancel click,
        // and exec() would never return.
        if (help != nullptr) {
            // Noted now, because the parent is gone once the dialog has closed.
            owner = help->parentWidget();
            help->move(360, 120);
            QImage screen(1280, 800, QImage::Format_RGB32);
            screen.fill(QColor(40, 44, 52));
            QPainter painter(&screen);
            painter.drawPixmap(form.frameGeometry().topLeft(), form.grab());
            // Drawn after the dialog, so the help covers it in the picture as it does on the
            // screen.
            painter.drawPixmap(help->frameGeometry().topLeft(), help->grab());
            painter.end();
            screen.save(QString::fromStdString(test_support::OutputFolder("windows") + "focus_mode_help.png"));
        }
        form.Button2->click();
    });
    form.exec();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(owner, &form);
    EXPECT_TRUE(help->Browser()->toPlainText().contains("Lines vert. Binn"));
    EXPECT_EQ(help->windowTitle(), "Focus mode settings");
    // It stayed open after Cancel, and belongs to no dialog any more.
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->parentWidget(), nullptr);
    // Without a parent no other widget deletes it, so the test does.
    delete help;
}

class TextOutTest : public FocusModeFormsTest {
protected:
    void SetUp() override
    {
        FocusModeFormsTest::SetUp();
        // One folder per test, so a font file saved by one test is not found by another that
        // expects none.
        folder = test_support::FreshOutputFolder("focus_mode_text_out/" + test_support::CurrentTestName());
        std::filesystem::create_directories(folder + "set");
        platform::SetProgramFolder(folder);
        canvas.SetImageSize(200, 100);
        font = QFont(QStringLiteral("DejaVu Sans"), 12);
    }
    // The canvas region under the text bitmap.
    std::vector<std::uint8_t> Under(const TMyTextOut& text) const
    {
        std::vector<std::uint8_t> out;
        for (int y = text.y; y < text.y + text.TextBitmap.height(); ++y)
            for (int x = text.x; x < text.x + text.TextBitmap.width(); ++x) out.push_back(canvas.Pixel(x, y));
        return out;
    }

    std::string folder;
    TControlImage canvas;
    QFont font;
};

TEST_F(TextOutTest, NewValueCoversTheOldOneInABitmapFiveLettersWide)
{
    TMyTextOut text(&canvas, nullptr, &font);
    text.x = 10;
    text.y = 20;
    const QFontMetrics metrics(font);
    // Five times the letter A plus 5 pixels, and the font's height plus 3: the size follows from
    // the font, not from the text written.
    EXPECT_EQ(text.TextBitmap.width(), metrics.horizontalAdvance("AAAAA") + 5);
    EXPECT_EQ(text.TextBitmap.height(), metrics.height() + 3);

    text.Write("123");
    const auto with123 = Under(text);
    text.Write("7");
    const auto with7 = Under(text);
    TControlImage fresh;
    fresh.SetImageSize(200, 100);
    TMyTextOut only7(&fresh, nullptr, &font);
    only7.x = 10;
    only7.y = 20;
    only7.Write("7");
    // The two canvases have the same size, so swapping the pixels lets Under() read the fresh
    // canvas at the same place. If "7" written over "123" equals "7" written on an empty canvas,
    // the old value was covered completely.
    canvas.ImageBitmap.swap(fresh.ImageBitmap);
    EXPECT_EQ(Under(text), with7);  // no trace of "123"
    // Shows that the comparison can fail at all: two values must give different pixels.
    EXPECT_NE(with123, with7);

    // A long text is cut at the bitmap's edge: nothing beyond it is touched.
    canvas.SetImageSize(200, 100);
    text.Write("1234567890123");
    // Column 10 + width is the first one right of the bitmap, since the text stands at x = 10.
    // Thirteen digits are far wider than five A's and would reach it if they were not cut.
    for (int y = 0; y < 100; ++y) EXPECT_EQ(canvas.Pixel(10 + text.TextBitmap.width(), y), 0) << y;
}

TEST_F(TextOutTest, FontAndPositionComeBackFromTheFile)
{
    {
        TMyTextOut text(&canvas, nullptr, &font);
        text.LoadFont();  // no file yet: 100, 40
        EXPECT_EQ(text.x, 100);
        EXPECT_EQ(text.y, 40);
        // The overlay holds a pointer to this font, so changes made after its construction are
        // saved as well. The font must outlive the overlay.
        font.setBold(true);
        font.setPointSize(17);
        text.SetPendingPosition(33, 44);
        text.ApplyPendingPosition();
        text.SaveFont();
    }
    // Family, size and weight all differ from the saved font, so the values expected below can
    // come only from the file.
    QFont other(QStringLiteral("DejaVu Serif"), 9);
    TMyTextOut text(&canvas, nullptr, &other);
    text.LoadFont();
    EXPECT_TRUE(other.bold());
    EXPECT_EQ(other.pointSize(), 17);
    EXPECT_EQ(other.family(), font.family());
    EXPECT_EQ(text.x, 33);
    EXPECT_EQ(text.y, 44);
    // The raw text is checked too, which pins the file's name, sections and key and not just that
    // loading undoes saving.
    const std::string ini = test_support::ReadBytes(folder + "set/Font1Ini.ini");
    EXPECT_NE(ini.find("[Font]"), std::string::npos);
    EXPECT_NE(ini.find("Style_fsBold=1"), std::string::npos);
    EXPECT_NE(ini.find("[Position]"), std::string::npos);
}

} // namespace
