#pragma once
// TChangeDirForm1, "Change directory": the program's folder chooser. Its
// callers set the start folder (SetStartFolder), show it modally and, when
// it returns OK, take SelectedDir. It also creates and removes folders,
// goes to the program's images folder and to the user's special folders.
// Changing the list's folder also makes it the process's folder (the
// program's own paths are absolute, so nothing else moves with it).

#include <string>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;

class TChangeDirForm1 : public QDialog {
    Q_OBJECT
public:
    explicit TChangeDirForm1(QWidget* parent = nullptr);

    std::string SelectedDir;

    // The list's folder and SelectedDir := `folder`, or the home folder
    // when it names no folder (the program's "c:\" fallback).
    void SetStartFolder(const std::string& folder);
    // The list's current folder.
    std::string CurrentFolder() const { return current_; }
    // Makes `folder` the list's folder and the process's folder, refreshes
    // the list; SelectedDir follows.
    void ChangeFolder(const std::string& folder);

    // The handlers, by the program's names.
    void DirectoryListBox1Click(int index);
    void CreateDirChangeDir();
    void CreateDir();
    void RemoveCurrentFolder();
    void GoToStandardFolder();
    void GoToSpecialFolder();
    void ShowSelectedDir(const std::string& path);
    void Button3Click();
    void Button7Click();

    QListWidget* DirectoryListBox1 = nullptr;
    QListWidget* FileListBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* DriveComboBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QMenu* PopupMenu1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Refresh();
    QPushButton* NewButton(const char* name, const char* caption);
    std::string current_;
};

// The form of this run (created by the main window).
extern TChangeDirForm1* ChangeDirForm1;

// Shows the directory form modally (created on first use, child of
// `parent`), started in `folder` (the home folder when that names none).
// True with the chosen folder in `folder` when it returned OK; Cancel
// leaves `folder` as it was.
bool PickFolder(QWidget* parent, std::string& folder, bool showUseThis = false);
