#pragma once
// The main window of Tarvelo, TForm_CCD_control. It owns the program's
// shared model objects and creates and frees them in the program's order
// (FormCreate in the constructor, FormDestroy in the destructor), runs the
// start-up timers (Timer1: clock settings, driver, link, camera information;
// Timer2: the command file of the command line and the event
// "StartProgram"), and hands its camera, filter and driver commands to the
// camera layer, which reaches the window back through TMainView.
//
// Controls carry the program's names as objectName (Button13, Label22,
// StatusBar1, Red3, Timer7 ...), so tests find them with findChild.

#include <QMainWindow>

#include <atomic>
#include <mutex>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/image_run.h"
#include "camera/main_view.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class TAcquisitionFrame;
class TSetting;
class TFileInfo;
class TImageSnapshot;
class TCameraLink;
class TDriftScan;
class TSNTPForm1;
class TSntpFormLink;
class TStandardImage;
class TImageKind;
class TSubFrameImage;
class TSubArrayImage;
class TSpeckleImage;
class TFastScanImage;
class TFastFocusImage;
class TDriverJournal;
class TEscBreak;
class TExtList;
class TFilterWheelControl;
class TForm_Image;
class TForm_G_Param;
class TGuideDriftGuider;
class TGuideMenu;
class TScriptWaits;
class TViewLine;
namespace platform {
class ScreenSaver;
class MainThreadWakerQt;
}

class TForm_CCD_control : public QMainWindow, public TMainView {
    Q_OBJECT
public:
    explicit TForm_CCD_control(QWidget* parent = nullptr);
    ~TForm_CCD_control() override;

    // ---- window events ----
    void FormActivate();
    void Timer1Timer();
    void Timer2Timer();
    // "EndProgram"; closing is always allowed.
    bool FormCloseQuery();
    // The device part of closing: cooler question, device and driver closed.
    void FormClose();
    // "&Exit" and the script's "ExitProgram".
    void Exit1Click();

    // Reads the screen saver's state and idle delay, shows them in Label10
    // and Label11 and returns 1 while it is active (not held off by us).
    int ShowScreenSaverState();
    // "Disable Screensaver" / "Enable Screensaver".
    void DisableScreensaver1Click();
    void EnableScreensaver1Click();
    // The application's help hook: shows the help of `context` and reports
    // the request as handled.
    bool ApplicationHelp(int command, int context, bool& callHelp);
    // "Help" and "Help, TarveloScript".
    void Help2Click();
    void HelpTarveloScript1Click();
    // The clock's CPU-frequency measurement of the start-up is running.
    bool MeasuringClock() const { return measuringClock_; }

