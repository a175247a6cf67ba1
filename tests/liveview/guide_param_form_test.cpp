// The guiding-parameter dialog on the offscreen platform: its controls
// follow the numbers, the orientation boxes and the angle follow each other,
// OK hands the six keys and GParam to the settings and Cancel nothing. A
// picture of the dialog stays in test-output/guiding_form/.

#include "liveview/guide_param_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "core/settings.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace {

class GuideParamFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "guide_param_form_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
    void SetUp() override
    {
        folder = test_support::OutputFolder("guiding_form");
        platform::SetProgramFolder(folder);  // no set/ori1.bmp: a blank compass
        settings.FocalLength = 750;
        settings.Declination = 0;
        settings.PixelWidthMicrons = 9;
        settings.SlewSpeedGuiding = 1;
        settings.mirrorNorthSouth = 0;
        settings.Rota = 0;
        form = std::make_unique<TForm_G_Param>();
    }

    // Presses a button of the dialog as soon as it runs modally.
    void PressWhenShown(const char* name)
    {
        QTimer::singleShot(0, form.get(), [this, name] { form->findChild<QPushButton*>(name)->click(); });
    }

    std::string Text(const char* name) { return form->findChild<QLineEdit*>(name)->text().toStdString(); }
    std::string Box(const char* name) { return form->findChild<QComboBox*>(name)->currentText().toStdString(); }

    std::string folder;
    TSetting settings;
    std::unique_ptr<TForm_G_Param> form;
};

} // namespace

TEST_F(GuideParamFormTest, OkHandsTheCalculatedMatrixToTheSettingsAndCancelNothing)
{
    PressWhenShown("Button16");  // Cancel
    const std::string before = settings.GParam.GetText();
    EXPECT_EQ(RunGuidingParameterDialog(*form, settings, nullptr), QDialog::Rejected);
    EXPECT_EQ(settings.GParam.GetText(), before);
    EXPECT_EQ(Text("Edit9"), "54.691");
    EXPECT_EQ(Text("Edit12"), "54.691");
    EXPECT_EQ(Text("Edit10"), "0.000");

    // The calibration's matrix shown, then the calculated one used; OK.
    TGParam calibrated;
    calibrated.SetMatrix(30, 1, -2, 20);
    QTimer::singleShot(0, form.get(), [this] {
        form->findChild<QLineEdit*>("Edit1")->setText("1500");
        form->findChild<QPushButton*>("Button8")->click();
        form->grab().save(QString::fromStdString(folder + "form.png"));
        form->findChild<QPushButton*>("Button15")->click();
    });
    EXPECT_EQ(RunGuidingParameterDialog(*form, settings, &calibrated), QDialog::Accepted);
    EXPECT_EQ(Text("Edit_A"), "30.0000");
    EXPECT_EQ(Text("Edit_D"), "-2.0000");
    EXPECT_EQ(settings.FocalLength, 1500);
    EXPECT_NEAR(static_cast<double>(settings.GParam.a), 109.382, 0.002);  // the calculated, rounded to 3 decimals
    EXPECT_NEAR(static_cast<double>(settings.GParam.d), 109.382, 0.002);
    EXPECT_EQ(settings.GParam.b, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "form.png"));
}

TEST_F(GuideParamFormTest, OrientationBoxesAngleAndMirrorFollowEachOther)
{
    form->LoadFromSetting(settings);
    form->FormActivate();
    // Angle 90: the boxes read East, West (top, bottom), South, North (left, right).
    form->Edit8->setText("90");
    EXPECT_EQ(Box("ComboBox2") + Box("ComboBox5") + Box("ComboBox3") + Box("ComboBox4"), "EastWestSouthNorth");
    EXPECT_NEAR(static_cast<double>(form->Model.A), 0, 1e-9);
    // Mirrored at 360: South, North, East, West.
    form->CheckBox1->setChecked(true);
    form->Edit8->setText("360");
    EXPECT_EQ(Box("ComboBox2") + Box("ComboBox5") + Box("ComboBox3") + Box("ComboBox4"), "SouthNorthEastWest");
    EXPECT_LT(form->Model.E, 0);

    // A box sets its opposite and, from left and top, the angle.
    form->Button4Click();
    form->ComboBox3->setCurrentText("North");  // left North, top North: same axis
    EXPECT_EQ(Box("ComboBox4"), "South");
    EXPECT_TRUE(form->ComboBox2->styleSheet().contains("yellow"));
    EXPECT_EQ(form->Model.Angle, 0);
    form->ComboBox2->setCurrentText("West");  // left North, top West: 270, not mirrored
    EXPECT_EQ(form->Model.Angle, 270);
    EXPECT_EQ(Text("Edit8"), "270.0000");
    EXPECT_FALSE(form->ComboBox3->styleSheet().contains("yellow"));
    // A text that is no angle turns the edit red.
    form->Edit8->setText("abc");
    EXPECT_TRUE(form->Edit8->styleSheet().contains("red"));
}
