/*
 * Builds the settings dialog of the focus mode and moves values between its controls and the
 * shared TSetting. Each show runs FormShow, which turns the keys into texts, checked items and
 * list positions; the controls then hold the only edited copy, as no edit signal is connected.
 * Button1Click goes the other way: it parses and checks all entries first, then writes the keys
 * and accepts. List positions stand for stored values on both ways, so the order of the items, the
 * zoom table and the conversions in FormShow and Button1Click have to change together.
 */
#include "liveview/focus_mode_settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <optional>
#include <string>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"

namespace {

constexpr const char* kNotAFloat = " On text Item is not a floating point number ";
// These bounds repeat the check in Button1Click.
constexpr const char* kLinesOutOfRange = " Lines vert. Binn must lie between 0 and 255 ";
constexpr const char* kHelpTopic = "help\\tarvl1.chm::/focus_mode.htm";

// Zoom items: list text, text shown when chosen, zoom.
struct ZoomItem {
    const char* item;
    const char* shown;
    long double zoom;
};
// The combo box takes its items in this order, so a row's index is the item's index. FormShow
// treats row 5 and Button1Click row 3 specially by number; moving rows means changing those too.
constexpr ZoomItem kZooms[] = {
    {"in   4 : 1", "Zoom in 4:1", 4.0L},   {"in   3 : 1", "Zoom in 3:1", 3.0L},
    {"in   2 : 1", "Zoom in 2:1", 2.0L},   {"      1 : 1", "Zoom 1:1", 1.0L},
    {"out 1 : 2", "Zoom out 1:2", 0.5L},   {"out 1 : 3", "Zoom out 1:3", 0.33333333333L},
    {"out 1 : 4", "Zoom out 1:4", 0.25L},
};

std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// The buttons are children of the group, which makes them mutually exclusive and lets ItemIndex
// find them in the order of `items`. That position is what the settings store, so reordering the
// captions changes the meaning of saved values.
QGroupBox* MakeRadioGroup(QWidget* parent, const char* name, const char* caption,
                          std::initializer_list<const char*> items)
{
    auto* group = new QGroupBox(QString::fromLatin1(caption), parent);
    group->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(group);
    for (const char* item : items) layout->addWidget(new QRadioButton(QString::fromLatin1(item), group));
    return group;
}

// As in the two makers below, `parent` owns the widget and deletes it, so the dialog's plain
// pointers need no cleanup.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text)
{
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* caption)
{
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// Only a reference to the settings is kept, so they have to outlive the dialog.
TForm_Settings_Focus_Mode::TForm_Settings_Focus_Mode(TSetting& settings, QWidget* parent)
    : QDialog(parent), Settings(settings)
{
    setObjectName(QStringLiteral("Form_Settings_Focus_Mode"));
    setWindowTitle(QStringLiteral("Settings only related to Focus Mode"));
    setModal(true);

    RadioGroup1 = MakeRadioGroup(this, "RadioGroup1", "CCD", {"Imaging CCD", "Tracking CCD", "Remote Head"});
    RadioGroup2 = MakeRadioGroup(this, "RadioGroup2", "Binning", {" 1 x 1", " 2 x 2", " 3 x 3", " 9 x 9"});
    RadioGroup3 =
        MakeRadioGroup(this, "RadioGroup3", "Mode", {"Manual", "auto, use Shutter", "auto, no Shutter"});
    // With one item checked from the start, a stored value that SetItemIndex ignores still leaves
    // a valid choice.
    for (QGroupBox* group : {RadioGroup1, RadioGroup2, RadioGroup3}) SetItemIndex(group, 0);
    Edit1 = MakeEdit(this, "Edit1", "1");
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // Enter on typed text must not add an item, or the list would no longer match kZooms row for
    // row.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Fixed pitch, so the items line up.
    ComboBox1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const ZoomItem& zoom : kZooms) ComboBox1->addItem(QString::fromLatin1(zoom.item));
    Edit2 = MakeEdit(this, "Edit2", "6.0");
    Edit3 = MakeEdit(this, "Edit3", "3.0");
    CheckBox1 = MakeCheck(this, "CheckBox1", "Show Peak Value");
    CheckBox2 = MakeCheck(this, "CheckBox2", "Mark Planetary Mode");
    Edit4 = MakeEdit(this, "Edit4", "0");
    CheckBox4 = MakeCheck(this, "CheckBox4", "Show Lines");
    CheckBox3 = MakeCheck(this, "CheckBox3", "same as Settings");
    CheckBox3->setChecked(true);
    Button1 = MakeButton(this, "Button1", "OK");
    Button1->setDefault(true);
    Button2 = MakeButton(this, "Button2", "Cancel");
    Button3 = MakeButton(this, "Button3", "Help");

    auto* grid = new QGridLayout;
    grid->addWidget(RadioGroup1, 0, 0, 3, 1);
    grid->addWidget(RadioGroup2, 0, 1, 3, 1);
    grid->addWidget(RadioGroup3, 0, 2, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Exposure Time  s"), this), 3, 0);
    grid->addWidget(Edit1, 3, 1);
    grid->addWidget(ComboBox1, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Auto Contrast: "), this), 4, 0);
    auto* contrast = new QHBoxLayout;
    contrast->addWidget(Edit2);
    contrast->addWidget(new QLabel(QStringLiteral(" % dark"), this));
    contrast->addWidget(Edit3);
    contrast->addWidget(new QLabel(QStringLiteral("% light"), this));
    grid->addLayout(contrast, 4, 1, 1, 2);
    grid->addWidget(CheckBox1, 5, 0);
    grid->addWidget(CheckBox2, 5, 1);
    auto* lines = new QHBoxLayout;
    lines->addWidget(new QLabel(QStringLiteral("Lines vert. Binn  "), this));
    lines->addWidget(Edit4);
    lines->addWidget(CheckBox4);
    lines->addWidget(CheckBox3);
    grid->addLayout(lines, 6, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    // Installed on the dialog, this layout takes over the grid and the button row, which were
    // created without a parent.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

int TForm_Settings_Focus_Mode::ItemIndex(const QGroupBox* group)
{
    const auto buttons = group->findChildren<QRadioButton*>();
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked()) return i;
    return -1;
}

// An index outside the group is ignored and the earlier choice stays; checking a button unchecks
// its neighbours.
void TForm_Settings_Focus_Mode::SetItemIndex(QGroupBox* group, int index)
{
    const auto buttons = group->findChildren<QRadioButton*>();
    if (index >= 0 && index < buttons.size()) buttons[index]->setChecked(true);
}

// Refilling before the base class handles the event drops entries left over from an earlier,
// cancelled show.
void TForm_Settings_Focus_Mode::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TForm_Settings_Focus_Mode::FormShow()
{
    const TSetting& s = Settings;
    // OK parses these texts again, so even an untouched field stores the value its text gives, not
    // the original number.
    Edit1->setText(QString::fromStdString(core::FormatFixed(s.FModeSett_Exposure, 18, 6)));
    Edit2->setText(QString::fromStdString(core::FormatFixed(s.FModePerCentDarks, 18, 5)));
    Edit3->setText(QString::fromStdString(core::FormatFixed(s.FModePerCentLights, 18, 5)));
    SetItemIndex(RadioGroup1, s.FModeSett_CCD);
    // Binnings 0 to 2 are their own item index, while 9 x 9 is stored as 9 and sits at index 3.
    SetItemIndex(RadioGroup2, s.FModeSett_Binn == 9 ? 3 : s.FModeSett_Binn);
    SetItemIndex(RadioGroup3, s.FModeSett_Mode);

    // A zoom typed in the control image's zoom box matches no item: the box
    // stays as it was.
    for (int i = 0; i < int(std::size(kZooms)); ++i) {
        const long double z = s.FModeZoom;
        // One third has no exact value, so row 5 accepts a range: a zoom entered as 0.33 still
        // selects "out 1 : 3". The other zooms are exact in binary and can be compared with ==.
        const bool match = i == 5 ? (z > 0.3L && z < 0.4L) : z == kZooms[i].zoom;
        if (!match) continue;
        ComboBox1->setCurrentIndex(i);
        // Has to follow setCurrentIndex, which puts the list text into the edit field; the index
        // stays on the chosen row.
        ComboBox1->setEditText(QString::fromLatin1(kZooms[i].shown));
        break;
    }

    CheckBox1->setChecked(s.FModeTextOut != 0);
    CheckBox2->setChecked(s.FModeSett_MarkPlanet != 0);
    CheckBox3->setChecked(s.FModeSett_Mark_Vert_Binn_Same != 0);
    CheckBox4->setChecked(s.FModeSett_Mark_Vert_Binn_draw != 0);
    // In step with the settings' vertical binning (1 is no row marks, 0);
    // shown only, so that Cancel leaves the key as it was.
    int lines = s.FModeSett_Mark_Vert_Binn;
    if (s.FModeSett_Mark_Vert_Binn_Same) lines = s.VerticalBinning == 1 ? 0 : s.VerticalBinning;
    Edit4->setText(QString::number(lines));
}

void TForm_Settings_Focus_Mode::Button1Click()
{
    // Every entry is read before anything is stored, so a refused OK leaves
    // the settings as they were and a later Cancel keeps that promise.
    const std::optional<long double> exposure = core::TextToFloat(S(Edit1->text()));
    const std::optional<long double> darks = core::TextToFloat(S(Edit2->text()));
    const std::optional<long double> lights = core::TextToFloat(S(Edit3->text()));
    if (!exposure || !darks || !lights) {
        core::ShowMessage(kNotAFloat);
        return;
    }
    const std::int32_t lines = core::TextToIntDef(S(Edit4->text()), 0);
    // The upper bound also lets the count fit the 8-bit VerticalBinning below without wrapping.
    if (lines < 0 || lines > 255) {
        core::ShowMessage(kLinesOutOfRange);
        return;
    }

    // Nothing from here on can refuse, so the keys change together; a new check belongs above this
    // line.
    TSetting& s = Settings;
    s.FModeSett_Exposure = *exposure;
    s.FModePerCentDarks = *darks;
    s.FModePerCentLights = *lights;
    s.FModeSett_CCD = ItemIndex(RadioGroup1);
    const int binning = ItemIndex(RadioGroup2);
    s.FModeSett_Binn = binning == 3 ? 9 : binning;
    // The item index is the mode code itself: Button18Click sends 2 to TurboLoop, and
    // FocusFrameRead starts a further frame only for values above 0.
    s.FModeSett_Mode = ItemIndex(RadioGroup3);
    const int zoom = ComboBox1->currentIndex();
    // The index decides, not the text in the box: index 0 gives 4.0, and no selection (-1) gives
    // 1.0.
    s.FModeZoom = zoom >= 0 && zoom < int(std::size(kZooms)) && zoom != 3 ? kZooms[zoom].zoom : 1.0L;
    s.FModeTextOut = CheckBox1->isChecked() ? 1 : 0;
    s.FModeSett_MarkPlanet = CheckBox2->isChecked() ? 1 : 0;
    // Has to be exactly 0 or 1, because SetRowMarks multiplies the line count by it: 4 lines give
    // a spacing of 4 when on and 0 when off.
    s.FModeSett_Mark_Vert_Binn_draw = CheckBox4->isChecked() ? 1 : 0;
    s.FModeSett_Mark_Vert_Binn = lines;
    s.FModeSett_Mark_Vert_Binn_Same = CheckBox3->isChecked() ? 1 : 0;
    // Reverses FormShow's conversion: 4 lines store binning 4, while 0 and 1 both store 1, which
    // shows as 0 next time.
    if (s.FModeSett_Mark_Vert_Binn_Same) s.VerticalBinning = static_cast<std::uint8_t>(lines == 0 ? 1 : lines);
    // Comes after the stores, since FocusModeCommand sets up its frame from the same settings once
    // exec() returns Accepted.
    accept();
}

void TForm_Settings_Focus_Mode::Button3Click() { core::ShowHelpTopic(this, kHelpTopic); }
