#pragma once
// TReturnForm ("press Return"): shown by the Esc watcher before an image
// when the last key event was the release of Esc, so the keyboard is in a
// known state before a read-out that only the Esc key can stop. Return
// presses its tiny default button. Under a script nobody is there to press
// it: after 3 s it closes itself and switches message pumping on
// (EnableBreak 1) for the images that follow.

#include <QDialog>

class QPushButton;
class QTimer;

class TReturnForm final : public QDialog {
    Q_OBJECT
public:
    explicit TReturnForm(QWidget* parent = nullptr);
    ~TReturnForm() override;

    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;
    // The image it is shown for is quiet (a script line's, or an unattended
    // run's): nobody presses Return, and the timer closes it.
    bool NobodyThere = false;

    void Button1Click();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;  // FormActivate: Timer1 on
};

extern TReturnForm* ReturnForm;

// Shows ReturnForm modally (created on first use) and returns when it
// closes; `nobodyThere` for a quiet image (its timer closes it).
void ShowReturnFormModal(bool nobodyThere);
