#pragma once
// EditConfirm on Qt line edits: reads the text (Latin-1, as the program's
// texts are) and shows the checker's colour as the edit's background.

#include <QColor>
#include <QPointer>

#include "core/edit_confirm.h"

class QLineEdit;

namespace core {

// The background a colour stands for: white, red (255, 0, 0) and yellow
// (255, 255, 0).
QColor EditColorToQColor(EditColor color);

// Colours the edit's background; the text is kept black so it stays
// readable on a dark desktop theme.
void SetLineEditColor(QLineEdit* edit, EditColor color);

// The background the edit shows now.
QColor LineEditColor(const QLineEdit* edit);

// A QLineEdit as an EditControl. A deleted edit reads as "" and is not
// coloured.
class LineEditControl final : public EditControl {
public:
    explicit LineEditControl(QLineEdit* edit);
    std::string GetText() const override;
    void SetColor(EditColor color) override;

private:
    QPointer<QLineEdit> edit_;
};

} // namespace core
