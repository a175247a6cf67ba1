/*
 * Finds the help context number for an F1 press and shows its help. The number is a dynamic
 * property set by SetHelpContext and looked up through the parents by HelpContextOf. HelpKeyFilter
 * picks the object to start from, and ShowHelpForContext sends the table's answer to a pop-up or
 * the help window.
 */
#include "core/help_contexts_qt.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVariant>
#include <QWidget>

#include "core/help_contexts.h"
#include "core/help_window.h"
#include "core/popup_window.h"

namespace core {

namespace {
constexpr const char* kProperty = "helpContext";
}

void ShowHelpForContext(int context, QWidget* window)
{
    const HelpForContext help = HelpForContextNumber(context);
    if (help.popup)
        ShowHelpPopup(window, help.text);
    else
        ShowHelpTopic(window, help.text);
}

void SetHelpContext(QObject* object, int context)
{
    if (object)
        object->setProperty(kProperty, context);
}

int HelpContextOf(QObject* object)
{
    // A stored 0 counts as unset and the walk goes on to the parent. It ends at the first object
    // that is neither widget nor action, after that object's own property was read.
    for (QObject* o = object; o; o = o->parent()) {
        const QVariant value = o->property(kProperty);
        if (value.isValid() && value.toInt() != 0)
            return value.toInt();
        if (!qobject_cast<QWidget*>(o) && !qobject_cast<QAction*>(o))
            break;
    }
    return 0;
}

HelpKeyFilter::HelpKeyFilter(QWidget* window) : QObject(window), window_(window) {}

int HelpKeyFilter::CurrentContext() const
{
    // A menu that is open has the key: its highlighted item speaks first.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        if (QAction* action = menu->activeAction())
            return HelpContextOf(action);
    // Without a focused widget this passes null, the walk does not start and the result is 0.
    return HelpContextOf(QApplication::focusWidget());
}

bool HelpKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Repeats from a held key are left out, so one long press asks for help once.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        // An open menu receives the keys: its highlighted item speaks first.
        int context = 0;
        if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu->activeAction())
            context = HelpContextOf(menu->activeAction());
        // If this is still 0, the table has no row for it and the index topic opens.
        ShowHelpForContext(context != 0 ? context : CurrentContext(), window_);
        // Consumes the key, so the focused control does not handle F1 too.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace core
