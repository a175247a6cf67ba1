/*
 * Shows a frameless help text on top of other windows, one at a time through the Show functions.
 * ShowHelpPopup takes the cursor position and hands over to ShowHelpPopupAt, which closes the
 * previous pop-up, then builds, places and shows the new one. A key press in the pop-up, or a
 * mouse press on it or on another widget of the program, closes and so deletes it.
 */
#include "core/popup_window.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "core/help_topics.h"
#include "core/help_window.h"

namespace core {

namespace {

// Wide enough for a few lines of explanation, narrow enough to stay within
// the screen margins wherever it is placed.
constexpr int MaxTextWidth = 440;

// The guarded pointer turns null when the pop-up is deleted, so one the user has closed leaves no
// dangling pointer here.
QPointer<HelpPopupWindow>& CurrentPopup()
{
    static QPointer<HelpPopupWindow> popup;
    return popup;
}

} // namespace

HelpPopupWindow::HelpPopupWindow(const std::string& text, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("HelpPopup"));
    // close() also deletes the object, so a caller must not keep the raw pointer beyond that.
    setAttribute(Qt::WA_DeleteOnClose);

    const HelpPopupStyle& style = HelpPopupAppearance;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window,
                     QColor(style.backgroundRed, style.backgroundGreen, style.backgroundBlue));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    setPalette(palette);
    setAutoFillBackground(true);

    label_ = new QLabel(QString::fromLatin1(text), this);
    label_->setObjectName(QStringLiteral("HelpPopupText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setMaximumWidth(MaxTextWidth);
    QFont font(QString::fromLatin1(style.fontFamily), style.fontPointSize);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(style.fontBold);
    label_->setFont(font);
    label_->setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style.margin, style.margin, style.margin, style.margin);
    layout->addWidget(label_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A click anywhere in the program closes the pop-up, as help pop-ups do.
    qApp->installEventFilter(this);
}

HelpPopupWindow::~HelpPopupWindow()
{
    // qApp is null once the application object is gone.
    if (qApp)
        qApp->removeEventFilter(this);
}

QString HelpPopupWindow::Text() const
{
    return label_->text();
}

void HelpPopupWindow::PlaceAt(int x, int y)
{
    // Settles the size first, because width() is needed below to centre the window.
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // Takes positions relative to the screen's corner: on a screen starting at x 1920, 2000 goes
    // in as 80.
    const HelpPoint point =
        HelpPopupPoint(x - area.left(), y - area.top(), area.width(), area.height());
    // point.x is the middle of the window: 500 with a width of 300 puts the left edge at 350, plus
    // the screen's offset.
    move(area.left() + point.x - width() / 2, area.top() + point.y);
}

bool HelpPopupWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched != this && watched->isWidgetType() &&
        !isAncestorOf(static_cast<QWidget*>(watched)))
        close();
    // The base returns false, so the click that closes the pop-up still reaches the widget it was
    // aimed at.
    return QWidget::eventFilter(watched, event);
}

void HelpPopupWindow::keyPressEvent(QKeyEvent* event)
{
    close();
    event->accept();
}

void HelpPopupWindow::mousePressEvent(QMouseEvent* event)
{
    close();
    QWidget::mousePressEvent(event);
}

HelpPopupWindow* ShowHelpPopup(QWidget* window, const std::string& text)
{
    const QPoint cursor = QCursor::pos();
    return ShowHelpPopupAt(window, text, cursor.x(), cursor.y());
}

HelpPopupWindow* ShowHelpPopupAt(QWidget* window, const std::string& text, int x, int y)
{
    QPointer<HelpPopupWindow>& current = CurrentPopup();
    if (current)
        current->close();
    // Over an open modal dialog the pop-up must be the dialog's, or the
    // dialog would keep it from being clicked away.
    auto* popup = new HelpPopupWindow(text, HelpOwner(window));
    popup->PlaceAt(x, y);
    popup->show();
    current = popup;
    return popup;
}

} // namespace core

