/*
 * Builds a small dialog entirely in code, with a painted strip on the left and a column of labels
 * above an OK button on the right. The constructor does all the work once: it gathers the version
 * macro, the author line and the compile date, and turns them into child widgets. The global
 * pointer starts null and the constructor does not set it.
 */
#include "app/about_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

TAboutForm* AboutForm = nullptr;

namespace {

// Each byte becomes one character, so the text must be Latin-1; a UTF-8 accent would show as two
// characters.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }

// The program's own version, from the build (the project version).
constexpr const char* kVersion = TARVELO_VERSION;

// The picture strip: a night sky over a dark horizon, drawn here so the
// program carries no picture file of its own.
QPixmap SkyStrip()
{
    QPixmap pixmap(90, 260);
    QPainter painter(&pixmap);
    QLinearGradient sky(0, 0, 0, pixmap.height());
    sky.setColorAt(0.0, QColor(5, 8, 30));
    sky.setColorAt(0.8, QColor(30, 45, 100));
    sky.setColorAt(1.0, QColor(60, 70, 110));
    painter.fillRect(pixmap.rect(), sky);
    QRandomGenerator stars(233);  // the same sky every time
    for (int i = 0; i < 70; ++i) {
        const int x = int(stars.bounded(pixmap.width()));
        // At height 260 this gives y from 0 to 219, so even a ringed star stays above the ground,
        // which starts at row 230.
        const int y = int(stars.bounded(pixmap.height() - 40));
        const int grey = 150 + int(stars.bounded(105));
        painter.setPen(QColor(grey, grey, 255));
        painter.drawPoint(x, y);
        // Six of the 70 stars (i = 0, 12, 24, 36, 48, 60) get a ring and look brighter.
        if (i % 12 == 0)
            painter.drawEllipse(QPoint(x, y), 1, 1);
    }
    painter.fillRect(0, pixmap.height() - 30, pixmap.width(), 30, QColor(10, 10, 12));
    return pixmap;
}

} // namespace

const AboutContacts& ProgramContacts()
{
    // No address is shown that nobody answers: the box names no e-mail
    // address and no homepage until the program has real ones.
    static const AboutContacts contacts = {
        "the Tarvelo developers",
    };
    return contacts;
}

std::string BuildDate(const char* compilerDate)
{
    std::string date;
    // A blank is skipped only when the last character kept is also a blank, so a run shrinks to
    // one. The pointer must not be null.
    for (const char* c = compilerDate; *c; ++c)
        if (!(*c == ' ' && !date.empty() && date.back() == ' '))
            date += *c;
    return date;
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("AboutForm");
    setWindowTitle("About");
    const AboutContacts& contacts = ProgramContacts();

    auto* outer = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setPixmap(SkyStrip());
    outer->addWidget(picture);

    auto* right = new QVBoxLayout;
    outer->addLayout(right);
    // Labels stack in the order of the calls, not of their numbers.
    auto label = [this, right](QLabel*& member, const char* name, const std::string& text) {
        member = new QLabel(Q(text), this);
        member->setObjectName(name);
        right->addWidget(member);
    };
    label(Label1, "Label1", "Tarvelo");
    QFont large = Label1->font();
    large.setPointSize(24);
    large.setBold(true);
    Label1->setFont(large);
    label(Label2, "Label2", std::string("Version: ") + kVersion);
    label(Label8, "Label8", "A CCD-control program to take drift scan images");
    label(Label3, "Label3", "This program is written by:");
    label(Label4, "Label4", contacts.authorLine);

    label(Label7, "Label7", "compiled: " + BuildDate());

    auto* buttons = new QHBoxLayout;
    right->addLayout(buttons);
    auto button = [this, buttons](const char* name, const char* caption, void (TAboutForm::*handler)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // With auto-default off, Enter goes to the button made default explicitly.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        buttons->addWidget(b);
        return b;
    };
    button("OKButton", "OK", &TAboutForm::OKButtonClick)->setDefault(true);

    move(40, 30);
}

// Closing only hides the dialog, as delete-on-close is not set here.
void TAboutForm::OKButtonClick() { close(); }
