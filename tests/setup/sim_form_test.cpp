// The trailing simulation window: the five default trails on the grid and
// on the whole chip (left as pictures), trails that add up until "Clear",
// the check boxes, and the parameters it refuses to draw with.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <map>

#include "core/messages.h"
#include "platform/notifier.h"
#include "setup/sim_form.h"
#include "tests/test_support.h"

namespace {

// Creates the application on the first call and hands out the same one afterwards, since Qt allows
// one per process. QApplication keeps using argc and argv for its whole life, so they are static,
// and the object is never deleted.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class SimulationWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A widget cannot be built before the application exists. The window is also really shown,
        // because isVisible() of a child is false as long as its parent is hidden.
        App();
        form = std::make_unique<TSimForm1>();
        form->show();
    }
    void Click(const char* name) { form->findChild<QPushButton*>(name)->click(); }
    QLineEdit* Edit(const char* name) { return form->findChild<QLineEdit*>(name); }
    // setChecked signals just a change; setting a box to the state it already has runs no handler.
    void Check(const char* name, bool on) { form->findChild<QCheckBox*>(name)->setChecked(on); }

    // Pixels of each colour the drawing holds.
    std::map<QRgb, int> Colours() const
    {
        std::map<QRgb, int> count;
        const QImage& image = form->Canvas();
        // The OR sets alpha to ff whatever the image stores, so the keys can be compared with the
        // constants below.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++count[image.pixel(x, y) | 0xff000000u];
        return count;
    }
    // Trail colours with full alpha, as Colours() returns them. The second test ties two of them
    // to a box: kBlue is the middle trail, kOlive the north one.
    static constexpr QRgb kRed = 0xffff0000u, kPurple = 0xff800080u, kBlue = 0xff0000ffu,
                          kGreen = 0xff008000u, kOlive = 0xff808000u, kWhite = 0xffffffffu;
    // Every pixel has to be white. An image without pixels gives an empty map and so does not
    // count as blank.
    bool Blank() const { return Colours().size() == 1 && Colours().count(kWhite) == 1; }

    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    std::unique_ptr<TSimForm1> form;
};

TEST_F(SimulationWindow, DefaultTrailsOnTheGridAndOnTheWholeChip)
{
    const std::string out = test_support::OutputFolder("settings_form");
    form->FormActivate();  // shows the defaults and simulates
    EXPECT_EQ(Edit("Edit9")->text(), "30.00000000");
    EXPECT_EQ(Edit("Edit12")->text(), "751.00000000");
    EXPECT_EQ(Edit("Edit14")->text(), "510.000");
    EXPECT_EQ(form->TrailsDrawn(), 5);
    // Not const, because operator[] is used below: a missing colour then reads as 0 and fails its
    // own check, where at() would throw and end the test.
    std::map<QRgb, int> colours = Colours();
    for (QRgb colour : {kRed, kPurple, kBlue, kGreen, kOlive})
        EXPECT_GT(colours[colour], 0) << std::hex << colour;
    EXPECT_TRUE(form->Canvas().save(QString::fromStdString(out + "trailing_grid.png")));

    Click("Button2");  // Clear
    EXPECT_TRUE(Blank());
    Click("Button8");  // whole CCD
    // Five and not ten: trails add up from click to click, so this also shows that Clear set the
    // count back.
    EXPECT_EQ(form->TrailsDrawn(), 5);
    colours = Colours();
    for (QRgb colour : {kRed, kPurple, kBlue, kGreen, kOlive})
        EXPECT_GT(colours[colour], 0) << std::hex << colour;
    // The chip's outline: its top edge runs from (175, 40) to (430, 40).
    EXPECT_EQ(form->Canvas().pixel(300, 40) | 0xff000000u, 0xff000000u);
    EXPECT_TRUE(form->Canvas().save(QString::fromStdString(out + "trailing_whole_ccd.png")));
}

