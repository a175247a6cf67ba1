// Every image kind killed at every moment of its life, then the next start.
// The image is taken in a child process on the simulated camera and killed
// (SIGKILL, or ended at once as by a second signal) at the moment of the
// table; the starts after it may be killed too (at their start, after each
// step of their recovery, once recovered); the start that runs in peace
// recovers what is left, and the files it leaves are compared with the files of the same
// image taken to its end: header cards and settings keys equal except the
// times of the image and the values the recovered settings name as
// recovered, the stamps equal up to the last line stored.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <span>

#include "tests/app/drift_scan_fixture.h"

#include "app/end_of_image.h"
#include "core/caller.h"
#include "app/fast_scan_image.h"
#include "app/growing_image.h"
#include "app/image_file_names.h"
#include "app/image_kinds.h"
#include "app/image_run.h"
#include "app/multi_camera_image.h"
#include "app/speckle_image.h"
#include "app/standard_image.h"
#include "app/start_record.h"
#include "app/sub_array_image.h"
#include "app/sub_frame_image.h"
#include "camera/multi_camera.h"
#include "camera/temperature.h"
#include "imagefiles/header_rewrite.h"

namespace {

enum class Moment {
    BeforeFile,     // the name chosen, no file yet
    HeaderWritten,  // the file made, no line
    MidLines,       // half of the lines in the file
    AfterLastLine,  // every line in the file, the end not begun
    EndWritten,     // the end's files written
};

const char* MomentName(Moment m)
{
    switch (m) {
    case Moment::BeforeFile: return "BeforeFile";
    case Moment::HeaderWritten: return "HeaderWritten";
    case Moment::MidLines: return "MidLines";
    case Moment::AfterLastLine: return "AfterLastLine";
    case Moment::EndWritten: return "EndWritten";
    }
    return "";
}

// How the program taking the image ends at its moment: killed, or ended
// at once as a second signal ends it (the image brought in step first).
enum class End { Kill, AtOnce };

// What the next start goes through before a start recovers in peace:
// nothing, a kill at its very start, a kill after each step of its
// recovery in turn (one restart per step), or a kill once it recovered.
enum class Restart { None, KilledAtStart, KilledInRecovery, KilledAfterRecovery };

// The steps of a recovery that change files: a header rewrite finished,
// the line count mended, the header, the stamp files, the settings file,
// the journal removed (and one to spare).
constexpr int kRecoverySteps = 7;

struct Row {
    Moment moment;
    End end;
    Restart restart;
};

std::string RowName(const Row& row)
{
    std::string name = MomentName(row.moment);
    if (row.end == End::AtOnce) name += "AtOnce";
    switch (row.restart) {
    case Restart::None: break;
    case Restart::KilledAtStart: name += "RestartKilledAtStart"; break;
    case Restart::KilledInRecovery: name += "RestartKilledInRecovery"; break;
    case Restart::KilledAfterRecovery: name += "RestartKilledAfterRecovery"; break;
    }
    return name;
}

const Row kRows[] = {
    {Moment::BeforeFile, End::Kill, Restart::None},
    {Moment::HeaderWritten, End::Kill, Restart::None},
    {Moment::MidLines, End::Kill, Restart::None},
    {Moment::AfterLastLine, End::Kill, Restart::None},
    {Moment::EndWritten, End::Kill, Restart::None},
    {Moment::HeaderWritten, End::AtOnce, Restart::None},
    {Moment::MidLines, End::AtOnce, Restart::None},
    {Moment::AfterLastLine, End::AtOnce, Restart::None},
    {Moment::BeforeFile, End::AtOnce, Restart::None},
    {Moment::EndWritten, End::AtOnce, Restart::None},
    {Moment::MidLines, End::AtOnce, Restart::KilledAtStart},
    {Moment::HeaderWritten, End::Kill, Restart::KilledInRecovery},
    {Moment::MidLines, End::Kill, Restart::KilledAtStart},
    {Moment::MidLines, End::Kill, Restart::KilledInRecovery},
    {Moment::MidLines, End::Kill, Restart::KilledAfterRecovery},
    {Moment::AfterLastLine, End::Kill, Restart::KilledInRecovery},
    {Moment::AfterLastLine, End::AtOnce, Restart::KilledInRecovery},
};

class KilledImagesTest;

// One image kind: its settings, and how it is taken with the hooks the
// table arms.
struct KindCase {
    const char* name;
    int lines;  // lines the image stores to its end
    void (*prepare)(TSetting&);
    void (*take)(KilledImagesTest&, const std::function<void(TDriftScanHooks&)>& arm);
};

// Header cards and settings keys that tell when an image was taken (or
// where): they differ between two takes of the same image (the clock's
// record in TimeSource gives its bound grown to the image's end).
const std::set<std::string> kTimeCards = {"DATE-OBS", "TIME-OBS", "DATE", "TIME", "UT", "JD", "MJD", "DATE-END",
                                          "TIME-END", "UT-START", "UT-END", "FILENAME", "END"};
const std::set<std::string> kTimeKeys = {"DateTimeStartImage", "DateTimeEndImage", "StampOrigin", "RecoveredKeys",
                                         "NextFileName", "TimeSource"};

class KilledImagesTest : public DriftScanFixture {
public:
    template <class Image>
    void Take(const std::function<void(TDriftScanHooks&)>& arm, void (Image::*start)())
    {
        Image image(*settings, *clock, info, *frame, stamps);
        image.CameraType = sbig::kCameraSt7;
        image.Cooler = &cooler_;
        image.Hooks.RunScriptEvent = frame->Hooks.RunScriptEvent;
        arm(image.Hooks);
        (image.*start)();
    }
    void TakeScan(const std::function<void(TDriftScanHooks&)>& arm)
    {
        scan->Cooler = &cooler_;
        scan->Hooks.RunScriptEvent = frame->Hooks.RunScriptEvent;
        arm(scan->Hooks);
        scan->StartZivorOrodImage();
    }
    void TakePartialTdi(const std::function<void(TDriftScanHooks&)>& arm)
    {
        scan->Cooler = &cooler_;
        scan->Hooks.RunScriptEvent = frame->Hooks.RunScriptEvent;
        arm(scan->Hooks);
        scan->TakepartialTDIimage1Click();
    }
    // The timed stare: its exposure's timer fires once its interval passed.
    void TakeTimedStare(const std::function<void(TDriftScanHooks&)>& arm)
    {
        TStandardImage image(*settings, *clock, info, *frame, stamps);
        image.CameraType = sbig::kCameraSt7;
        image.Cooler = &cooler_;
        image.Hooks.RunScriptEvent = frame->Hooks.RunScriptEvent;
        arm(image.Hooks);
        image.TakeStandardImage1Click();
        if (!image.Timer4Enabled) return;
        counter.AdvanceSeconds(image.Timer4Interval / 1000.0L);
        image.Timer4Timer();
    }
    // The image of all cameras on two cameras of the fixture's chip. Its
    // moments are those of its last camera (the others are read and ended
    // before it), told to the table's hooks as the frame tells a single
    // camera's.
    void TakeAllCameras(const std::function<void(TDriftScanHooks&)>& arm)
    {
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig camera;
        camera.imagingHeight = kChipRows;
        camera.devices = {"USB"};
        config.cameras = {camera, camera};
        driver::ConfigureSimulation(config);
        SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
        MultiCamera cameras;
        cameras.QueryUSB();
        cameras.OpenAll();
        const int last = cameras.CameraCount();
        TMultiCameraImage image(cameras, *settings, *clock, info);
        image.Cooler = &cooler_;
        TDriftScanHooks hooks;
        arm(hooks);
        image.ProcessMessages = hooks.ProcessMessages;
        int read = 0, ended = 0;
        image.Progress = [&](const std::string& step) {
            if (step == "StartImage") {
                frame->CurrentImageName = image.CurrentFileName;
                frame->HeaderSpace = image.HeaderSpaces.back();
                if (frame->Hooks.RunScriptEvent) frame->Hooks.RunScriptEvent(step);
            }
            if (step == "Read" && ++read == last && hooks.ImageStatus) hooks.ImageStatus("Ready");
            if (step == "EndImage" && ++ended == last && frame->Hooks.RunScriptEvent) frame->Hooks.RunScriptEvent(step);
        };
        if (frame->Hooks.SNTPBeforeImage) frame->Hooks.SNTPBeforeImage();
        TSaveDialog dialog;
        const core::TImageCallerScope script({true, true});
        if (image.StartExposures(dialog) == 0) image.ReadStandardImages();
    }

protected:
    void SetUp() override
    {
        DriftScanFixture::SetUp();
        keptSettings_ = Sett1;
        Sett1 = settings.get();
        settings->UseFit = 1;
        settings->MaxTimeStampData = 100000;
        // No camera measures this: a header that carries it wrote the
        // settings' value as a reading.
        settings->CCDTempIs = kNeverMeasured;
        // The images folder named relative: it lies in the program folder,
        // whatever directory the killed program and the next starts were
        // started from (each its own here).
        settings->InitialDir = "images";
        keptDirectory_ = std::filesystem::current_path();
        for (const char* dir : {"started-here", "taken-here"})
            std::filesystem::create_directories(folder + dir);
        std::filesystem::current_path(folder + "started-here");
    }
    void TearDown() override
    {
        std::filesystem::current_path(keptDirectory_);
        RecoveryStepDone = nullptr;
        ImageEndStepDone = nullptr;
        Sett1 = keptSettings_;
        DriftScanFixture::TearDown();
    }

