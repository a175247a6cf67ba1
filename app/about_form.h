#pragma once
// TAboutForm, the About box ("About"): the program's name, version and
// build date, a one-line description, who wrote it and how to reach them.
// "Start browser" and "send e-mail" hand the contact addresses to the
// desktop through the program's shell (platform/shell.h).

#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;

// Who wrote the program and how to reach them; the About box's one source.
struct AboutContacts {
    const char* authorLine;
    const char* eMail;
    const char* homepage;
};
const AboutContacts& ProgramContacts();

// "Mmm d yyyy": the compiler's build date with the day's padding blank
// dropped ("Dec  4 2026" -> "Dec 4 2026").
std::string BuildDate(const char* compilerDate = __DATE__);

class TAboutForm final : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // "OK", "Start browser", "send e-mail".
    void OKButtonClick();
    void Button1Click();
    void Button2Click();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
};

// The About box of the run.
extern TAboutForm* AboutForm;
