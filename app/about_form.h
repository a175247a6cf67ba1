#pragma once
// TAboutForm, the About box ("About"): the program's name, version and
// build date, a one-line description and who wrote it. It shows no contact
// address: the program has none that anybody answers.

#include <string>

#include <QDialog>

class QLabel;

// Who wrote the program; the About box's one source.
struct AboutContacts {
    const char* authorLine;
};
const AboutContacts& ProgramContacts();

// "Mmm d yyyy": the compiler's build date with the day's padding blank
// dropped ("Dec  4 2026" -> "Dec 4 2026").
std::string BuildDate(const char* compilerDate = __DATE__);

class TAboutForm final : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    // "OK".
    void OKButtonClick();

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
};

// The About box of the run.
extern TAboutForm* AboutForm;
