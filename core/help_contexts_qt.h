#pragma once
// Help by context number: the dispatcher every help request ends in, and
// F1, which asks the focused control or the highlighted menu item for the
// number it carries (the `helpContext` property).

#include <QObject>

class QWidget;

namespace core {

// Shows the help of the context table for `context` over `window`.
void ShowHelpForContext(int context, QWidget* window);

// Gives a widget or menu action its help context.
void SetHelpContext(QObject* object, int context);
// The help context `object` carries, else the one of its nearest parent
// widget that carries one, else 0.
int HelpContextOf(QObject* object);

// The application's F1: installed on the application by the main window;
// F1 anywhere shows the help of the highlighted menu item or the focused
// control, over `window`.
class HelpKeyFilter final : public QObject {
    Q_OBJECT
public:
    explicit HelpKeyFilter(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The context F1 would show now.
    int CurrentContext() const;

private:
    QWidget* window_;
};

} // namespace core
