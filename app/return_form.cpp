/*
 * Runs a small modal dialog that its default button closes, or its timer when NobodyThere is set.
 * ShowReturnFormModal creates the form once, stores the flag and blocks in exec(); showEvent
 * starts the timer, and either handler ends exec() through accept(). The form is kept for reuse,
 * so the flag must be set before each exec().
 */
#include "app/return_form.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"

TReturnForm* ReturnForm = nullptr;

TReturnForm::TReturnForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ReturnForm");
    setWindowTitle("press Return");
    // No close box: Return (or the script's timer) is the way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    for (const char* text : {"Press Return !", "(on the keyboard)",
                             " Reset the keyboard (to enable stopping the image by pressing Esc)"})
        layout->addWidget(new QLabel(text, this));
    Button1 = new QPushButton(this);
    Button1->setObjectName("Button1");
    Button1->setFixedSize(9, 9);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    layout->addWidget(Button1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(3000);

    move(40, 45);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TReturnForm::~TReturnForm()
{
    // Clearing the global makes the next ShowReturnFormModal build a new form instead of using a
    // deleted one.
    if (ReturnForm == this)
        ReturnForm = nullptr;
}

void TReturnForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Timer1->start();
}

void TReturnForm::Button1Click()
{
    // Pressed after 1 s, a timer left running would still fire at 3 s and could set EnableBreak.
    Timer1->stop();
    accept();
}

void TReturnForm::Timer1Timer()
{
    // A QTimer repeats by default; stopping it gives one tick per showing.
    Timer1->stop();
    core::AddTimerTrace("TReturnForm::Timer1Timer(TObject *Sender)",
                        core::MainTimeDate ? core::MainTimeDate->GetTimeStringHundredths() : "");
    if (NobodyThere) {
        if (Sett1)
            Sett1->EnableBreak = 1;
        accept();
    }
}

void ShowReturnFormModal(bool nobodyThere)
{
    if (!ReturnForm)
        ReturnForm = new TReturnForm;
    ReturnForm->NobodyThere = nobodyThere;
    ReturnForm->exec();
}