TEST_F(SimulationWindow, TrailsAddUpUntilClearAndFollowTheBoxes)
{
    // FormActivate is not called in this test, so nothing has been drawn before the boxes go off.
    for (const char* box : {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5"})
        Check(box, false);
    Click("Button3");
    EXPECT_EQ(form->TrailsDrawn(), 0);
    EXPECT_TRUE(Blank()) << "no trail, not even the grid";
    Click("Button8");
    EXPECT_TRUE(Blank()) << "no trail, not even the chip";

    Check("CheckBox3", true);  // middle
    Click("Button3");
    Click("Button3");
    // Two clicks with one box ticked count as two trails, although the second lies on the first.
    EXPECT_EQ(form->TrailsDrawn(), 2);
    const std::map<QRgb, int> colours = Colours();
    EXPECT_GT(colours.at(kBlue), 0);
    EXPECT_EQ(colours.count(kRed), 0u);

    Click("Button2");
    // The middle box goes off again, so that north is the one trail left to draw.
    Check("CheckBox3", false);
    Check("CheckBox1", true);  // north only: no outline, which the south trail draws
    Click("Button8");
    // The same point is black in the default test, where the south trail is drawn along with the
    // others.
    EXPECT_EQ(form->Canvas().pixel(300, 40) | 0xff000000u, kWhite);
    EXPECT_GT(Colours().at(kOlive), 0);
}

TEST_F(SimulationWindow, AZeroGeometryParameterIsRefusedByNameAndNothingDrawn)
{
    // Each edit is paired with the words its refusal must contain.
    const std::pair<const char*, const char*> cases[] = {
        {"Edit14", "Y Pixel number"},
        {"Edit13", "X Pixel number"},
        {"Edit10", "X-Pixel Size"},
        {"Edit11", "Y-Pixel Size"},
    };
    for (const auto& [edit, parameter] : cases) {
        // Without the defaults the zero of the previous case would still stand, and the message
        // could name that parameter instead of this one.
        form->Button5Click();  // defaults back
        notifier.Clear();
        Edit(edit)->setText("0");
        // Both drawing buttons must refuse: four parameters times two buttons make eight refusals.
        // Clearing after each one keeps the expected count at exactly one message.
        for (const char* button : {"Button3", "Button8"}) {
            Click(button);
            ASSERT_EQ(notifier.Texts().size(), 1u) << edit << " " << button;
            EXPECT_NE(notifier.Texts()[0].find(parameter), std::string::npos) << notifier.Texts()[0];
            EXPECT_TRUE(Blank()) << edit << " " << button;
            notifier.Clear();
        }
    }
}

TEST_F(SimulationWindow, ATextThatIsNoNumberStopsTheReadingAtItsEdit)
{
    // Edit9 is read before Edit10, so the good 20 is already stored when "abc" ends the reading.
    Edit("Edit9")->setText("20");
    Edit("Edit10")->setText("abc");
    Click("Button3");
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], "'abc' is not a valid floating point value");
    EXPECT_TRUE(Blank());
    // The declination read before it keeps its new value.
    EXPECT_EQ(form->Parameters.Declination, 20 * 3.14159L / 180);
    // Writes the stored values back to the edits. The declination is kept in radians, 20 * 3.14159
    // / 180 = 0.349066, and must come back as 20 degrees with eight decimals.
    form->ShowParameters();
    EXPECT_EQ(Edit("Edit9")->text(), "20.00000000");
}

TEST_F(SimulationWindow, PropertiesHideAndShowAndTheHiddenButtonStaysHidden)
{
    // Button1 hides the panel and Button4 brings it back. Button9 must stay invisible even then,
    // with the window and the panel both shown.
    Click("Button1");
    EXPECT_FALSE(form->Panel1->isVisible());
    Click("Button4");
    EXPECT_TRUE(form->Panel1->isVisible());
    EXPECT_FALSE(form->findChild<QPushButton*>("Button9")->isVisible());
    EXPECT_EQ(form->windowTitle(), "Simulate differential trailing");
}

} // namespace