    // The image taken to its end, under `name`.
    std::string TakeWhole(const KindCase& kind, const std::string& name)
    {
        settings->NextFileName = name;
        frame->Hooks.RunScriptEvent = [](const std::string&) {};
        kind.take(*this, [this](TDriftScanHooks& hooks) { hooks.ProcessMessages = [this] { TimeGoesOn(); }; });
        return ImagePath(name);
    }

    // The image taken under `name` ("" none): its file in the images
    // folder, or for the image of all cameras (an empty file there marks
    // it) its last camera's file; the name also while its file grows
    // beside it (GrowingFileName).
    std::string ImagePath(const std::string& name) const
    {
        const auto made = [](const std::string& path) { return Exists(path) || Exists(GrowingFileName(path)); };
        for (int camera = 9; camera >= 0; --camera) {
            const std::string path = folder + "images/" + std::to_string(camera) + "/" + name + ".fit";
            if (made(path)) return path;
        }
        const std::string path = folder + "images/" + name + ".fit";
        return made(path) ? path : "";
    }

    // The image taken under `name` in a child process killed at `moment`;
    // the image's path ("" when the child made none).
    std::string TakeKilled(const KindCase& kind, const std::string& name, Moment moment, End end)
    {
        settings->NextFileName = name;
        const std::string said = folder + "at-once.txt";
        std::filesystem::remove(said);
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::filesystem::current_path(folder + "taken-here");
            const auto die = [end, said] {
                if (end == End::AtOnce) {
                    // What the handler of a second signal does before it ends.
                    const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    BringGrowingImagesInStep(out);
                }
                ::kill(::getpid(), SIGKILL);
            };
            const long half = long(wholeLines_ / 2);
            frame->Hooks.SNTPBeforeImage = [=] {
                if (moment == Moment::BeforeFile) die();
            };
            frame->Hooks.RunScriptEvent = [=](const std::string& event) {
                if (event == "StartImage" && moment == Moment::HeaderWritten) die();
                if (event == "EndImage" && moment == Moment::EndWritten) die();
            };
            kind.take(*this, [&, moment, half](TDriftScanHooks& hooks) {
                hooks.ProcessMessages = [&, moment, half] {
                    // Time goes on while the event loop turns (a wait for an
                    // exposure's end polls it).
                    TimeGoesOn();
                    if (moment != Moment::MidLines || frame->CurrentImageName.empty()) return;
                    const long rows = (FileSize(GrowingFileName(frame->CurrentImageName)) - frame->HeaderSpace) /
                                      (2L * settings->PlanetaryModePixelLength);
                    if (rows >= half) die();
                };
                hooks.ImageStatus = [moment, die](const std::string&) {
                    if (moment == Moment::AfterLastLine) die();
                };
            });
            ::_exit(3);  // the moment never came
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << kind.name << " " << MomentName(moment) << ": the child ended with " << status;
        atOnceSaid_ = ReadAll(said);
        return ImagePath(name);
    }

