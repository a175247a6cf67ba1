#pragma once
// TForm_G_Param: "Calculate Parameters for tracking ", the dialog in which
// the observer gets the guiding matrix, by calculation from focal length,
// declination, slew speed and camera orientation, or from the guider's
// calibration (adjusted for a changed focal length, slew speed,
// declination, orientation or mirror image). OK hands the chosen matrix to
// the settings (GParam) with the six optical keys. The numbers live in
// TGuideParamModel; this window reads and writes its controls.

#include <QDialog>
#include <QImage>

#include <functional>
#include <string>
#include <vector>

#include "liveview/guide_param_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class TSetting;

class TForm_G_Param final : public QDialog {
    Q_OBJECT
public:
    explicit TForm_G_Param(QWidget* parent = nullptr);

    void LoadFromSetting(TSetting settings);
    void SetCalibrationParameters(TGParam matrix);
    void StoreToSetting(TSetting& settings) const;

    TGuideParamModel Model;

    // Handlers (the buttons' names).
    void Button1Click();   // Calculate
    void Button2Click();   // drift-scan orientation (270)
    void Button4Click();   // North up, East left (0)
    void Button5Click();   // Help
    void Button6Click();   // Calculate Examples
    void Button7Click();   // View Parameter and Settings
    void Button8Click();   // use the calculated matrix
    void Button9Click();   // use the calibration matrix
    void Button10Click();  // adjust by FL
    void Button11Click();  // by slew speed
    void Button12Click();  // by declination
    void Button18Click();  // by orientation
    void Button14Click();  // mirror image / not mirror
    void Button17Click();  // Show the calibration matrix
    void Button13Click();  // Test1
    void FormActivate();

    // The compass picture as drawn (the rotated picture framed).
    QImage CompassImage() const { return compass_; }

    QLineEdit *Edit1 = nullptr, *Edit3 = nullptr, *Edit8 = nullptr;
    QLineEdit *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;
    QLineEdit *Edit_A = nullptr, *Edit_B = nullptr, *Edit_D = nullptr, *Edit_E = nullptr;
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr,
              *ComboBox5 = nullptr;
    QSlider* TrackBar1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel *Image1 = nullptr, *Label16 = nullptr;
    QLabel *Label37 = nullptr, *Label38 = nullptr, *Label39 = nullptr, *Label40 = nullptr;
    QLabel *Label_gA = nullptr, *Label_gB = nullptr, *Label_gD = nullptr, *Label_gE = nullptr;
    QLabel *Label_gAi = nullptr, *Label_gBi = nullptr, *Label_gDi = nullptr, *Label_gEi = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void ShowCalculated();
    void ShowGuiding();
    void UseMatrix(int mode, QLineEdit* a, QLineEdit* b, QLineEdit* d, QLineEdit* e);
    void Adjust(const std::function<std::string(long double, long double)>& change, const char* title,
                const char* oldPrompt, const char* newPrompt, const char* oldDefault);
    bool ReadCalibration();
    void WriteCalibration();
    void BoxChanged(QComboBox* box);
    void BoxesFollowAngle();
    void SetBoxes(const std::string& top, const std::string& bottom, const std::string& left,
                  const std::string& right);
    void Edit8Change();
    void ValueEditChange(QWidget* edit, const QString& text);
    void SetFixedAngle(long double angle, const char* top, const char* bottom, const char* left, const char* right);
    void DrawCompass();
    void OpenWritten(const std::string& relative, const std::vector<std::string>& lines);

    QImage source_, compass_;
    // Guards that keep the handlers from running each other in circles.
    int settingBoxes_ = 0, boxChanging_ = 0, activating_ = 0, trackMoving_ = 0, angleChanging_ = 0,
        mirrorChanging_ = 0;
    bool angleValid_ = true;
};

// "Form: Set/Calc Guiding Parameters": the dialog filled from a copy of the
// settings (and the calibrated matrix, when there is one), shown modally;
// on OK its values go into the settings. The dialog's result.
int RunGuidingParameterDialog(TForm_G_Param& form, TSetting& settings, const TGParam* calibrated);

// Created by the main window at start (null until then).
extern TForm_G_Param* Form_G_Param;
