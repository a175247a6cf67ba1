#pragma once
// Help pop-ups: a short text in a small frameless window near the mouse (or
// a point the caller gives), black on light cyan, bold, 15 pixels of
// margin. A click anywhere or a key closes it; a new pop-up replaces it.

#include <string>

#include <QWidget>

class QLabel;

namespace core {

class HelpPopupWindow final : public QWidget {
    Q_OBJECT
public:
    explicit HelpPopupWindow(const std::string& text, QWidget* parent = nullptr);
    ~HelpPopupWindow() override;

    // Places the window with the middle of its top edge at the point (x, y)
    // of the screen, kept 250 pixels from the left and right and 200 from
    // the top and bottom edges.
    void PlaceAt(int x, int y);

    QString Text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* label_ = nullptr;
};

// The pop-up at the mouse cursor's position. Returns the pop-up window.
HelpPopupWindow* ShowHelpPopup(QWidget* window, const std::string& text);
// The pop-up at the screen point (x, y); the windows pass their own centre.
HelpPopupWindow* ShowHelpPopupAt(QWidget* window, const std::string& text, int x, int y);

} // namespace core
