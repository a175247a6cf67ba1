#pragma once
// TForm_CCD_Info, the camera-information window (caption "CCD_Info"): shows
// the camera-information block (camera/ccd_info.h), reads it again from the
// camera, and lets the user put an information-only dummy camera in its
// place. Thin: every handler calls the model and shows UpdateCCDInfo().
//
// Controls (objectName):
//   Button1  "Update Info"                              Button1Click
//   Button2  "Read CCD Info again from the camera"      Button2Click
//   Button3  "Hide"                                     Button3Click
//   Button4  "intern Filter weel"                       Button4Click
//   Button5  test button (hidden test mode "vaxor")     Button5Click
//   CheckBox1 "Enable Dummy cameras (only for information)"  CheckBox1Click
//   ComboBox1 the dummy-camera list, "Select Dummy Camera: "      ComboBox1Change
//   EditCamera, EditFirmware, EditCameraTyp, EditName, EditReadoutModesImg,
//   EditReadoutModesTra, EditBadColumns, EditABG, EditSerialNumber,
//   EditAdSize, EditFilterType, EditSelectedFilter, EditState   text fields
//   LabelColor, LabelDual, LabelDummyCamera, LabelInterline,
//   LabelFrameTransfer, LabelDumpExtra, LabelFrameTransferTr,
//   LabelDumpExtraTr                                            labels
//   ListBoxImaging, ListBoxTracking, ListBoxBadColumns, ListBoxFilterWheel

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TForm_CCD_Info final : public QWidget {
    Q_OBJECT
public:
    explicit TForm_CCD_Info(QWidget* parent = nullptr);

    // "Update Info": the window's fields from the block.
    void Button1Click();
    // "Read CCD Info again from the camera": ReadCCDInfo, then Update Info.
    void Button2Click();
    // "Hide": the window is minimised.
    void Button3Click();
    // "intern Filter weel": a five-position internal wheel, then Update Info.
    void Button4Click();
    // Test button: asks, then inverts DummyCamera.
    void Button5Click();
    // Shows or hides the dummy-camera list.
    void CheckBox1Click();
    // The chosen dummy camera into the block, then Update Info.
    void ComboBox1Change();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowInternFilterButton();

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* EditCamera = nullptr;
    QLineEdit* EditFirmware = nullptr;
    QLineEdit* EditCameraTyp = nullptr;
    QLineEdit* EditName = nullptr;
    QLineEdit* EditReadoutModesImg = nullptr;
    QLineEdit* EditReadoutModesTra = nullptr;
    QLineEdit* EditBadColumns = nullptr;
    QLineEdit* EditABG = nullptr;
    QLineEdit* EditSerialNumber = nullptr;
    QLineEdit* EditAdSize = nullptr;
    QLineEdit* EditFilterType = nullptr;
    QLineEdit* EditSelectedFilter = nullptr;
    QLineEdit* EditState = nullptr;
    QLabel* LabelColor = nullptr;
    QLabel* LabelDual = nullptr;
    QLabel* LabelDummyCamera = nullptr;
    QLabel* LabelInterline = nullptr;
    QLabel* LabelFrameTransfer = nullptr;
    QLabel* LabelDumpExtra = nullptr;
    QLabel* LabelFrameTransferTr = nullptr;
    QLabel* LabelDumpExtraTr = nullptr;
    QLabel* LabelAdSize = nullptr;
    QLabel* LabelFilterType = nullptr;
    QListWidget* ListBoxImaging = nullptr;
    QListWidget* ListBoxTracking = nullptr;
    QListWidget* ListBoxBadColumns = nullptr;
    QListWidget* ListBoxFilterWheel = nullptr;
    bool internFilterCamera_ = false;
};

// The window of the run; the main window creates and frees it.
extern TForm_CCD_Info* Form_CCD_Info;
