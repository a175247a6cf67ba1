#pragma once
// TFormMultiCamera, "Multi camera mode": builds and drives the camera set.
// Add cameras from the USB query or by hand, open them all, switch the
// active camera, regulate and query all coolers, take a standard image on
// all cameras at once and shut them all down. Most buttons write a line
// into ListBox1, the window's log. Scripts reach the same set through the
// seven operations of the window (they write nothing into the log).
//
// The image of all cameras, from its exposures' start to its files' end,
// is taken on the image's read-out thread (app/image_run.h) on the settings
// and header of its start: "Start Image" goes on at once and the window
// says "ready " at the image's end; the script's TakeImage waits for it.
//
// Input boxes and the save dialog go through the Notifier. A camera number
// outside the set or a text that is no number is refused (std::out_of_range,
// std::invalid_argument from the script operations; a message from the
// buttons) before anything is sent, and the button's log line is not
// written. A step the image hold or the driver refuses, or one that stops
// midway, is logged as such, naming it (std::runtime_error with that text
// from the script operations).

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/image_run.h"
#include "imagefiles/ext_list.h"

#include <functional>
#include "script/exe_com.h"

class QLabel;
class QListWidget;
class QPushButton;
class MultiCamera;
class TMultiCameraImage;
class TCameraLink;
class TFileInfo;
class TImageSnapshot;
class TSetting;

class TFormMultiCamera final : public QWidget, public script::ExeComMultiCamera {
    Q_OBJECT
public:
    explicit TFormMultiCamera(QWidget* parent = nullptr);
    ~TFormMultiCamera() override;

    // The main window's link, closed when the set opens.
    void SetLink(TCameraLink* link);

    // The window's buttons in their order: control, caption, handler, and
    // whether the step passes the door of the steps that change the cameras
    // or their set (while an image is being taken it is refused before its
    // questions, naming it: the caption without its trailing blanks). The
    // row without a handler is the place of "Start Image", the button the
    // list of image kinds gives.
    struct Step {
        const char* control;
        const char* caption;
        void (TFormMultiCamera::*handler)();
        bool changesCameras;
    };
    static const std::vector<Step>& Steps();
    // The name a step's notice and log line give it.
    static std::string StepName(const Step& step);

    // ---- handlers ----
    void Button4Click();  // "Query USB, add all USB cameras  "
    void Button3Click();  // "Add one Camera"
    void Button1Click();  // "Get Handles of all Cameras"
    void Button2Click();  // "Show Information"
    void Button5Click();  // "Change active Camera "
    void Button6Click();  // "Shut down all"
    void Button7Click();  // "Set Temperature Regulation to all "
    void Button8Click();  // "Query Temperature "
    void Button9Click();  // "Start Image"
    void Button10Click(); // "Hide"
    void Button11Click(); // "Help"

    // ---- script operations ----
    void QueryUSB() override;
    void OpenAllCameras() override;
    int TakeImage() override;
    std::string ImageFileName() override;
    std::string ImageCut() override;
    int LastImageResult() override;
    bool WhenImageEnded(std::function<void(const std::string& readoutFailure)> ended) override;
    void ChangeCamera(int number) override;
    void SetTempRegulation(bool on, double setpoint) override;
    void AddCamera(const std::string& device, int baseAddress, const std::string& ipAddress) override;
    void ShutDownAll() override;

    MultiCamera& Cameras() { return *cameras_; }
    TMultiCameraImage& Image() { return *image_; }
    TSaveDialog SaveDialog1;
    // On the main thread once an image of the set has let go of the
    // program (a close of the main window may wait for it).
    std::function<void()> ImageEnded;

    QListWidget* ListBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

private:
    QPushButton* AddButton(const char* name, const char* caption, void (TFormMultiCamera::*handler)());
    // "Start Image", the image kind of this window.
    QPushButton* ImageKindButton();
    void Log(const std::string& line);
    // True (after the image's notice and the log line saying so) when the
    // step that changes the cameras is refused while an image is being taken.
    bool RefusedNow(const std::string& step);
    // The log line of a step the cameras did not take ("<step> refused: why").
    void LogNotDone(const std::string& step);
    std::string NotDoneText(const std::string& step) const;
    // The script's operations: std::runtime_error with that text.
    [[noreturn]] void ThrowNotDone(const std::string& step) const;
    // The image's end on the main thread: its settings and header given
    // back, the window's "ready ".
    void StartedImageEnded(const std::string& readoutFailure);

    std::unique_ptr<MultiCamera> cameras_;
    // The settings and header the image works on from its start to its end.
    std::unique_ptr<TSetting> imageSettings_;
    std::unique_ptr<TFileInfo> imageHeader_;
    std::unique_ptr<TImageSnapshot> snapshot_;
    std::unique_ptr<TMultiCameraImage> image_;
    // The ledger's mark before the last TakeImage.
    int imagesBefore_ = 0;
    // The last TakeImage's image runs on; what its handler gave (1 not
    // started, 0 stored, -1 a read-out end failed), set at its end.
    bool imageRunsOn_ = false;
    std::atomic<int> lastTaken_{1};
    // Whoever waits for the image that runs on (WhenImageEnded).
    TImageEndWaiters endWaiters_;
};

// The window of the run; created with the other windows.
extern TFormMultiCamera* FormMultiCamera;
