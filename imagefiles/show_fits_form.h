#pragma once
// TShowFitsForm: the FITS header viewer and checker. It shows any FITS
// file's header as its 80-character cards in Memo1, where they may be
// edited as text, checks them against the reference keyword lists and the
// file against the block rules, and writes the edited cards back into the
// file, into a copy or into a text file. The file work is
// imagefiles/fits_header_viewer.h; the window only shows and asks.
// Closing or "Hide" only minimises it.

#include <QWidget>

#include <memory>
#include <string>

#include "imagefiles/fits_header_viewer.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TShowFitsForm final : public QWidget {
    Q_OBJECT
public:
    explicit TShowFitsForm(QWidget* parent = nullptr);
    ~TShowFitsForm() override;

    void FormCreate();
    void Button1Click();  // "Open"
    void Button2Click(bool saveAs = false);  // "Save"; "Save as" runs it too
    void Button3Click();  // "Save as"
    void Button4Click();  // "Check Header"
    void Button5Click();  // "Check Fits file"
    void Button6Click();  // "Help"
    void Button7Click();  // "Save header as text file"
    void Button8Click();  // "Hide"
    // The caret's column (from 0) and line (from 1) into Label2.
    void Memo1Click();

    // What the main window's "Fits file header" command does.
    void ShowFromMainWindow(const std::string& lastImageFileName);

    // The cards as they now stand in Memo1.
    std::vector<std::string> ViewLines() const;
    const imagefiles::FitsHeaderViewer& Viewer() const { return viewer_; }

    std::string OpenDialogFileName;
    std::string OpenDialogInitialDir;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Show(const std::string& text);
    void SetCueColor(const char* color);

    imagefiles::FitsHeaderViewer viewer_;
};

extern TShowFitsForm* ShowFitsForm;

// "Fits file header" / "Fits File Header": creates the viewer on first use
// as a window of `owner` (freed with it) and shows it.
void ShowFitsHeaderWindow(QWidget* owner, const std::string& lastImageFileName);
