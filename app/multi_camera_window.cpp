#include "app/multi_camera_window.h"

#include "app/image_kinds.h"
#include "app/image_ledger.h"
#include "app/image_run.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "app/multi_camera_image.h"
#include "camera/camera_step.h"
#include "camera/multi_camera.h"
#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "platform/main_thread.h"
#include "platform/paths.h"

TFormMultiCamera* FormMultiCamera = nullptr;

namespace {

QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }

constexpr const char* kHelpTopic = "help\\tarvl1.chm::/multi_camera_mode.htm";

} // namespace

TFormMultiCamera::TFormMultiCamera(QWidget* parent) : QWidget(parent)
{
    setObjectName("FormMultiCamera");
    setWindowTitle("Multi camera");
    cameras_ = std::make_unique<MultiCamera>();
    imageSettings_ = std::make_unique<TSetting>(*Sett1);
    imageHeader_ = std::make_unique<TFileInfo>(*FileInfo1);
    snapshot_ = std::make_unique<TImageSnapshot>();
    image_ = std::make_unique<TMultiCameraImage>(*cameras_, *imageSettings_, *core::MainTimeDate, *imageHeader_);
    image_->Cooler = TemperatureClass1;
    image_->ProcessMessages = [] { ImageEventTurn(); };
    image_->Beep = [] { platform::PostToMain([] { QApplication::beep(); }); };

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    std::vector<QPushButton*> buttons;
    for (const Step& step : Steps())
        buttons.push_back(step.handler ? AddButton(step.control, step.caption, step.handler) : ImageKindButton());
    int i = 0;
    for (QPushButton* button : buttons) {
        grid->addWidget(button, i / 2, i % 2);
        ++i;
    }
    Label1 = new QLabel("image in progress ", this);
    Label1->setObjectName("Label1");
    Label1->setVisible(false);
    Label2 = new QLabel("ready ", this);
    Label2->setObjectName("Label2");
    Label2->setVisible(false);
    // A cut image names its first file and why it is not whole: the text
    // wraps within the window rather than widening it.
    Label2->setWordWrap(true);
    Label2->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(Label1, i / 2 + 1, 0);
    grid->addWidget(Label2, i / 2 + 1, 1);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    layout->addWidget(ListBox1, 1);

    resize(520, 560);
}

const std::vector<TFormMultiCamera::Step>& TFormMultiCamera::Steps()
{
    static const std::vector<Step> steps = {
        {"Button4", "Query USB, add all USB cameras  ", &TFormMultiCamera::Button4Click, true},
        {"Button3", "Add one Camera", &TFormMultiCamera::Button3Click, true},
        {"Button1", "Get Handles of all Cameras", &TFormMultiCamera::Button1Click, true},
        {"Button2", "Show Information", &TFormMultiCamera::Button2Click, false},
        {"Button5", "Change active Camera ", &TFormMultiCamera::Button5Click, true},
        {"Button7", "Set Temperature Regulation to all ", &TFormMultiCamera::Button7Click, true},
        {"Button8", "Query Temperature ", &TFormMultiCamera::Button8Click, false},
        {"Button9", nullptr, nullptr, false},
        {"Button6", "Shut down all", &TFormMultiCamera::Button6Click, true},
        {"Button10", "Hide", &TFormMultiCamera::Button10Click, false},
        {"Button11", "Help", &TFormMultiCamera::Button11Click, false},
    };
    return steps;
}