    static std::map<std::string, std::string> Cards(const std::string& image)
    {
        std::map<std::string, std::string> cards;
        const std::string bytes = ReadAll(image);
        for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
            const std::string card = bytes.substr(at, 80);
            std::string key = card.substr(0, 8);
            key.erase(key.find_last_not_of(' ') + 1);
            if (key == "END") break;
            if (!key.empty() && !cards.count(key)) cards[key] = card.substr(8);
        }
        return cards;
    }
    static std::map<std::string, std::string> Keys(const std::string& ini)
    {
        std::map<std::string, std::string> keys;
        std::istringstream in(ReadAll(ini));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto eq = line.find('=');
            if (eq != std::string::npos && !keys.count(line.substr(0, eq)))
                keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return keys;
    }
    static std::vector<std::string> Stamps(const std::string& tsf)
    {
        std::vector<std::string> stamps;
        std::istringstream in(ReadAll(tsf));
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line.find('=') == std::string::npos) stamps.push_back(line);
        return stamps;
    }
    static std::string Base(const std::string& image) { return image.substr(0, image.size() - 4); }

    // The recovered settings name the keys only the end measures.
    static std::set<std::string> RecoveredKeys(const std::map<std::string, std::string>& keys)
    {
        std::set<std::string> named;
        const auto it = keys.find("RecoveredKeys");
        if (it == keys.end()) return named;
        std::string list = it->second + ",";
        for (std::size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1)
            named.insert(list.substr(at, comma - at));
        return named;
    }

    void TimeGoesOn() { clock->WaitSeconds(0.001); }

    // The file of the image `name` (of one camera of a set) that holds a
    // line beyond its header, under its name or growing beside it; "" none.
    std::string FileWithALine(const std::string& name) const
    {
        for (int camera = -1; camera <= 9; ++camera) {
            const std::string path = folder + "images/" + (camera >= 0 ? std::to_string(camera) + "/" : "") + name +
                                     ".fit";
            for (const std::string& file : {path, GrowingFileName(path)})
                if (Exists(file) && FileSize(file) > frame->HeaderSpace) return path;
        }
        return "";
    }

    // A start in a child process that dies as `restart` says; true when
    // its recovery ran to its end.
    static bool RestartKilled(Restart restart, int step)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const auto die = [] { ::kill(::getpid(), SIGKILL); };
            if (restart == Restart::KilledAtStart) die();
            int seen = 0;
            RecoveryStepDone = [&seen, step, die] {
                if (++seen == step) die();
            };
            ReportUnfinishedImage();
            if (restart == Restart::KilledAfterRecovery) die();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The restart of the row before the one that recovers in peace (a kill
    // in the recovery after its step `step`).
    static void Restarts(Restart restart, int step)
    {
        if (restart != Restart::None) RestartKilled(restart, step);
    }

    // Equal texts, or (a card's "= value / comment", a key's value) numbers
    // within what two takes of the same image measure differently (a
    // microsecond of a stare's exposure).
    static bool SameValue(const std::string& a, const std::string& b)
    {
        if (a == b) return true;
        const auto number = [](std::string text, std::string& rest) {
            if (text.rfind("=", 0) == 0) text.erase(0, 1);
            const auto slash = text.find('/');
            rest = slash == std::string::npos ? "" : text.substr(slash);
            char* end = nullptr;
            const std::string value = text.substr(0, slash);
            const double v = std::strtod(value.c_str(), &end);
            return end != value.c_str() && std::string(end).find_first_not_of(' ') == std::string::npos
                       ? v
                       : std::nan("");
        };
        std::string restA, restB;
        const double x = number(a, restA), y = number(b, restB);
        return restA == restB && std::isfinite(x) && std::isfinite(y) &&
               std::fabs(x - y) <= 1e-5 * std::max(1.0, std::fabs(x));
    }

    // The lines an end at once said it kept of `image` ("Tarvelo: <image>
    // keeps N lines"), -1 when it did not name it.
    static int LinesKeptAtOnce(const std::string& said, const std::string& image)
    {
        const std::string mark = "Tarvelo: " + image + " keeps ";
        const auto at = said.find(mark);
        if (at == std::string::npos) return -1;
        return std::atoi(said.c_str() + at + mark.size());
    }

    // The first of the `lines` rows of the FITS `image` that is all zeros
    // (-1 none): the simulated sky always has its bias, so such a row is
    // padding counted as a line.
    static int FirstZeroRow(const std::string& image, int lines)
    {
        TFileInfo header;
        header.SetQuiet(1);
        if (header.ReadFileInfo(image) != 0) return -2;
        const std::string bytes = ReadAll(image);
        std::size_t data = 0;
        for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80)
            if (bytes.compare(at, 3, "END") == 0 && bytes.find_first_not_of(' ', at + 3) >= at + 80) {
                data = (at / 2880 + 1) * 2880;
                break;
            }
        const std::size_t row = 2 * std::size_t(header.GetWidth());
        if (data == 0 || bytes.size() < data + std::size_t(lines) * row) return -2;
        for (int line = 0; line < lines; ++line) {
            const std::size_t at = data + std::size_t(line) * row;
            const auto nonzero = bytes.find_first_not_of('\0', at);
            if (nonzero == std::string::npos || nonzero >= at + row) return line;
        }
        return -1;
    }

    static constexpr double kNeverMeasured = 77.0;
    TTemperatureClass cooler_;
    TSetting* keptSettings_ = nullptr;
    // Lines of the image taken to its end.
    int wholeLines_ = 0;
    // What the last end at once of TakeKilled said.
    std::string atOnceSaid_;
    std::filesystem::path keptDirectory_;
};

void Stare(TSetting& s)
{
    s.ExposureTimeStandardImage = 0.5L;
    s.NumberOfLinesToRead_Standard = DriftScanFixture::kChipRows;
}
void Scan(TSetting& s) { s.NumberOfLinesToRead = 60; }
void SubArray(TSetting& s)
{
    s.HeightSubArray = 8;
    s.ExposureTimePerSubArray = 0.05L;
}
void Speckle(TSetting& s)
{
    s.NumberOfLinesSpeckle = 60;
    s.HeightSubArray = 10;
    s.ExposureTimePerSubArray = 0.05L;
    s.ReadOutTimeSpeckle = 0.01L;
    s.MemStore = 0;
}
void FastScan(TSetting& s)
{
    s.NumberOfLinesSpeckle = 60;
    s.ReadOutTimeSpeckle = 0.01L;
    s.MemStore = 0;
    s.StrobeFastScan = 0;
    s.StartDelay = 0;
    s.StartIndicationPulse = 0;
    s.StrobeIndicationPulse = 0;
    s.NoBreakAtFastScan = 0;
    s.Observer = "";
}
// Lines kept in memory as they are read: the file still gets them a few
// times a second, so a kill keeps those of the last flush.
void SpeckleInMemory(TSetting& s)
{
    Speckle(s);
    s.MemStore = 1;
}
void FastScanInMemory(TSetting& s)
{
    FastScan(s);
    s.MemStore = 1;
}
void SubFrame(TSetting& s)
{
    s.NrOfFrames = 3;
    s.HeightSubArray = 10;
    s.Y_Start_Pos = 5;
    s.ExposureTimePerSubArray = 0.05L;
}

void AllCameras(TSetting& s)
{
    Stare(s);
    s.PlanetaryModeYesNo = 0;
}

const KindCase kKinds[] = {
    {"DriftScan", 16, Scan, [](KilledImagesTest& t, const auto& arm) { t.TakeScan(arm); }},
    {"Stare", DriftScanFixture::kChipRows, Stare,
     [](KilledImagesTest& t, const auto& arm) { t.Take<TStandardImage>(arm, &TStandardImage::TakeStandardImageSync); }},
    {"SubArray", DriftScanFixture::kChipRows, SubArray,
     [](KilledImagesTest& t, const auto& arm) { t.Take<TSubArrayImage>(arm, &TSubArrayImage::TakeSubArrayImage1Click); }},
    {"Speckle", 60, Speckle,
     [](KilledImagesTest& t, const auto& arm) { t.Take<TSpeckleImage>(arm, &TSpeckleImage::TakeSpeckleImage1Click); }},
    {"FastScan", 60, FastScan,
     [](KilledImagesTest& t, const auto& arm) { t.Take<TFastScanImage>(arm, &TFastScanImage::TakeFastScanImage1Click); }},
    {"SpeckleInMemory", 60, SpeckleInMemory,
     [](KilledImagesTest& t, const auto& arm) { t.Take<TSpeckleImage>(arm, &TSpeckleImage::TakeSpeckleImage1Click); }},
    {"FastScanInMemory", 60, FastScanInMemory,
     [](KilledImagesTest& t, const auto& arm) { t.Take<TFastScanImage>(arm, &TFastScanImage::TakeFastScanImage1Click); }},
    {"SubFrame", 30, SubFrame,
     [](KilledImagesTest& t, const auto& arm) { t.Take<TSubFrameImage>(arm, &TSubFrameImage::Takesubframeimage1Click); }},
    // Last: it sets the simulation up with a second camera.
    {"AllCameras", DriftScanFixture::kChipRows, AllCameras,
     [](KilledImagesTest& t, const auto& arm) { t.TakeAllCameras(arm); }},
};

