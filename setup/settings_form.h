#pragma once
// TFormSettings, "Settings": the acquisition settings window. Every edit,
// check box and radio button writes into Sett1 as soon as its value passes
// its check; there is no OK or Cancel. The window checks typed numbers
// (core::EditConfirm), hands them to the settings model
// (setup/settings_model.h), which derives line time, image heights and
// trailing, and then copies the model's displays and radio states into the
// controls with their signals blocked, so no write of the window runs a
// handler again.
//
// One page per kind of image in PageControl1 (the guiding sub-frame list
// is a hidden page); edits several pages share move onto the page shown.
// The "File" menu loads, saves and prints the main settings.
//
// Offscreen platforms send no activation: FormActivate and FormDeactivate
// are public so tests (and the main window) call them.

#include <QMainWindow>

#include <map>
#include <memory>
#include <string>

#include "core/edit_confirm.h"
#include "setup/settings_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

class TFormSettings : public QMainWindow {
    Q_OBJECT
public:
    // Works on Sett1, SettFastFocus, SettFastSearch and FileInfo1, which
    // must exist.
    explicit TFormSettings(QWidget* parent = nullptr);
    ~TFormSettings() override;

    // ---- window events ----
    void FormCreate();
    void FormActivate();
    void FormDeactivate();
    void PageControl1Change();
    void Timer1Timer();
    void ListBox1Click();
    void Button21Click();  // "Apply" of the guiding list
    void Button17Click();  // "simulate trailing"

    // ---- "File" menu ----
    void SaveSettingsInDefaultFile1Click();
    void LoadSettingsFormDefaultFile1Click();
    void SaveSettingsTo1Click();
    void LoadSettingsFrom1Click();
    void SetSettingsToDefault1Click();
    // "Print": the print dialog (printer or PDF file), then the lines.
    void Print1Click();
    // Prints the settings lines on `printer`: x = 60, one line height
    // (text height of "XXXXYYYY" + 4) apart, a new page when the next line
    // would pass the page's end. Returns the pages printed (0: not started).
    int PrintSettings(QPrinter& printer);

    // Shows the page `index` as a user's click on its tab does.
    void ShowPage(int index);

    // The model behind the window (also what the script setters reach).
    TSettingsModel& Model() { return *model_; }
    // After any model operation that did not come from the window: copies
    // the displays and radio states into the controls.
    void Refresh();
    // A command changed the settings: a window that is shown shows them.
    void FollowSettings();

    // The one checker of the settings unit.
    core::EditConfirm Confirm;

    QTabWidget* PageControl1 = nullptr;
    QTimer* Timer1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // A control by its name (nullptr when there is none).
    QWidget* Control(const std::string& name) const;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void BuildMenus();
    void BuildTopArea(QWidget* top);
    void BuildPages();
    void ConnectHandlers();

    QLineEdit* Edit(const char* name) const;
    QLabel* Label(const char* name) const;
    QCheckBox* Check(const char* name) const;
    QRadioButton* Radio(const char* name) const;
    QPushButton* Button(const char* name) const;

    // Writes without running handlers.
    void SetText(const char* name, const std::string& text);
    static QString FittingText(const QLineEdit& edit, const std::string& text);
    void SetChecked(const char* name, bool checked);
    void SetVisible(const char* name, bool visible);
    void ApplyRadio(const char* name, const TRadioState& state);
    // Moves a shared control onto a page, where it stands on every page.
    void MoveToPage(const char* name, int page);
    void FillFromSettings();

    // Checked edits. Taken also while an image is being taken: they apply
    // from the next image.
    void EditChanged(const char* name);
    void CheckBoxClicked(const char* name, bool checked);

    std::unique_ptr<TSettingsModel> model_;
    std::map<std::string, QWidget*> controls_;
    std::map<int, QWidget*> pages_;
    // The file names of the save and open dialogs.
    std::string saveFileName_;
    std::string openFileName_;
    int updating_ = 0;
    int activating_ = 0;
    // The edit whose change runs now: it keeps its text and its colour.
    QWidget* editing_ = nullptr;
};

// Background colours the window uses, named for tests and the print-out:
// "white", "red", "yellow", "silver", "buttonface", "purple".
std::string ControlColorName(const QWidget* widget);

extern TFormSettings* FormSettings;