    // ---- images ----
    // "Take drift scan Image" (Button6) and "Take &drift scan image".
    void TakeZivorOrodImage_Button6Click();
    // "Take partial TDI image".
    void TakepartialTDIimage1Click();
    // "Take Standard Image", "Take Standard image" and "Standard image - sync".
    void TakeStandardImage1Click();
    void Standardimagesync1Click();
    // Exposure end and countdown of the standard image.
    void Timer4Timer();
    void Timer8Timer();
    // "Stop Standard image" and the cancel button of a standard exposure.
    void Button16Click();
    void Button29Click();
    // "Take Fast Scan Image" and "Take fast scan image " (Button49).
    void TakeFastScanImage1Click();
    void Button49Click();
    // "Take Speckle Image".
    void TakeSpeckleImage1Click();
    // "Fast Focus": the focus window; its "Start" runs FastSearchAndFocus.
    void FastFocus1Click();
    void FastSearchAndFocus();
    // "Take SubArray Image".
    void TakeSubArrayImage1Click();
    // " Take sub frame image".
    void Takesubframeimage1Click();
    // Full path of the image file created last ("" before the first), as
    // the session's ledger of images has it.
    std::string ImageFileName() const;
    // The image started last runs on after its start returned (on its
    // read-out thread, or a timed exposure): `ended` is kept and runs once
    // it has ended, on the main thread from the event loop, after its end
    // is shown, with why its read-out failed ("" it did not). False, and
    // `ended` dropped, when no image runs on.
    bool WhenImageEnded(std::function<void(const std::string& readoutFailure)> ended);
    // Set by a script line that takes an image: its start returns once the
    // image has chosen its file's name (it started), not at once.
    bool ScriptWantsFileName = false;
    // The names the images chose so far (a mark for "since"): a drift scan
    // chooses its name on its read-out thread before it sets the clock and
    // creates the file, and a script line that started it goes on from then.
    int NamesChosen() const { return namesChosen_.load(); }
    // The script's ExitProgram asked whether the program may end (the
    // automation clients' question) and was told yes: the close asks no more.
    bool ExitConfirmed = false;
    // Told of each settings file the end could not save (its text names the
    // file and why); nothing is told while it is empty.
    std::function<void(const std::string&)> ExitSaveFailed;
    // Saves the settings files as the end does (the clock settings only
    // once the start-up has loaded them), each failure told to
    // ExitSaveFailed: true when every one was saved. A signal saves them
    // as soon as it is taken, so an end that must then be forced keeps them.
    bool SaveSettingsFiles();
    // The files SaveSettingsFiles writes, by their paths.
    std::vector<std::string> SettingsFilePaths() const;
    // "evaluate Time Stamp file" (Button9) and "Time Stamp File".
    void Button9Click();
    // "Esc" (Button41, the Esc key on the main window): stops what runs.
    void Button41Click();
    // "Focus Mode" (Button47, FocusMode1): the focus frames in the control image.
    void FocusMode1Click();
    // What the control image's "break / Esc" reaches in this window.
    void WireControlImage(TForm_Image& image);
    // "Guiding On For Drift Scan" of the Guiding menu, and its "Low Level "
    // twin that leaves StopFlag alone.
    void GuidingOnForZivorOrod1Click();
    void GuidingonforZivorOrod2Click();
    // "view Command file Interpreter" and "Command file interpreter".
    void Button33Click();
    // "Event Form": the events window.
    void N18Click();
    // "test": an event jump typed in an input box.
    void Button45Click();
    // "disable Interpreter": the quiet flag follows the box.
    void CheckBox1Click();
    // The script's waits (the script commands of the same names).
    void WaitUntilTimeReached(const std::string& time);
    void WaitUntilDateTimeReached(const std::string& date, const std::string& time);
    void WaitForRA(long double ra);
    void WaitForRAMode(long double step, long double offset);
    void WaitForSec(long double seconds);
    TScriptWaits& Waits() { return *waits_; }
    // "Settings" (Button8) and "&Settings": the settings window.
    void Button8Click();
    // The "Priority" menu item: the priority window.
    void PriorityForm1Click();
    void MenuItemSettingsTemperatuer1Click();
    // "Settings Informations" and "Settings &Informations".
    void SettingsInformations1Click();
    void ChangeTimeandDate1Click();
    // "Multi camera mode": the multi-camera window.
    void N27Click();
    // "view CCD Info" and "CCD-Info": the camera information, read again;
    // the settings count as unchecked afterwards.
    void Button7Click();
    // "Initial dir from last image": the image folder becomes the last
    // image's folder.
    // "Change initial dir": the directory form picks the image folder.
    void Button17Click();
    void Button18Click();
    // "Settings Computer": the computer settings form.
    void SettingsComputer1Click();
    // A double click on "Path to save images:": the image folder typed in.
    void Label8DblClick();
    // "Alarm is off": the alarm switched on or off; Timer9 plays its sound.
    void Button40Click();
    void Timer9Timer();
    // "test timezone": the run-time library's time-zone state.
    void Button19Click();
    // "Show Trace Timers List" of the test menu.
    void N21Click();
    // The pop-up of Label5: "Help" and "Clear".
    void Help3Click();
    void Clear1Click();
    // "About": the About box.
    void Button26Click();
    // "Set time by SNTP" and "Set time by SNTP internet server": the SNTP
    // window, in normal state.
    void Button46Click();
    void SettimebySNTPinternetserver1Click();
    // The SNTP window the image steps use (nullptr: none).
    void AttachSntp(TSNTPForm1* form);
    // "Run SBIG Driver Checker".
    void RunSBIGDriverChecker1Click();
    // "Hide" and the two unnamed test buttons do nothing.
    void Hide1Click() {}
    // The alarm button's state.
    int AlarmOn = 0;
    // Set by "Init Guiding for Drift Scan" (the guider's menus).
    int DriftGuidingInitialised = 0;
    // The guider's menu handlers and Timer10's cycle (main_window_guiding.cpp).
    TGuideMenu& GuideMenu() { return *guideMenu_; }
    // "Form: Set/Calc Guiding Parameters".
    void CalculateGuidingParameters1Click();

