#include "core/image_hold_qt.h"

#include <QAbstractButton>

#include "core/image_hold.h"

namespace core {

void ConnectHeldDuringImage(QAbstractButton* button, QObject* context, std::function<void()> handler)
{
    button->setProperty(kHeldDuringImageProperty, true);
    QObject::connect(button, &QAbstractButton::clicked, context, [button, handler = std::move(handler)] {
        // The caption as the observer reads it, without the accelerator mark.
        if (RefusedDuringImage(button->text().remove(QLatin1Char('&')).trimmed().toStdString())) return;
        handler();
    });
}

} // namespace core