TEST_F(KilledImagesTest, EveryKindKilledAtEveryMomentIsRecoveredAsItsEndWritesIt)
{
    for (const KindCase& kind : kKinds) {
        kind.prepare(*settings);
        const std::string whole = TakeWhole(kind, std::string("whole") + kind.name);
        ASSERT_TRUE(Exists(whole)) << kind.name;
        const auto wholeCards = Cards(whole);
        const auto wholeKeys = Keys(Base(whole) + ".ini");
        const auto wholeStamps = Stamps(Base(whole) + ".tsf");
        const auto wholePairs = Stamps(Base(whole) + ".tsf.t2t");
        // The whole image carries the temperature its camera measured.
        ASSERT_TRUE(wholeCards.count("CCD-TEMP")) << kind.name;
        EXPECT_NE(std::strtod(wholeCards.at("CCD-TEMP").substr(1).c_str(), nullptr), kNeverMeasured) << kind.name;
        TFileInfo wholeHeader;
        wholeHeader.SetQuiet(1);
        ASSERT_EQ(wholeHeader.ReadFileInfo(whole), 0) << kind.name;
        wholeLines_ = wholeHeader.GetHeight();
        EXPECT_EQ(wholeLines_, kind.lines) << kind.name;
        const auto run = [&](const Row& row, int step) {
            const Moment moment = row.moment;
            const std::string name = std::string(kind.name) + RowName(row) + (step > 0 ? std::to_string(step) : "");
            const std::string what = name + ": ";
            const std::string image = TakeKilled(kind, name, moment, row.end);
            // Killed before its end, the image's file grows beside its name:
            // nothing stands under the name until the file is whole.
            if (!image.empty() && moment < Moment::EndWritten) {
                EXPECT_FALSE(Exists(image)) << what;
            }
            const std::string grown = moment < Moment::EndWritten ? GrowingFileName(image) : image;
#ifdef TARVELO_FITSVERIFY_EXE
            if (row.end == End::AtOnce && !image.empty()) {
                // Ended at once, the file is FITS before any start mends it.
                const std::string check =
                    std::string(TARVELO_FITSVERIFY_EXE) + " -q " + grown + " > " + folder + "fitsverify.txt 2>&1";
                EXPECT_EQ(std::system(check.c_str()), 0) << what << ReadAll(folder + "fitsverify.txt");
            }
#endif
            // Killed before its first line: the file holds none, and its
            // start is the start record's.
            std::string started;
            if (moment == Moment::HeaderWritten && !image.empty()) {
                TFileInfo killed;
                killed.SetQuiet(1);
                EXPECT_TRUE(killed.ReadFileInfo(grown) == 0 && killed.GetHeight() == 0) << what;
                started = Keys(Base(image) + kStartRecordSuffix)["DateTimeStartImage"];
            }
            Restarts(row.restart, step);
            // (An image of no line gets no settings file: none is cut.)
            if (row.restart == Restart::KilledInRecovery && moment != Moment::HeaderWritten && !image.empty() &&
                !Exists(Base(image) + ".ini")) {
                // A start killed while it saved the settings file left it
                // cut under its temporary name (an older one its backup).
                test_support::WriteBytes(Base(image) + ".ini.tmp~", "[Settings]\r\nKindOfImage=");
                test_support::WriteBytes(Base(image) + ".ini.bak.tmp~", "[Settings]\r\n");
            }
            const std::string said = atOnceSaid_;
            const std::string report = ReportUnfinishedImage();
            if (moment == Moment::BeforeFile) {
                // The name was claimed (its journal) before it was told:
                // the start names the image as not taken, nothing is left.
                EXPECT_EQ(image, "") << what;
                EXPECT_TRUE(report.empty() || report.find(" Image not taken, ") == 0) << what << report;
                EXPECT_EQ(ReportUnfinishedImage(), "") << what;
                EXPECT_FALSE(Exists(folder + "images/" + name + ".fit")) << what;
                return;
            }
            ASSERT_NE(image, "") << what << report;
            const std::string base = Base(image);
            if (moment == Moment::HeaderWritten) {
                // No line stored: no image. Named with its files and start
                // (by a killed start, or by the next one, in the same words),
                // and nothing of it is left to recover again.
                const std::string named = " Image not taken, the program ended before its first line was stored: " +
                                          image + " (started " + started + ") held no line; no image written: " +
                                          image + ", its time stamp journal " + base + kStampJournalSuffix +
                                          " and its start record " + base + kStartRecordSuffix +
                                          " removed; take the image again ";
                EXPECT_FALSE(started.empty()) << what;
                if (row.restart != Restart::KilledInRecovery || report.find(" Image not taken, ") != std::string::npos) {
                    EXPECT_NE(report.find(named), std::string::npos) << what << report;
                }
                EXPECT_NE(ReadAll(folder + "set/ProgramMessage.ini").find(named), std::string::npos) << what;
                EXPECT_EQ(report.find(" lines in the file"), std::string::npos) << what << report;
                EXPECT_EQ(ReportUnfinishedImage(), "") << what;
                EXPECT_EQ(FileWithALine(name), "") << what;
                // Nothing of the image under its name: no file of no line,
                // no settings or stamp file, journal, record or temporary
                // file, and no empty mark of a set.
                for (const std::string& dir : {folder + "images/", folder + "images/0/", folder + "images/1/"}) {
                    std::error_code ec;
                    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
                        const std::string file = entry.path().filename().string();
                        EXPECT_NE(file.rfind(name + ".", 0), 0u) << what << dir << file << " is left";
                    }
                }
                return;
            }
            // Named at the start unless the end was written (or a killed
            // start got that far); recovered once.
            // The image of all cameras ended with its last camera's end may
            // leave the empty mark of its set's name: named and removed.
            if (moment == Moment::EndWritten || row.restart == Restart::KilledAfterRecovery)
                EXPECT_TRUE(report.empty() || report.rfind(" Image of all cameras not finished: its mark ", 0) == 0)
                    << what << report;
            else if (row.restart != Restart::KilledInRecovery)
                EXPECT_NE(report.find(image + ", "), std::string::npos) << what << report;
            EXPECT_EQ(ReportUnfinishedImage(), "") << what;
            for (const std::string& journal : JournalFileSuffixes())
                EXPECT_FALSE(Exists(base + journal)) << what << journal;
            // The recovered file took its name; nothing grows beside it.
            EXPECT_TRUE(Exists(image)) << what;
            EXPECT_FALSE(Exists(GrowingFileName(image))) << what;
            // Nor is anything temporary left beside it.
            const std::string stem = std::filesystem::path(base).filename().string();
            for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(base).parent_path())) {
                const std::string file = entry.path().filename().string();
                if (file.find(stem + ".") == std::string::npos) continue;
                EXPECT_EQ(file.find("tmp"), std::string::npos) << what << file;
            }
#ifdef TARVELO_FITSVERIFY_EXE
            const std::string check =
                std::string(TARVELO_FITSVERIFY_EXE) + " -q " + image + " > " + folder + "fitsverify.txt 2>&1";
            EXPECT_EQ(std::system(check.c_str()), 0) << what << ReadAll(folder + "fitsverify.txt");
