#include "script/events_window.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "script/event_list.h"

TEvent_Form2* Event_Form2 = nullptr;

namespace {
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }
} // namespace

TEvent_Form2::TEvent_Form2(const std::string& fileName, QWidget* parent)
    : QWidget(parent, Qt::Window), fileName_(fileName.empty() ? script::EventListFileName() : fileName)
{
    setObjectName("Event_Form2");
    setWindowTitle("Events");
    auto* layout = new QVBoxLayout(this);
    auto label = [this, layout](const char* name, const char* text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setWordWrap(true);  // the window is narrow: its lines wrap, never clip
        layout->addWidget(l);
    };
    label("Label1", "Check the events, at which a sub routine should  run.");
    label("Label2", "See: TarveloScript Help file - Details - Events");
    label("Label3", "Event List:");
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName("CheckListBox1");
    layout->addWidget(CheckListBox1);
    auto* hide = new QPushButton("Hide", this);
    hide->setObjectName("Button1");
    layout->addWidget(hide);
    connect(hide, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this] {
        if (!filling_) CheckListBox1ClickCheck();
    });
    resize(330, 520);
    FormCreate();
}

TEvent_Form2::~TEvent_Form2()
{
    FormDestroy();
    if (Event_Form2 == this) Event_Form2 = nullptr;
}

void TEvent_Form2::FormCreate()
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(fileName_, ec);
    TSettingsLikeFile file;
    if (exists && ReadSettingsLikeFile(fileName_, file) > 0) {
        // A damaged line gives no event; the file is then written back only
        // when the observer ticks an event, and its bytes are kept aside.
        EventList = file.SoundLines();
        ReportSettingsLikeFile(file.problem);
        writeBack_ = !file.Damaged();
        writeOnChange_ = true;
    } else if (!exists) {
        // A missing list is made (empty) at exit, as it always was.
        writeBack_ = true;
        core::ShowMessage(" Cannot open file " + fileName_);
    } else {
        core::ShowMessage(" Cannot read file " + fileName_ + " , it is left as it is");
    }
    FillCheckList();
}

void TEvent_Form2::FormDestroy()
{
    if (writeBack_ && !EventList.SaveToFile(fileName_)) core::ShowMessage(" Cannot write file " + fileName_);
}

void TEvent_Form2::FillCheckList()
{
    filling_ = true;
    CheckListBox1->clear();
    for (int i = 0; i < EventList.Count(); ++i) {
        auto* item = new QListWidgetItem(Q(EventList.Names(i)), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(core::TextToIntDef(EventList.ValueFromIndex(i), 0) != 0 ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

void TEvent_Form2::CheckListBox1ClickCheck()
{
    for (int i = 0; i < CheckListBox1->count() && i < EventList.Count(); ++i)
        EventList[i] = EventList.Names(i) + "=" + (CheckListBox1->item(i)->checkState() == Qt::Checked ? "1" : "0");
    // The observer's choice is worth saving, over a damaged file too (its
    // bytes were kept aside when it was read).
    writeBack_ = writeBack_ || writeOnChange_;
}

void TEvent_Form2::Button1Click() { showMinimized(); }

int TEvent_Form2::EventEnabled(const std::string& name) const { return script::EventEnabledIn(EventList, name) ? 1 : 0; }