    // The image model the commands run on.
    TAcquisitionFrame& AcquisitionFrame() { return *frame_; }
    TDriftScan& DriftScan() { return *driftScan_; }
    TStandardImage& StandardImage() { return *standard_; }
    TSubFrameImage& SubFrameImage() { return *subFrame_; }
    TSubArrayImage& SubArrayImage() { return *subArray_; }
    TSpeckleImage& SpeckleImage() { return *speckle_; }
    TFastScanImage& FastScanImage() { return *fastScan_; }
    TFastFocusImage& FastFocusImage() { return *fastFocus_; }
    TEscBreak& EscBreak() { return *escBreak_; }
    TViewLine& ViewLine() { return *viewLine_; }
    // A close was asked for while an image ran; it follows the image's end.
    bool CloseAfterImage() const { return closeAfterImage_; }

    // The camera handlers of the window.
    TCameraLink& Link() { return *link_; }
    TFilterWheelControl& Wheels() { return *wheels_; }
    TDriverJournal& Journal() { return *journal_; }

    // The hidden test mode ("vaxor" on the command line).
    bool HiddenMode() const { return hiddenMode_; }

    // Members of the start-up.
    int CreationIncomplete = 0;
    int StartupTimerStarted = 0;
    int StartupScriptDone = 0;
    int StartupDone = 0;
    // The start-up has linked the camera (or found none): what calls from
    // other programs may rely on is there.
    std::function<void()> StartupFinished;
    // The first start: the marker file t1.ini was missing.
    int FirstStart = 0;
    // The screen saver's state found at start, given back at exit.
    int ScreenSaverWasActive = 0;

    TExtList* ExtList = nullptr;

    // The shared objects in the order they were created.
    std::vector<std::string> CreationOrder;

    // ---- TMainView ----
    void SetPanelText(int bar, int panel, const std::string& text) override;
    std::string PanelText(int bar, int panel) const override;
    int PanelCount(int bar) const override;
    void SetLabelText(const std::string& name, const std::string& text) override;
    std::string LabelText(const std::string& name) const override;
    void SetLabelColor(const std::string& name, LabelColor color) override;
    void SetControlVisible(const std::string& name, bool visible) override;
    void SetMenuEnabled(const std::string& name, bool enabled) override;
    void SetMenuChecked(const std::string& name, bool checked) override;
    void SetMenuCaption(const std::string& name, const std::string& caption) override;
    std::string MenuCaption(const std::string& name) const override;
    void SetTimerEnabled(const std::string& name, bool enabled) override;
    bool TimerEnabled(const std::string& name) const override;
    void SetBusyCursor(bool busy) override;
    void ProcessMessages() override;
    bool After(int milliseconds, std::function<void()> step) override;
    void ShowUsbChoiceModal() override;
    void ShowCameraHandleWindow() override;
    void OpenProgram(const std::string& path) override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // An image kind's handler, unless an image runs already.
    template <typename Handler>
    void TakeImage(Handler handler);
    // The image's read-out thread around `handler` (RunImageReadout); the
    // call returns at once, the end comes from the event loop.
    void ReadImage(const std::function<void()>& handler);
    // The image that ran on has ended: whoever waits for it hears it.
    void ImageRunEnded(const std::string& readoutFailure);
    void FormCreate();
    void FormDestroy();
    void CreateSharedObjects();
    void FirstStartQuestions();
    void ShowHiddenMode();
    void BuildMenus();
    void BuildFilterMenu(QMenu* bar);
    void BuildControls();
    void BuildTimers();
    QAction* AddAction(QMenu* menu, const char* name, const char* caption, void (TForm_CCD_control::*handler)());
    QAction* AddAction(QMenu* menu, const char* name, const char* caption, std::function<void()> handler);
    QMenu* AddMenu(QMenu* parent, const char* name, const char* caption);
    QPushButton* AddButton(const char* name, const char* caption, std::function<void()> handler);
    QLabel* AddLabel(const char* name, const char* text);
    QLabel* Panel(int bar, int panel) const;
    void ClockMeasureProgress();
    void BuildImageObjects();
    void GuidingOnForDriftScan(bool clearStopFlag);
    void ShowScanProgress(int read, int toRead, double secondsLeft);
    void DriftScanStartControlImage();
    void ImageEnded();
    void BuildStandardImage();
    // The kinds that run inside their handler share the drift scan's wiring.
    void WireImageKind(TImageKind& kind);
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void BuildLabel5Popup();
    // The guider: its menus, Guide and its handlers, freed in order.
    void BuildGuidingMenu(QMenu* guiding, QMenu* test);
    void BuildGuider();
    void FreeGuider();