#endif
            // No empty mark of an image of all cameras is left as a file no
            // reader takes for FITS.
            const std::string mark = folder + "images/" + name + ".fit";
            EXPECT_FALSE(Exists(mark) && FileSize(mark) == 0) << what << mark << " is left empty";
            TFileInfo header;
            header.SetQuiet(1);
            ASSERT_EQ(header.ReadFileInfo(image), 0) << what;
            const int lines = header.GetHeight();
            // What an end at once said it kept is what the next start
            // finds, every one of them a line (no padding counted).
            if (const int kept = LinesKeptAtOnce(said, image); kept >= 0)
                EXPECT_EQ(lines, kept) << what << said << report;
            EXPECT_EQ(FirstZeroRow(image, lines), -1) << what << lines << " lines counted";
            if (moment == Moment::MidLines) {
                EXPECT_GE(lines, wholeLines_ / 2 - 1) << what;
                EXPECT_LT(lines, wholeLines_) << what;
            }
            if (moment >= Moment::AfterLastLine) EXPECT_EQ(lines, wholeLines_) << what;

            // The end's settings and header, but for the times, the line
            // counts of a cut image and what the recovery names.
            const auto keys = Keys(base + ".ini");
            ASSERT_FALSE(keys.empty()) << what;
            const std::set<std::string> recovered = RecoveredKeys(keys);
            if (moment != Moment::EndWritten) EXPECT_FALSE(recovered.empty()) << what;
            // What the clock was set from at the image's start, from its
            // start record; never another image's record.
            if (!recovered.empty() && wholeKeys.count("TimeSource") && moment != Moment::BeforeFile) {
                const std::string source = wholeKeys.at("TimeSource").substr(0, wholeKeys.at("TimeSource").find(", bound"));
                EXPECT_TRUE(keys.count("TimeSource") && keys.at("TimeSource").rfind(source + ", bound", 0) == 0)
                    << what << (keys.count("TimeSource") ? keys.at("TimeSource") : std::string("none"));
            }
            const bool whole_ = moment >= Moment::AfterLastLine;
            for (const auto& [key, value] : wholeKeys) {
                if (kTimeKeys.count(key) || recovered.count(key)) continue;
                if (!whole_ && (key.find("Line") != std::string::npos || key.find("line") != std::string::npos))
                    continue;
                const auto it = keys.find(key);
                EXPECT_TRUE(it != keys.end() && SameValue(it->second, value))
                    << what << key << "=" << value << " at its end, recovered "
                    << (it == keys.end() ? std::string("missing") : it->second);
            }
            const auto cards = Cards(image);
            for (const auto& [key, card] : wholeCards) {
                if (kTimeCards.count(key)) continue;
                // A cut image's cards of its lines and exposure are its own;
                // an image of no lines has no line times to comment on.
                if (!whole_ && (key == "NAXIS2" || key == "EXPTIME" || key == "EXPOSURE" || key == "EACHSNAP" ||
                                key == "CCDHEIGH" || key == "RAMPSTAR"))
                    continue;
                if (lines == 0 && key.rfind("COMMENT", 0) == 0) continue;
                if (key == "CCD-TEMP") {
                    // The reading at the start, the end's at its end: the
                    // simulated chip's temperature between them.
                    ASSERT_TRUE(cards.count(key)) << what << "no CCD-TEMP recovered, at its end:" << card;
                    const double start = std::strtod(cards.at(key).substr(1).c_str(), nullptr);
                    EXPECT_NEAR(start, std::strtod(card.substr(1).c_str(), nullptr), 1.0)
                        << what << key << " at its end:" << card << ", recovered:" << cards.at(key);
                    continue;
                }
                EXPECT_TRUE(cards.count(key) && SameValue(cards.at(key), card))
                    << what << key << " at its end:" << card << ", recovered:"
                    << (cards.count(key) ? cards.at(key) : std::string("missing"));
            }
            // The stamps of the lines stored; for the kinds that stamp
            // frames or strips, all of them.
            if (!wholeStamps.empty()) {
                const auto stamps = Stamps(base + ".tsf");
                if (whole_) EXPECT_EQ(stamps.size(), wholeStamps.size()) << what;
                EXPECT_LE(stamps.size(), wholeStamps.size()) << what;
                EXPECT_FALSE(stamps.empty()) << what;
                // The second stamps' file where the end writes one: the
                // run's start (two lines), then each line's stamp beside
                // its second stamp.
                if (!wholePairs.empty()) {
                    const auto pairs = Stamps(base + ".tsf.t2t");
                    EXPECT_EQ(pairs.size(), stamps.size() + 2) << what;
                    for (std::size_t i = 0; i + 2 < pairs.size() && i < stamps.size(); ++i) {
                        const std::string stamp = stamps[i].substr(0, stamps[i].find('\r'));
                        EXPECT_EQ(pairs[i + 2].substr(0, stamp.size() + 1), stamp + " ") << what << i;
                    }
                }
            }
        };
        for (const Row& row : kRows) {
            if (row.restart != Restart::KilledInRecovery) {
                run(row, 0);
                continue;
            }
            // One restart killed after its first step, one after its
            // second...: each on the files the image's kill left.
            for (int step = 1; step <= kRecoverySteps; ++step) run(row, step);
        }
    }
    // Nothing went to the directories the programs were started from.
    for (const char* dir : {"started-here", "taken-here"})
        EXPECT_TRUE(std::filesystem::is_empty(folder + dir)) << dir;
}

