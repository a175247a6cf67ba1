#pragma once
// TFileInfoForm: the file-header editor. It shows a header item by item,
// changes single items by their rules (imagefiles/header_change_rules.h),
// loads and saves headers, prints them and reads derived values such as
// the time of an image line. It works on its own copy, EditorHeader, so
// nothing reaches an image file until "save". Closing only minimises it.

#include <QWidget>

#include <map>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TFileInfo;

// The working header, the second header of the copy commands and the swap
// partner; created with the window, freed with it.
extern TFileInfo* EditorHeader;
extern TFileInfo* EditorSecondHeader;
extern TFileInfo* EditorSwapHeader;

class TFileInfoForm final : public QWidget {
    Q_OBJECT
public:
    explicit TFileInfoForm(QWidget* parent = nullptr);
    ~TFileInfoForm() override;

    void SetFileInfo(TFileInfo& header);
    void ShowTestControls();
    void HideTestControls();
    void FormActivate();

    void Button1Click();   // "Show FileInfo / Update"
    void Button2Click();   // "Load File Info"
    void Button17Click();  // "Load Default file"
    void Button3Click();   // "Save File Info as"
    void Button39Click();  // "save"
    void Button35Click();  // "update File"
    void Button4Click();   // "Save to text file"
    void Button10Click();  // "Print File Info"
    void Button6Click();   // "Get"
    void Button7Click();   // "Set"
    void Button26Click();  // "Insert Item"
    void Button29Click();  // "Add new items"
    void Button8Click();   // "Change sec per line"
    void Button28Click();  // "Get Sec Per Line"
    void Button13Click();  // "Time, Date (begin)at line number"
    void Button9Click();   // "add minutes"
    void Button14Click();  // "add seconds"
    void Button31Click();  // "Get Ra at line"
    void Button32Click();  // "Get Dec at column"
    void Button33Click();  // "Get Ra Begin"
    void Button34Click();  // "Set Ra Begin"
    void Button18Click();  // "Get File Name"
    void Button25Click();  // "Image Size in Bytes"
    void Button40Click();  // "Change"
    void Button5Click();   // "Hide"
    void Button36Click();  // the test button
    void Button30Click();  // "Swap 1 , 2"
    void Button15Click();  // "copy part"
    void Button16Click();  // "Copy rect"
    void Button11Click();  // "Compressed"
    void Button12Click();  // "Not Compressed"
    void Button27Click();  // "Get Size"
    void Button19Click();  // "Set File Name"
    void Button21Click();  // "Set Path"
    void Button22Click();  // "Set Name"
    void Button20Click();  // "Set Ext"
    void Button23Click();  // "Set Drive"
    void Button24Click();  // "Set Name/Ext"
    void HelpClick();
    void CopyClick();
    void CopyAllClick();
    // Selects the item of header line `line` (from 0), as a click does.
    void SelectLine(int line);

    TFileInfo* TargetHeader = nullptr;
    int OpenedForLastImage = 0;
    // A header of an image, a file or the default file is in the editor.
    bool HeaderShown = false;

    QPlainTextEdit* RichEdit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* Edit13 = nullptr;
    QLineEdit* Edit14 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label13 = nullptr;
    QPushButton* Button(const char* name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* AddButton(const char* name, const char* caption, void (TFileInfoForm::*handler)());
    void SetCaption();
    void BuildMenu(class QMenuBar* bar);
    void AskFileNamePart(const char* title, const char* prompt, std::string (TFileInfo::*getter)() const,
                         void (TFileInfo::*setter)(const std::string&));
    // An input box whose cancel gives the default; false (with the
    // conversion message) when the answer is no number.
    bool AskNumber(const std::string& title, const std::string& prompt, const std::string& def,
                   long double& value);

    std::map<std::string, QPushButton*> buttons_;
};

extern TFileInfoForm* FileInfoForm;

// "File Info" / "view    File Info": the last image's header in the editor.
void ShowFileInfoWindow(QWidget* owner, TFileInfo* lastImageHeader);