    std::unique_ptr<TCameraLink> link_;
    std::unique_ptr<TFilterWheelControl> wheels_;
    std::unique_ptr<TDriverJournal> journal_;
    // The script's waits of the main window and Timer6 (Esc's question).
    std::unique_ptr<TScriptWaits> waits_;
    // The image model: the Esc watcher and line display of the shared
    // objects, the acquisition frame and the drift scan built on them.
    std::unique_ptr<TEscBreak> escBreak_;
    std::unique_ptr<TViewLine> viewLine_;
    // The settings and header every image works on from its start to its
    // end (copied in at its start; see RunImageReadout).
    std::unique_ptr<TSetting> imageSettings_;
    std::unique_ptr<TFileInfo> imageHeader_;
    // The fast focus's and its search's settings, copies taken at each of its reads' start.
    std::unique_ptr<TSetting> fastFocusSettings_;
    std::unique_ptr<TSetting> fastSearchSettings_;
    std::unique_ptr<TImageSnapshot> standardSnapshot_;
    // Wakes this thread for what an image's read-out thread hands over.
    std::unique_ptr<platform::MainThreadWakerQt> mainThreadWaker_;
    // Timer10 (guiding) runs: what an image's read-out thread reads of it.
    std::atomic<bool> guidingTimerOn_{false};
    // The image read on its own thread has ended (its window steps follow).
    std::atomic<bool> scanEnded_{false};
    // Who waits for the end of the image that runs on (WhenImageEnded), and
    // why the timed stare's read-out failed.
    TImageEndWaiters imageEndWaiters_;
    std::string standardReadoutFailure_;
    std::atomic<int> namesChosen_{0};
    std::unique_ptr<TAcquisitionFrame> frame_;
    std::unique_ptr<TDriftScan> driftScan_;
    std::unique_ptr<TSntpFormLink> sntpLink_;
    std::unique_ptr<TStandardImage> standard_;
    std::unique_ptr<TSubFrameImage> subFrame_;
    std::unique_ptr<TSubArrayImage> subArray_;
    std::unique_ptr<TSpeckleImage> speckle_;
    std::unique_ptr<TFastScanImage> fastScan_;
    std::unique_ptr<TGuideMenu> guideMenu_;
    std::unique_ptr<TGuideDriftGuider> guideDrift_;
    std::unique_ptr<TForm_G_Param> guideParamForm_;
    std::unique_ptr<TFastFocusImage> fastFocus_;
    // The desktop's screen saver: the one installed for the program (tests),
    // else our own session-bus connection to it.
    std::unique_ptr<platform::ScreenSaver> ownScreenSaver_;
    platform::ScreenSaver* screenSaver_ = nullptr;

    std::map<std::string, QAction*> actions_;
    std::map<std::string, QTimer*> timers_;
    std::vector<QLabel*> panels1_;
    std::vector<QLabel*> panels2_;
    std::vector<QPushButton*> buttons_;
    QStatusBar* StatusBar1 = nullptr;
    QStatusBar* StatusBar2 = nullptr;
    QCheckBox* CheckBoxDisableInterpreter = nullptr;
    QLabel* priorityPanel_ = nullptr;
    QWidget* buttonArea_ = nullptr;
    bool hiddenMode_ = false;
    bool destroyed_ = false;
    bool closed_ = false;
    bool measuringClock_ = false;
    bool closeDeferred_ = false;
    bool closeAfterImage_ = false;
};

// The main window of the run.
extern TForm_CCD_control* Form_CCD_control;