// The kinds that stamp each line they read, killed after each write of
// their file or journal in turn (between a line's stamp and the line, inside
// the last block's padding, between the padding and the header's count),
// written straight to disk or from memory: the next start leaves every line
// with its stamp (or "missing" in its place), and no row of a block's
// padding counted as a line.
TEST_F(KilledImagesTest, AKillAtEveryFileStepLeavesEveryLineWithItsStampAndNoPaddingAsALine)
{
    const char* names[] = {"DriftScan", "FastScan", "FastScanInMemory", "SpeckleInMemory"};
    for (const char* wanted : names) {
        const KindCase& kind = *std::find_if(std::begin(kKinds), std::end(kKinds),
                                             [&](const KindCase& k) { return std::string(k.name) == wanted; });
        kind.prepare(*settings);
        const std::string whole = TakeWhole(kind, std::string("steps") + kind.name);
        ASSERT_TRUE(Exists(whole)) << kind.name;
        const std::size_t wholeStamps = Stamps(Base(whole) + ".tsf").size();
        ASSERT_GT(wholeStamps, 0u) << kind.name;
        int killed = 0;
        for (int step = 1; step <= 80; ++step) {
            const std::string name = std::string(kind.name) + "Step" + std::to_string(step);
            const std::string what = name + ": ";
            settings->NextFileName = name;
            const pid_t pid = ::fork();
            if (pid == 0) {
                int seen = 0;
                GrowingImageStepDone = [&seen, step] {
                    if (++seen == step) ::kill(::getpid(), SIGKILL);
                };
                frame->Hooks.RunScriptEvent = [](const std::string&) {};
                kind.take(*this, [this](TDriftScanHooks& hooks) { hooks.ProcessMessages = [this] { TimeGoesOn(); }; });
                ::_exit(3);  // the image ended before that step
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            if (!WIFSIGNALED(status)) break;
            killed += 1;
            const std::string image = ImagePath(name);
            const std::string report = ReportUnfinishedImage();
            if (image.empty()) continue;
            if (!Exists(image)) {
                // Killed before its first line reached the file: no image,
                // and named so.
                EXPECT_NE(report.find(" Image not taken, the program ended before its first line was stored: " + image),
                          std::string::npos)
                    << what << report;
                continue;
            }
            TFileInfo header;
            header.SetQuiet(1);
            ASSERT_EQ(header.ReadFileInfo(image), 0) << what << report;
            const int lines = header.GetHeight();
            const std::string base = Base(image);
            if (lines > 0) {
                // As many stamps (or "missing") as lines, as the end gives them.
                const auto stamps = Stamps(base + ".tsf");
                EXPECT_EQ(stamps.size(), std::min<std::size_t>(std::size_t(lines), wholeStamps)) << what << report;
            }
            // No row of zeros (the simulated sky always has its bias) counts.
            EXPECT_EQ(FirstZeroRow(image, lines), -1) << what << " (-2: the file holds fewer rows than it counts)";
        }
        EXPECT_GT(killed, 4) << kind.name;
    }
}

// Every kind of the program's list of image kinds, as this test takes it
// (the kill table's cases, and the kinds started otherwise).
const KindCase kPartialTdi = {"PartialTdi", 16, Scan,
                              [](KilledImagesTest& t, const auto& arm) { t.TakePartialTdi(arm); }};
const KindCase kTimedStare = {"TimedStare", DriftScanFixture::kChipRows, Stare,
                              [](KilledImagesTest& t, const auto& arm) { t.TakeTimedStare(arm); }};

const KindCase* CaseOfListedKind(const std::string& listed)
{
    const std::map<std::string, std::string> cases = {
        {"drift scan", "DriftScan"}, {"timed stare", "TimedStare"}, {"sync stare", "Stare"},
        {"partial TDI", "PartialTdi"}, {"fast scan", "FastScan"},   {"speckle", "Speckle"},
        {"sub-array", "SubArray"},   {"sub frame", "SubFrame"},    {"all cameras", "AllCameras"},
    };
    const auto it = cases.find(listed);
    if (it == cases.end()) return nullptr;
    for (const KindCase* kind : {&kPartialTdi, &kTimedStare})
        if (it->second == kind->name) return kind;
    for (const KindCase& kind : kKinds)
        if (it->second == kind.name) return &kind;
    return nullptr;
}

// The files of a folder and its subfolders with their bytes.
std::map<std::string, std::string> FolderBytes(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = test_support::ReadBytes(entry.path().string());
    return files;
}

// Every image kind of the list, stopped after each step of its end that
// writes or removes a file (the header, the settings file, the time-stamp
// files, the marks of the start record, each journal removed): a second
// program's start at that moment finds the image held by its end and
// leaves every file as it is, and an end at once (a second signal) names
// the image until every file of it is written. Once the end is over, no
// start has anything left to recover.
TEST_F(KilledImagesTest, EveryKindsEndHoldsItsJournalUntilItsFilesAreWritten)
{
    ASSERT_GE(ImageKinds().size(), 9u) << "the list of image kinds lost kinds";
    for (const TImageKindStart& listed : ImageKinds()) {
        const KindCase* kind = CaseOfListedKind(listed.name);
        ASSERT_NE(kind, nullptr) << listed.name << " is not taken by this test";
        kind->prepare(*settings);
        const std::string name = std::string("ends") + kind->name;
        int steps = 0;
        std::set<std::string> ended;
        ImageEndStepDone = [&](const std::string& fileName) {
            steps += 1;
            ended.insert(fileName);
            const std::string what = name + " step " + std::to_string(steps) + ": ";
            const std::string images = folder + "images";
            const auto before = FolderBytes(images);
            const std::string report = folder + "report.txt", atOnce = folder + "at-once.txt";
            std::filesystem::remove(report);
            std::filesystem::remove(atOnce);
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Another program's start, then what a second signal does.
                ImageInProgress.value = 0;
                WriteAll(report, ReportUnfinishedImage());
                const int out = ::open(atOnce.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                BringGrowingImagesInStep(out);
                ::close(out);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << status;
            EXPECT_EQ(ReadAll(report), "") << what;
            const auto after = FolderBytes(images);
            for (const auto& [file, bytes] : before) {
                // The empty mark of a set of cameras' name goes with an end
                // at once (it is no image), as it goes with the set's end.
                if (bytes.empty() && !after.count(file) && file == images + "/" + name + ".fit") continue;
                EXPECT_TRUE(after.count(file) && after.at(file) == bytes) << what << file << " was changed";
            }
            for (const auto& [file, bytes] : after) EXPECT_TRUE(before.count(file)) << what << file << " was made";
            // Until every file of it is written; from then on it leaves
            // the next start nothing, and does not say it does.
            const std::string record = Base(platform::UserPath(fileName)) + kStartRecordSuffix;
            const std::string mark = std::string(recovery::kEndStampsKey) + "=1";
            const bool written = !Exists(record) || ReadAll(record).find(mark) != std::string::npos;
            const std::string named = "Tarvelo: " + platform::UserPath(fileName) + " keeps ";
            if (written)
                EXPECT_EQ(ReadAll(atOnce).find(named), std::string::npos)
                    << what << "an end at once names it after its files were written: " << ReadAll(atOnce);
            else
                EXPECT_NE(ReadAll(atOnce).find(named), std::string::npos)
                    << what << "an end at once does not name it: " << ReadAll(atOnce);
        };
        TakeWhole(*kind, name);
        ImageEndStepDone = nullptr;
        // Every file of the image: its journals and start record removed
        // by its end, each a step.
        EXPECT_GE(steps, 5 * int(ended.size())) << name;
        EXPECT_FALSE(ended.empty()) << name;
        EXPECT_EQ(ReportUnfinishedImage(), "") << name;
        for (const std::string& image : ended)
            for (const std::string& journal : JournalFileSuffixes())
                EXPECT_FALSE(Exists(Base(image) + journal)) << name << " " << image << journal;
    }
}

// What is not whole of the FITS file `path` ("" whole): whole blocks of
// 2880 bytes whose data blocks hold the rows its NAXIS2 counts, no more.
std::string NotWholeFits(const std::string& path)
{
    const std::string bytes = test_support::ReadBytes(path);
    if (bytes.empty() || bytes.size() % 2880 != 0) return "a size of " + std::to_string(bytes.size()) + " bytes";
    std::size_t data = 0;
    long width = -1, height = -1;
    for (std::size_t at = 0; at + 80 <= bytes.size() && data == 0; at += 80) {
        if (bytes.compare(at, 8, "NAXIS1  ") == 0) width = std::atol(bytes.c_str() + at + 10);
        if (bytes.compare(at, 8, "NAXIS2  ") == 0) height = std::atol(bytes.c_str() + at + 10);
        if (bytes.compare(at, 3, "END") == 0 && bytes.find_first_not_of(' ', at + 3) >= at + 80)
            data = (at / 2880 + 1) * 2880;
    }
    if (data == 0 || width < 1 || height < 0) return "no whole header";
    const std::size_t rows = std::size_t(2 * width) * std::size_t(height);
    if (bytes.size() != data + (rows + 2879) / 2880 * 2880)
        return "NAXIS2 = " + std::to_string(height) + " in " + std::to_string(bytes.size()) + " bytes";
    return "";
}

// Every image kind of the list, looked at each time its event loop turns
// while it is taken (as a program watching the images folder looks):
// nothing stands under the image's name, or a whole FITS file; the file
// grows beside it, its name claimed. After its end the file under its name
// is whole, and nothing grows beside it any more.
TEST_F(KilledImagesTest, NoKindsFileStandsUnderItsNameUntilItIsWhole)
{
    for (const TImageKindStart& listed : ImageKinds()) {
        const KindCase* kind = CaseOfListedKind(listed.name);
        ASSERT_NE(kind, nullptr) << listed.name << " is not taken by this test";
        kind->prepare(*settings);
        const std::string name = std::string("watched") + kind->name;
        // The image's names: in the images folder, or a camera's subfolder
        // of it (the image of all cameras).
        std::vector<std::string> names;
        for (int camera = 0; camera <= 9; ++camera)
            names.push_back(folder + "images/" + std::to_string(camera) + "/" + name + ".fit");
        names.push_back(folder + "images/" + name + ".fit");
        int grown = 0;
        const auto look = [&] {
            TimeGoesOn();
            for (const std::string& path : names) {
                if (Exists(GrowingFileName(path))) {
                    grown += 1;
                    // Its name stays claimed: no other image takes it.
                    EXPECT_TRUE(ImageNameTaken(path)) << kind->name << ": " << path;
                }
                // The empty file that marks the set of all cameras is no image.
                if (!Exists(path) || (kind->take == CaseOfListedKind("all cameras")->take && FileSize(path) == 0))
                    continue;
                EXPECT_EQ(NotWholeFits(path), "") << kind->name << ": " << path << " stands under its name";
            }
        };
        settings->NextFileName = name;
        frame->Hooks.RunScriptEvent = [](const std::string&) {};
        kind->take(*this, [&](TDriftScanHooks& hooks) { hooks.ProcessMessages = look; });
        EXPECT_GT(grown, 0) << kind->name << ": its file was never seen growing";
        int whole = 0;
        for (const std::string& path : names) {
            EXPECT_FALSE(Exists(GrowingFileName(path))) << kind->name << ": " << GrowingFileName(path) << " is left";
            if (!Exists(path)) continue;
            whole += 1;
            EXPECT_EQ(NotWholeFits(path), "") << kind->name << ": " << path;
        }
        EXPECT_GT(whole, 0) << kind->name << ": no image took its name";
    }
}

// Every image kind of the list killed at the first file step once a line
// is in its file: the start record beside it already holds the settings
// the read-out runs with, written before the first line came.
TEST_F(KilledImagesTest, EveryKindRecordsItsReadOutBeforeItsFirstLine)
{
    for (const TImageKindStart& listed : ImageKinds()) {
        const KindCase* kind = CaseOfListedKind(listed.name);
        ASSERT_NE(kind, nullptr) << listed.name << " is not taken by this test";
        kind->prepare(*settings);
        const std::string name = std::string("firstLine") + kind->name;
        settings->NextFileName = name;
        const pid_t pid = ::fork();
        if (pid == 0) {
            GrowingImageStepDone = [this, &name] {
                if (!FileWithALine(name).empty()) ::kill(::getpid(), SIGKILL);
            };
            frame->Hooks.RunScriptEvent = [](const std::string&) {};
            kind->take(*this, [this](TDriftScanHooks& hooks) { hooks.ProcessMessages = [this] { TimeGoesOn(); }; });
            ::_exit(3);  // no step came with a line in the file
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << name << ": the child ended with " << status;
        const std::string image = FileWithALine(name);
        ASSERT_NE(image, "") << name;
        const std::string record = ReadAll(Base(image) + kStartRecordSuffix);
        EXPECT_NE(record.find("ReadOutRecord=1\r\n"), std::string::npos) << name << ": " << record;
        // Recovered, so the next kind's start finds nothing of it.
        ReportUnfinishedImage();
    }
}

} // namespace

namespace {

// The copy to the second folder (CopyFiles) of a scan killed during its
// read-out: its end never came, so the start that recovers it makes the
// copy of the recovered file, or names why it cannot; no copy when none is
// asked for.
TEST_F(KilledImagesTest, TheSecondFolderCopyOfAKilledScanIsMadeByItsRecoveryOrNamed)
{
    struct Case {
        const char* name;
        int copyFiles;
        bool folderThere;  // the second folder exists (else it is below a plain file)
        const char* said;  // in the recovery's report ("" nothing of a copy)
    };
    const Case cases[] = {
        {"Copied", 1, true, "copied to the second folder "},
        {"FolderNotThere", 1, false, "the copy to the second folder "},
        {"NoCopyAsked", 0, true, ""},
    };
    const KindCase& scan = kKinds[0];
    for (const Case& c : cases) {
        scan.prepare(*settings);
        TakeWhole(scan, std::string("whole") + c.name);
        wholeLines_ = scan.lines;
        settings->CopyFiles = c.copyFiles;
        WriteAll(folder + "plain", "x");
        const std::string second = folder + (c.folderThere ? std::string("second/") : "plain/second/") + c.name;
        if (c.folderThere) std::filesystem::create_directories(second);
        settings->PathTo = second;
        const std::string image = TakeKilled(scan, std::string("killed") + c.name, Moment::MidLines, End::Kill);
        ASSERT_NE(image, "") << c.name;
        const std::string report = ReportUnfinishedImage();
        const std::string copy = second + "/" + std::string("killed") + c.name + ".fit";
        if (*c.said == '\0') {
            EXPECT_EQ(report.find("second folder"), std::string::npos) << c.name << report;
            EXPECT_FALSE(Exists(copy)) << c.name;
            continue;
        }
        EXPECT_NE(report.find(c.said + second), std::string::npos) << c.name << report;
        if (c.folderThere) {
            // The copy is the recovered file, whole.
            ASSERT_TRUE(Exists(copy)) << c.name;
            EXPECT_EQ(ReadAll(copy), ReadAll(image)) << c.name;
        } else {
            EXPECT_NE(report.find("could not be made: "), std::string::npos) << c.name << report;
        }
        EXPECT_EQ(ReportUnfinishedImage(), "") << c.name;
    }
}

// A moment "YYYY-MM-DDThh:mm:ss.sss" (in quotes or not; a FITS date card
// without its time takes `time`) in seconds from 2000-01-01, NaN when it is
// no such moment.
double MomentSeconds(std::string text, const std::string& time = "")
{
    const auto first = text.find_first_of("0123456789");
    if (first == std::string::npos) return std::nan("");
    text = text.substr(first);
    text = text.substr(0, text.find_first_of("' /"));
    if (text.find('T') == std::string::npos) {
        std::string t = time.substr(std::min(time.size(), time.find_first_of("0123456789")));
        text += "T" + t.substr(0, t.find_first_of("' /"));
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) != 6) return std::nan("");
    // Days from the civil date (proleptic Gregorian).
    y -= mo <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = long(era) * 146097 + doe - 730425;
    return days * 86400.0 + h * 3600.0 + mi * 60.0 + sec;
}

// DateTimeStartImage ("mm/dd/yyThh:mm:ss.hh", the display clock's) in
// seconds from 2000-01-01, NaN when it is no such moment.
double StartImageSeconds(const std::string& text)
{
    int mo = 0, d = 0, y = 0;
    char rest[32] = {};
    if (std::sscanf(text.c_str(), "%d/%d/%dT%31s", &mo, &d, &y, rest) != 4) return std::nan("");
    char iso[64];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%s", 2000 + y, mo, d, rest);
    return MomentSeconds(iso);
}

// A drift scan of every binning (the chip's extra lines binned with it),
// with its first lines stored or not, killed during its read-out: the start
// that recovers it dates it as the end of the same scan does. DATE-OBS lies
// the binned extra lines before the stamps' origin, DateTimeStartImage is
// the origin, and TimeSource names what the clock was set from at the start.
TEST_F(KilledImagesTest, ARecoveredDriftScanIsDatedAsItsEndDatesIt)
{
    const KindCase& scan = kKinds[0];
    for (const int binning : {1, 2, 3}) {
        for (const int storeFirstLines : {0, 1}) {
            const std::string suffix = std::to_string(binning) + "x" + std::to_string(storeFirstLines);
            SCOPED_TRACE(suffix);
            scan.prepare(*settings);
            settings->StoreFirstLines = storeFirstLines;
            settings->BinnedCCDRows = kChipRows / binning;
            settings->BinnedDumpExtra = kExtra / binning;
            // The time the settings hold from an image before, which is not this one's.
            settings->TimeSource = "GPS, synchronised, bound 0.000001 s, set 1999-01-01T00:00:00.000";
            const std::string whole = TakeWhole(scan, "wholeDated" + suffix);
            ASSERT_TRUE(Exists(whole));
            wholeLines_ = scan.lines;
            const std::string image = TakeKilled(scan, "killedDated" + suffix, Moment::MidLines, End::Kill);
            ASSERT_NE(image, "");
            const std::string report = ReportUnfinishedImage();
            struct Dates {
                double start = 0, origin = 0, startImage = 0, shiftime = 0;
                std::string timeSource;
                // The record's bound as written, and as it stood when set
                // (the bound less its growth from the set to the last line).
                double bound = NAN, boundAtSet = NAN;
            };
            const auto datesOf = [&](const std::string& path) {
                const auto cards = Cards(path);
                const auto keys = Keys(Base(path) + ".ini");
                Dates d;
                EXPECT_TRUE(cards.count("DATE-OBS") && cards.count("SHIFTIME") && keys.count("StampOrigin") &&
                            keys.count("DateTimeStartImage") && keys.count("TimeSource"))
                    << path << report;
                if (!cards.count("DATE-OBS") || !cards.count("SHIFTIME") || !keys.count("StampOrigin")) return d;
                const std::string shift = cards.at("SHIFTIME");
                d.start = MomentSeconds(cards.at("DATE-OBS"), cards.count("TIME-OBS") ? cards.at("TIME-OBS") : "");
                d.origin = MomentSeconds(keys.at("StampOrigin"));
                d.startImage = keys.count("DateTimeStartImage") ? StartImageSeconds(keys.at("DateTimeStartImage")) : NAN;
                d.shiftime = std::strtod(shift.substr(shift.find_first_of("0123456789.")).c_str(), nullptr);
                // The source and its state; the bound and instant are the moment's.
                if (keys.count("TimeSource")) d.timeSource = keys.at("TimeSource").substr(0, keys.at("TimeSource").find(", bound"));
                if (keys.count("TimeSource") && keys.count("DateTimeEndImage")) {
                    const std::string& text = keys.at("TimeSource");
                    const auto at = text.find(", bound ");
                    const auto set = text.find(", set ");
                    if (at != std::string::npos && set != std::string::npos) {
                        d.bound = std::strtod(text.c_str() + at + 8, nullptr);
                        const double end = StartImageSeconds(keys.at("DateTimeEndImage"));
                        d.boundAtSet = d.bound - (end - MomentSeconds(text.substr(set + 6))) *
                                                     static_cast<double>(core::ClockSetting::kRateTolerance);
                    }
                }
                return d;
            };
            const Dates w = datesOf(whole), r = datesOf(image);
            ASSERT_TRUE(std::isfinite(w.start) && std::isfinite(w.origin) && std::isfinite(r.start) &&
                        std::isfinite(r.origin));
            const double extra = kExtra / binning;
            // Both dated by one rule to the microsecond: the extra lines
            // before the origin, cut to the hundredth.
            const auto cut = [](double moment) {
                const double ofDay = std::fmod(moment, 86400.0);
                return moment - ofDay + std::floor(ofDay * 100 + 1e-5) / 100;
            };
            EXPECT_NEAR(w.start, cut(w.origin - extra * w.shiftime), 2e-6);
            EXPECT_NEAR(r.start, cut(r.origin - extra * r.shiftime), 2e-6);
            EXPECT_NEAR(r.startImage - r.origin, w.startImage - w.origin, 0.011);
            EXPECT_EQ(r.timeSource, w.timeSource);
            // The bound grown to the image's last line, as a whole one's.
            EXPECT_NEAR(r.boundAtSet, w.boundAtSet, 2e-6) << r.bound << " " << w.bound;
            EXPECT_GT(r.bound, r.boundAtSet);
            EXPECT_NE(r.timeSource.find("system clock"), std::string::npos) << r.timeSource;
        }
    }
}

// A scan whose camera gave every line 0.2 s late (lines 0.1 s apart asked
// for), killed during its read-out: the start that recovers it gives the
// header and the settings file the line time the lines came at, and the
// exposure of it, as the end of the same scan gives them.
TEST_F(KilledImagesTest, AKilledScanOfLateLinesGivesTheLineTimeTheyCameAt)
{
    const KindCase& scan = kKinds[0];
    scan.prepare(*settings);
    driver::FaultRule late;
    late.kind = driver::FaultKind::LateLine;
    late.call = 1;
    late.count = 1000000;
    late.delaySeconds = 0.2;
    driver::CurrentSimDriver().AddFault(late);
    const auto whole = Cards(TakeWhole(scan, "wholeLate"));
    wholeLines_ = scan.lines;
    const std::string image = TakeKilled(scan, "killedLate", Moment::MidLines, End::Kill);
    ASSERT_NE(image, "");
    const std::string report = ReportUnfinishedImage();
    EXPECT_NE(report.find(image + ", "), std::string::npos) << report;
    const auto cards = Cards(image);
    for (const char* key : {"SHIFTIME", "EXPTIME"}) {
        ASSERT_TRUE(cards.count(key) && whole.count(key)) << key;
        EXPECT_TRUE(SameValue(cards.at(key), whole.at(key)))
            << key << " at its end:" << whole.at(key) << ", recovered:" << cards.at(key);
    }
    // Each line: 0.2 s late, then read in 7.9 ms.
    TFileInfo header;
    header.SetQuiet(1);
    ASSERT_EQ(header.ReadFileInfo(image), 0);
    EXPECT_NEAR(header.GetSecondsPerLine(), 0.2079, 0.002);
    const auto keys = Keys(Base(image) + ".ini");
    ASSERT_TRUE(keys.count("SecPerLine"));
    EXPECT_NEAR(std::strtod(keys.at("SecPerLine").c_str(), nullptr), header.GetSecondsPerLine(), 1e-9);
}

} // namespace