std::string TFormMultiCamera::StepName(const Step& step)
{
    std::string name = step.caption ? step.caption : "";
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

TFormMultiCamera::~TFormMultiCamera()
{
    if (FormMultiCamera == this) FormMultiCamera = nullptr;
}

void TFormMultiCamera::SetLink(TCameraLink* link) { cameras_->Link = link; }

QPushButton* TFormMultiCamera::AddButton(const char* name, const char* caption, void (TFormMultiCamera::*handler)())
{
    auto* button = new QPushButton(Q(caption), this);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return button;
}

QPushButton* TFormMultiCamera::ImageKindButton()
{
    // The image of all cameras is one of the program's image kinds: its
    // button is the list's.
    for (const TImageKindStart& kind : ImageKinds())
        if (kind.window == ImageKindWindow::MultiCamera) return AddButton(kind.control, kind.caption, kind.setStart);
    throw std::logic_error("the image of all cameras has no place in the list of image kinds");
}

void TFormMultiCamera::Log(const std::string& line) { ListBox1->addItem(Q(line)); }

bool TFormMultiCamera::RefusedNow(const std::string& step)
{
    if (!CameraStepRefused(step)) return false;
    Log(" " + step + " refused: an image is being taken ");
    return true;
}

void TFormMultiCamera::LogNotDone(const std::string& step) { Log(" " + NotDoneText(step) + " "); }

std::string TFormMultiCamera::NotDoneText(const std::string& step) const { return step + " " + cameras_->NotDone(); }

void TFormMultiCamera::ThrowNotDone(const std::string& step) const { throw std::runtime_error(NotDoneText(step)); }

// ---- buttons -------------------------------------------------------------------------

// Each button's log line says what the cameras confirmed: a step refused
// (an image is being taken, the driver refused) or stopped midway is
// logged so, naming the step, never with the line of a step done.
void TFormMultiCamera::Button4Click()
{
    if (RefusedNow("Query USB, add all USB cameras")) return;
    if (cameras_->QueryUSB())
        Log(" USB qurryed ");
    else
        LogNotDone("Query USB, add all USB cameras");
}

void TFormMultiCamera::Button3Click()
{
    // Refused before its questions: the set is the running image's.
    if (RefusedNow("Add one Camera")) return;
    const std::string device = core::InputBox("Device Type", "lpt1,lpt2,lpt3,usb,eth,usb1,usb2,usb3,usb4", "lpt1");
    const std::string base = core::InputBox("lptBaseAddress", "0 = the driver's default ", "0");
    const std::string address = core::InputBox("ipAddress, only eth", "like 192.168.0.1", "192.168.2.100");
    if (cameras_->AddCamera(CameraFromTexts(device, base, address)))
        Log("Camera added: " + device + " " + base + " " + address);
    else
        LogNotDone("Add one Camera");
}

void TFormMultiCamera::Button1Click()
{
    if (cameras_->OpenAll())
        Log(" Handles received ");
    else
        LogNotDone("Get Handles of all Cameras");
}

void TFormMultiCamera::Button2Click()
{
    Log(" ---------------------------");
    Log(" Show Information ");
    Log("Number of Cameras found:" + core::FormatInt(cameras_->CameraCount()));
    Log(" Information related to cameras added by \" QuerryUSB, add all USB cameras  \" ");
    for (int i = 0; i < cameras_->CameraCount(); ++i) {
        OneCamera& camera = cameras_->GetCamera(i);
        Log("  Camera:" + core::FormatInt(i));
        Log("  Type Nr:" + core::FormatInt(camera.UsbInfo.cameraType));
        Log("  Name:" + camera.UsbName());
        Log("  serialNumber:" + camera.UsbSerial());
    }
}

void TFormMultiCamera::Button5Click()
{
    // Refused before its question: the answer could change nothing.
    if (RefusedNow("Change active Camera")) return;
    const std::string answer = core::InputBox("Change active camera", "0,1,2,3", "0");
    bool changed = false;
    try {
        changed = cameras_->ChangeActiveCamera(CameraNumberOfText(answer));
    } catch (const std::exception& e) {
        core::ShowMessage(e.what());
        return;
    }
    if (changed)
        Log(" Active camera changed to: " + answer);
    else
        LogNotDone("Change active Camera to " + answer);
}

void TFormMultiCamera::Button6Click()
{
    if (cameras_->CloseAll())
        Log(" Shut down all cameras ");
    else
        LogNotDone("Shut down all");
}

void TFormMultiCamera::Button7Click()
{
    if (RefusedNow("Set Temperature Regulation to all")) return;
    const std::string on = core::InputBox("Set temperature regulation on,off", "on,off", "on");
    const std::string degrees = core::InputBox("Set temperature to degree C ", "0.0", "0.0");
    double setpoint = 0;
    try {
        setpoint = SetPointOfText(degrees);
    } catch (const std::exception& e) {
        core::ShowMessage(e.what());
        return;
    }
    if (cameras_->SetTemperatureRegulation(setpoint, on == "on"))
        Log(" Temperature regulation for all cameras set to: " + on + " " + degrees);
    else
        LogNotDone("Set Temperature Regulation to all " + on + " " + degrees);
}

void TFormMultiCamera::Button8Click()
{
    core::TNamedStep named("Query Temperature");
    cameras_->QueryTemperatures();
    Log("Number of Cameras found:" + core::FormatInt(cameras_->CameraCount()));
    for (int i = 0; i < cameras_->CameraCount(); ++i) {
        TTemperatureClass& cooler = cameras_->GetCamera(i).Cooler;
        Log("  Camera:" + core::FormatInt(i));
        const bool opened = cameras_->IsOpened(i);
        if (!opened || !cameras_->SelectCamera(i)) {
            // Not opened, or another camera's instance stays current (an
            // image reads it): a query would reach no camera, or the wrong
            // one. The log says why nothing was read, not a value never
            // asked.
            const std::string why = opened ? cameras_->NotDone() : "the camera is not opened";
            Log("  CCD temperature: not read: " + why);
            Log("  Power: not read: " + why);
            continue;
        }
        // Each value is read anew from camera i.
        Log("  CCD temperature: " + core::FormatGeneral(cooler.GetCCDTemperature()));
        Log("  Power: " + core::FormatGeneral(cooler.GetPower()));
    }
}

void TFormMultiCamera::Button9Click()
{
    // Refused before anything is touched: the running image's settings and
    // header are its own until its end.
    if (ImageStartRefused()) {
        Log(" Start Image refused: an image is being taken ");
        return;
    }
    Log("Image started");
    Label1->setVisible(true);
    Label2->setVisible(false);
    findChild<QPushButton*>("Button9")->setEnabled(false);
    imagesBefore_ = ImageLedger().Named();
    // The window goes on at once: the exposures, their end, the read-out
    // and the files are the read-out thread's, on the start's settings.
    snapshot_->Take(*Sett1, *imageSettings_, *FileInfo1, *imageHeader_);
    ImageInProgress = 1;
    if (StartImageReadout(*imageSettings_, *imageHeader_, [this] { image_->Take(SaveDialog1); },
                          [this](const std::string& readoutFailure) { StartedImageEnded(readoutFailure); }))
        return;
    // No event loop: the image is taken here.
    ImageInProgress = 0;
    image_->Take(SaveDialog1);
    StartedImageEnded({});
}

void TFormMultiCamera::StartedImageEnded(const std::string& readoutFailure)
{
    snapshot_->Give();
    ImageInProgress = 0;
    findChild<QPushButton*>("Button9")->setEnabled(true);
    Label1->setVisible(false);
    // "ready" only for a set whose images are whole: a cut one says so.
    const std::string cut = ImageCut();
    Label2->setText(cut.empty() ? QStringLiteral("ready ") : Q(" Image " + cut + " "));
    Label2->setVisible(true);
    if (ImageEnded) ImageEnded();
    endWaiters_.Tell(readoutFailure);
}

bool TFormMultiCamera::WhenImageEnded(std::function<void(const std::string& readoutFailure)> ended)
{
    if (!imageRunsOn_) return false;
    endWaiters_.Add(std::move(ended));
    return true;
}

void TFormMultiCamera::Button10Click() { hide(); }

void TFormMultiCamera::Button11Click() { core::ShowHelpTopic(this, kHelpTopic); }

// ---- script operations -----------------------------------------------------------------

// A step not done fails the script's line with the text the log would show.
void TFormMultiCamera::QueryUSB()
{
    if (!cameras_->QueryUSB()) ThrowNotDone("QuerryUSB");
}

void TFormMultiCamera::OpenAllCameras()
{
    if (!cameras_->OpenAll()) ThrowNotDone("GetHandels");
}

int TFormMultiCamera::TakeImage()
{
    if (ImageStartRefused()) return 1;
    imagesBefore_ = ImageLedger().Named();
    lastTaken_ = 1;
    imageRunsOn_ = RunImageReadout(
        *Sett1, *imageSettings_, *FileInfo1, *imageHeader_,
        [this] {
            // Without an event loop the image runs here, on a copy of its own.
            TImageSnapshot own;
            if (!platform::OnImageThread()) own.Take(*Sett1, *imageSettings_, *FileInfo1, *imageHeader_);
            lastTaken_ = image_->Take(SaveDialog1);
            own.Give();
        },
        [this](const std::string& readoutFailure) {
            imageRunsOn_ = false;
            if (ImageEnded) ImageEnded();
            endWaiters_.Tell(readoutFailure);
        },
        // The line's value names every camera's file: it goes on once they
        // are made.
        [this] { return image_->FilesNamed.load(); });
    // Running on, the image is started: its end tells how it went.
    return imageRunsOn_ ? 0 : lastTaken_.load();
}

int TFormMultiCamera::LastImageResult() { return lastTaken_.load(); }

std::string TFormMultiCamera::ImageFileName()
{
    // The save dialog's name is only the pattern of the cameras' names (each
    // camera writes into a folder of its number): the answer names the
    // files the cameras wrote for the image created last, a series' last
    // one (its files share their name, each in its camera's folder).
    const std::vector<TLedgerImage> images = ImageLedger().Images();
    std::string last;
    for (const TLedgerImage& image : images)
        if (image.Serial >= imagesBefore_) last = platform::ExtractFileName(image.File);
    std::string files;
    for (const TLedgerImage& image : images)
        if (image.Serial >= imagesBefore_ && platform::ExtractFileName(image.File) == last)
            files += (files.empty() ? "" : " , ") + image.File;
    return files.empty() ? SaveDialog1.FileName : files;
}

std::string TFormMultiCamera::ImageCut() { return ImageLedger().FirstFailureSince(imagesBefore_); }

void TFormMultiCamera::ChangeCamera(int number)
{
    if (!cameras_->ChangeActiveCamera(number)) ThrowNotDone("ChangeCamera");
}

void TFormMultiCamera::SetTempRegulation(bool on, double setpoint)
{
    if (!cameras_->SetTemperatureRegulation(setpoint, on)) ThrowNotDone("SetTempRegMultiCameras");
}

void TFormMultiCamera::AddCamera(const std::string& device, int baseAddress, const std::string& ipAddress)
{
    if (!cameras_->AddCamera(CameraOf(device, static_cast<std::uint16_t>(baseAddress), ipAddress)))
        ThrowNotDone("AddCamera");
}

void TFormMultiCamera::ShutDownAll()
{
    if (!cameras_->CloseAll()) ThrowNotDone("ShutDownAll");
}
