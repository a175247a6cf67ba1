/*
 * Helpers that tolerate a null edit do the reading and painting, and the control holds its edit in
 * a QPointer, which turns null when the widget is destroyed.
 */
#include "core/edit_confirm_qt.h"

#include <QLineEdit>
#include <QPalette>

namespace core {

QColor EditColorToQColor(EditColor color)
{
    switch (color) {
    case clWhite: return QColor(255, 255, 255);
    case clRed: return QColor(255, 0, 0);
    case clYellow: return QColor(255, 255, 0);
    }
    return QColor(255, 255, 255);
}

void SetLineEditColor(QLineEdit* edit, EditColor color)
{
    if (!edit)
        return;
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, EditColorToQColor(color));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    edit->setPalette(palette);
}

QColor LineEditColor(const QLineEdit* edit)
{
    return edit ? edit->palette().color(QPalette::Base) : QColor();
}

LineEditControl::LineEditControl(QLineEdit* edit) : edit_(edit) {}

std::string LineEditControl::GetText() const
{
    if (!edit_)
        return {};
    // A character outside Latin-1 is lost here: Qt may drop it or put a question mark in its
    // place.
    return edit_->text().toLatin1().toStdString();
}

void LineEditControl::SetColor(EditColor color)
{
    SetLineEditColor(edit_.data(), color);
}

} // namespace core
