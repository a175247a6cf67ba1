// The configuration file set/simcamera.ini: its keys, its defaults, and the
// example that ships with the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include <filesystem>

#include "driver/sbig_driver.h"
#include "driver/sim_config.h"
#include "driver/sim_driver.h"
#include "driver/star_field.h"
#include "platform/counter.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace {

// The path names a folder that does not exist, so nothing is read and the built-in values show.
// Real time is among them, so a test that wants fast mode has to ask for it in its own
// configuration.
TEST(SimConfigTest, MissingFileGivesOneDualCcdCameraOnUsbAndLpt1)
{
    const auto config = driver::LoadSimConfig("/nonexistent/set/simcamera.ini");
    ASSERT_EQ(config.cameras.size(), 1u);
    EXPECT_EQ(config.cameras[0].model, "ST-7");
    EXPECT_EQ(config.cameras[0].devices, (std::vector<std::string>{"USB", "LPT1"}));
    EXPECT_EQ(config.timeMode, driver::TimeMode::RealTime);
    EXPECT_TRUE(config.faults.empty());
}

TEST(SimConfigTest, ReadsCamerasOpticsAndFaults)
{
    // ParseSimConfig adds its complaints here, so the size check further down also proves that
    // every other key of the text was read without one.
    std::vector<std::string> errors;
    // The first section ends its lines with CR LF and the rest with LF alone, so both endings have
    // to read alike. The device names are in lower case with a blank after the comma, yet come out
    // as USB and LPT2.
    const auto config = driver::ParseSimConfig("[Simulation]\r\nSeed=42\r\nTimeMode=Fast\r\n"
                                               "[Camera1]\nModel=ST-8XE\nDevices=usb, lpt2\nFocalLength=2032.5\n"
                                               "Declination=-30\nRotation=12.5\nMirror=1\nPsf=Moffat\n"
                                               "IPAddress=192.168.0.1\nWheels=3,8\n"
                                               "[Camera2]\nModel=ST-9\nDevices=ETH\nSeeing=abc\n"
                                               "[Fault1]\nKind=LateLine\nCall=100\nDelay=0.25\n"
                                               "[Fault2]\nCommand=3\nCall=$10\nCount=2\nError=7\n",
                                               &errors);
    EXPECT_EQ(config.seed, 42u);
    EXPECT_EQ(config.timeMode, driver::TimeMode::Fast);
    ASSERT_EQ(config.cameras.size(), 2u);
    const auto& first = config.cameras[0];
    EXPECT_EQ(first.model, "ST-8XE");
    EXPECT_EQ(first.devices, (std::vector<std::string>{"USB", "LPT2"}));
    EXPECT_DOUBLE_EQ(first.sky.focalLengthMm, 2032.5);
    EXPECT_DOUBLE_EQ(first.sky.declinationDeg, -30.0);
    EXPECT_DOUBLE_EQ(first.sky.rotationDeg, 12.5);
    EXPECT_TRUE(first.sky.mirror);
    EXPECT_EQ(first.sky.psf, driver::PsfShape::Moffat);
    EXPECT_EQ(first.ipAddress, 0xC0A80001u);
    EXPECT_EQ(first.wheels, (std::vector<uint16_t>{3, 8}));
    // A value that does not read keeps its default and is reported.
    EXPECT_DOUBLE_EQ(config.cameras[1].sky.seeingFwhmArcsec, 2.5);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "[Camera2] Seeing=abc is not understood; the default 2.5 is used");
    ASSERT_EQ(config.faults.size(), 2u);
    EXPECT_EQ(config.faults[0].kind, driver::FaultKind::LateLine);
    EXPECT_EQ(config.faults[0].call, 100);
    EXPECT_DOUBLE_EQ(config.faults[0].delaySeconds, 0.25);
    // The second rule gives no Kind, so this checks the default kind of a fault.
    EXPECT_EQ(config.faults[1].kind, driver::FaultKind::Command);
    EXPECT_EQ(config.faults[1].command, 3);
    // A leading $ marks a hexadecimal number: $10 is 16. The plain 100 of the first rule stays
    // decimal.
    EXPECT_EQ(config.faults[1].call, 16);
    EXPECT_EQ(config.faults[1].count, 2);
    EXPECT_EQ(config.faults[1].error, 7);
}

// Every value outside its range, or one that does not read, is named and
// gives way to its default; nothing in the file can ask for more than the
// simulation can hold.
TEST(SimConfigTest, BadValuesAreNamedAndTakeTheirDefaults)
{
    const driver::CameraConfig defaults;
    // Each case is one line of a camera section, the field it sets and the exact complaint. The
    // getter returns double so that numbers, flags and enum choices, the last two mapped to 1 or
    // 0, fit one table.
    struct Case {
        const char* line;
        std::function<double(const driver::CameraConfig&)> value;
        double expected;
        const char* complaint;  // "" when the line is fine
    };
    // Two kinds of complaint are kept apart. A value that reads as a number but is out of range,
    // nan and inf included, is "outside"; one that does not read, such as 2,5 with its decimal
    // comma, is "not understood". Width falls back to 0 although its range starts at 16: a default
    // is not held to the range of written values. Height=0x40 shows that hexadecimal with 0x reads
    // too, as 64.
    const Case cases[] = {
        {"StarDensity=1e12", [](const auto& c) { return c.sky.starDensity; }, defaults.sky.starDensity,
         "[Camera1] StarDensity=1e12 is outside 0 .. 200000; the default 1000 is used"},
        {"StarDensity=nan", [](const auto& c) { return c.sky.starDensity; }, defaults.sky.starDensity,
         "[Camera1] StarDensity=nan is outside 0 .. 200000; the default 1000 is used"},
        {"StarDensity=5000", [](const auto& c) { return c.sky.starDensity; }, 5000.0, ""},
        {"FocalLength=0", [](const auto& c) { return c.sky.focalLengthMm; }, 750.0,
         "[Camera1] FocalLength=0 is outside 10 .. 100000; the default 750 is used"},
        {"PixelRate=-5", [](const auto& c) { return c.timing.pixelRate; }, 100000.0,
         "[Camera1] PixelRate=-5 is outside 1 .. 1000000000; the default 100000 is used"},
        {"CoolerTimeConstant=inf", [](const auto& c) { return c.cooler.timeConstantS; }, 120.0,
         "[Camera1] CoolerTimeConstant=inf is outside 0.1 .. 86400; the default 120 is used"},
        {"Declination=91", [](const auto& c) { return c.sky.declinationDeg; }, 0.0,
         "[Camera1] Declination=91 is outside -90 .. 90; the default 0 is used"},
        {"Seeing=2,5", [](const auto& c) { return c.sky.seeingFwhmArcsec; }, 2.5,
         "[Camera1] Seeing=2,5 is not understood; the default 2.5 is used"},
        {"HotPixels=-1", [](const auto& c) { return double(c.noise.hotPixels); }, 20.0,
         "[Camera1] HotPixels=-1 is outside 0 .. 10000; the default 20 is used"},
        {"Width=99999", [](const auto& c) { return double(c.imagingWidth); }, 0.0,
         "[Camera1] Width=99999 is outside 16 .. 4100; the default 0 is used"},
        {"Height=0x40", [](const auto& c) { return double(c.imagingHeight); }, 64.0, ""},
        {"Mirror=2", [](const auto& c) { return c.sky.mirror ? 1.0 : 0.0; }, 0.0,
         "[Camera1] Mirror=2 is outside 0 .. 1; the default 0 is used"},
        {"Psf=Lorentz", [](const auto& c) { return c.sky.psf == driver::PsfShape::Gaussian ? 1.0 : 0.0; }, 1.0,
         "[Camera1] Psf=Lorentz is not understood; the default Gaussian is used"},
        {"Colour=red", [](const auto&) { return 0.0; }, 0.0,
         "[Camera1] Colour=red is not a key of this section and is ignored"},
    };
    // Every line is parsed alone with a fresh error list, so a complaint can only come from the
    // line that SCOPED_TRACE names.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> errors;
        const auto config = driver::ParseSimConfig(std::string("[Camera1]\n") + c.line + "\n", &errors);
        ASSERT_EQ(config.cameras.size(), 1u);
        // Exact comparison is right here, as the values are stored and not calculated. A NaN let
        // through would fail as well, since it equals nothing.
        EXPECT_EQ(c.value(config.cameras[0]), c.expected);
        if (*c.complaint == 0)
            EXPECT_TRUE(errors.empty()) << errors.front();
        else
            EXPECT_EQ(errors, std::vector<std::string>{c.complaint});
    }
}

TEST(SimConfigTest, AnUnknownModelIsRefusedWithTheListOfModels)
{
    std::vector<std::string> errors;
    const auto config =
        driver::ParseSimConfig("[Camera1]\nModel=ST-999\nDevices=USB,PCI\n[Fault1]\nError=70000\n", &errors);
    // An unknown model does not cost the camera: it stays in the list as an ST-7, and of its
    // devices only the unknown PCI is dropped.
    EXPECT_EQ(config.cameras[0].model, "ST-7");
    EXPECT_EQ(config.cameras[0].devices, std::vector<std::string>{"USB"});
    // 70000 does not fit 16 bits. Cut to size it would become 70000 - 65536 = 4464, a fault code
    // nobody wrote, so the default 0 must stand instead.
    EXPECT_EQ(config.faults[0].error, 0);
    // The complaints come in the order of the lines in the text, and the whole list is compared,
    // so an extra one or a changed order fails too.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "[Camera1] Model=ST-999 is not a simulated camera model (models: ST-7, ST-8, ST-8XE, "
                          "ST-9, ST-10XME, ST-5, ST-237, ST-1001, ST-L-1301, ST-L-6303); ST-7 is used",
                          "[Camera1] Devices=USB,PCI names the device PCI, which is none of LPT1, LPT2, LPT3, USB, ETH",
                          "[Fault1] Error=70000 is outside 0 .. 65535; the default 0 is used"}));
}

// A damaged file (binary garbage, cut lines) is named line by line, with
// what it holds shown short and without control characters.
TEST(SimConfigTest, GarbageIsNamedShortAndPrintable)
{
    std::vector<std::string> errors;
    const std::string garbage = std::string("\x01\x02junk\n[Camera1]\nSeeing=") + std::string(200, 'x') +
                                "\nno equals sign\n[Nonsense]\n";
    const auto config = driver::ParseSimConfig(garbage, &errors);
    ASSERT_EQ(config.cameras.size(), 1u);
    // Lines that belong to no key are named by number and their content is not repeated, which
    // keeps the control characters out. The value of 200 characters is cut to 60 and marked with
    // dots.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "line 1 stands before the first section and is ignored",
                          "line 4 is no key=value line and is ignored",
                          "[Camera1] Seeing=" + std::string(60, 'x') + "... is not understood; the default 2.5 is used",
                          "[Nonsense] is not a section of the simulation and is ignored"}));
}

// A star density beyond what the file allows, given in code, still draws a
// bounded number of stars.
TEST(SimConfigTest, TheStarFieldStaysBoundedWhateverTheDensity)
{
    // Building the configuration in code goes round the parser and its limit of 200000, so the
    // field has to keep its own bound.
    driver::SkyConfig sky;
    sky.starDensity = 1e12;
    driver::StarField field(sky, 1);
    std::vector<driver::Star> stars;
    field.StarsIn(0, 3600, 0, 3600, stars);
    EXPECT_GT(stars.size(), 0u);
    EXPECT_LE(stars.size(), 200000u);
    stars.clear();
    // A window of absurd width, or one with an edge that is not a number, must give no stars at
    // all, rather than a draw up to the bound.
    field.StarsIn(-1e300, 1e300, 0, 10, stars);
    field.StarsIn(std::nan(""), 10, 0, 10, stars);
    EXPECT_TRUE(stars.empty());
}

TEST(SimConfigTest, TheExampleReadsWithoutComplaint)
{
    // The source folder is joined to the path at compile time, so the test does not depend on the
    // directory it is started from.
    std::ifstream file(TARVELO_SOURCE_DIR "/examples/simcamera.ini");
    // A file that did not open would leave the text empty, and an empty text has nothing to
    // complain about; stopping here keeps that from looking like a clean example.
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> errors;
    const auto config = driver::ParseSimConfig(text.str(), &errors);
    // The message is built only when the check fails, and then the list holds at least one entry,
    // so front() is never called on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_GE(config.cameras.size(), 2u);
}

TEST(SimConfigTest, TheDriverReadsTheFileOfTheProgramFolderOnFirstUse)
{
    const std::string folder = test_support::OutputFolder(test_support::CurrentTestName());
    std::filesystem::create_directories(folder + "set");
    // Model, device and time mode all differ from the defaults ST-7, USB with LPT1 and real time,
    // so the checks below can pass only if this file was read. The bad StarDensity must not keep
    // the camera from linking.
    test_support::WriteBytes(folder + "set/simcamera.ini",
                             "[Simulation]\r\nTimeMode=Fast\r\n[Camera1]\r\nModel=ST-9\r\nDevices=LPT2\r\n"
                             "StarDensity=1e12\r\n");
    // The log is compared as a whole below, so one left by an earlier run has to go first.
    std::filesystem::remove(folder + "set/ProgramMessage.ini");
    platform::VirtualCounter counter;
    platform::ScopedCounter scoped(counter);
    // The order matters: the folder is set and any earlier simulation dropped before the first
    // command, because that command makes the driver look for its file.
    platform::SetProgramFolder(folder);
    driver::ResetSimulation();
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr), 0);
    // The file gives the camera LPT2 alone, so the device opened has to be that one.
    sbig::OpenDeviceParams device{sbig::kDeviceLpt2, 0x378, 0};
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &device, nullptr), 0);
    sbig::EstablishLinkParams link{0};
    sbig::EstablishLinkResults linked{};
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);
    EXPECT_EQ(linked.cameraType, sbig::kCameraSt9);
    EXPECT_EQ(driver::CurrentSimDriver().Config().timeMode, driver::TimeMode::Fast);
    // The bad value is in the message log, with the file it came from.
    EXPECT_EQ(test_support::ReadBytes(folder + "set/ProgramMessage.ini"),
              " Simulated camera: " + folder +
                  "set/simcamera.ini [Camera1] StarDensity=1e12 is outside 0 .. 200000; the default 1000 is used\n");
    // The simulation is global; without this the next test would find the ST-9 of this folder.
    driver::ResetSimulation();
}

// A file that is no configuration at all (here 2 MB of lines without '=')
// is read only in part, and the message log names the first complaints and
// counts the rest rather than taking a line for each.
TEST(SimConfigTest, AGarbageFileIsReadInPartAndLoggedInShort)
{
    const std::string folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
    std::filesystem::create_directories(folder + "set");
    std::string garbage;
    // Each line is 13 bytes, so this makes some 160,000 lines, about half of them within the first
    // 1 MB.
    while (garbage.size() < (2u << 20))
        garbage += "garbage line\n";
    test_support::WriteBytes(folder + "set/simcamera.ini", garbage);

    std::vector<std::string> errors;
    const auto config = driver::LoadSimConfig(folder + "set/simcamera.ini", &errors);
    // With no section in the file there is still a camera to work with, the default one.
    ASSERT_EQ(config.cameras.size(), 1u);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), "is longer than 1 MB; only its first 1 MB is read");

    // From here the same file is read again through the driver, since only that way leads to the
    // message log.
    platform::VirtualCounter counter;
    platform::ScopedCounter scoped(counter);
    platform::SetProgramFolder(folder);
    driver::ResetSimulation();
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr), 0);
    driver::ResetSimulation();
    const std::string log = test_support::ReadBytes(folder + "set/ProgramMessage.ini");
    // Twenty lines name complaints and the last one counts the others, however many lines the file
    // holds.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 21);
    EXPECT_NE(log.find("set/simcamera.ini line 1 stands before the first section and is ignored\n"),
              std::string::npos);
    EXPECT_NE(log.find(" more complaints\n"), std::string::npos);
}

} // namespace

// A file of more cameras, fault rules or damaged lines than the simulation
// holds: the first ones are read, the rest are counted in one message each,
// so a file of thousands of cameras neither builds them nor floods the log.
TEST(SimConfigTest, CamerasFaultsAndComplaintsAreBoundedWhereTheyAreRead)
{
    // One table serves both kinds of section, as they follow the same rule; only the limit, the
    // list to count and the middle of the message differ.
    const struct Case {
        const char* section;
        size_t limit;
        std::function<size_t(const driver::SimConfig&)> count;
        const char* complaint;
    } cases[] = {
        {"Camera", driver::kMaxSimCameras, [](const auto& c) { return c.cameras.size(); },
         " cameras; the simulation holds at most "},
        {"Fault", driver::kMaxSimFaults, [](const auto& c) { return c.faults.size(); },
         " fault rules; the simulation holds at most "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // Well past the limit in any case: a limit of 8, for example, would give 35 sections, of
        // which 8 are read.
        const size_t written = c.limit * 4 + 3;
        std::string text;
        // The unknown key makes every section that is read leave exactly one complaint, so the
        // number of complaints tells how many were read.
        for (size_t i = 0; i < written; ++i)
            text += "[" + std::string(c.section) + std::to_string(i) + "]\nColour=red\n";
        std::vector<std::string> errors;
        const auto config = driver::ParseSimConfig(text, &errors);
        EXPECT_EQ(c.count(config), c.limit);
        ASSERT_FALSE(errors.empty());
        // The message about the surplus comes last and states the number written, so the sections
        // beyond the limit are counted though not read.
        EXPECT_EQ(errors.back(), "holds " + std::to_string(written) + c.complaint + std::to_string(c.limit) +
                                     ", the first " + std::to_string(c.limit) + " are used and the rest ignored");
        // One unknown key a section read: the first ones named, the rest counted.
        const size_t named = std::min(c.limit, driver::kMaxSimComplaints);
        // Worked through with a limit of 64 and room for 20 complaints: 20 named, one line for the
        // other 44 and one for the surplus make 22. With a limit of 8 all 8 are named, and the
        // surplus line makes 9.
        EXPECT_EQ(errors.size(), named + (c.limit > named ? 2 : 1));
        if (c.limit > named)
            EXPECT_EQ(errors[named], "and " + std::to_string(c.limit - named) + " more lines like these are ignored");
    }
}

// Cameras of the largest chips: their chips' pixels together stay within
// the simulation's bound; the cameras beyond get their model's chip, named.
TEST(SimConfigTest, TheChipsOfAllCamerasStayWithinTheirBound)
{
    // Every camera asks for the largest chip the file allows, 4100 x 4100 or 16,810,000 pixels, so
    // together they pass the bound.
    std::string text;
    for (size_t i = 0; i < driver::kMaxSimCameras; ++i)
        text += "[Camera" + std::to_string(i) + "]\nWidth=" + std::to_string(sbig::kMaxLinePixels) +
                "\nHeight=" + std::to_string(sbig::kMaxLinePixels) + "\n";
    std::vector<std::string> errors;
    const auto config = driver::ParseSimConfig(text, &errors);
    ASSERT_EQ(config.cameras.size(), driver::kMaxSimCameras);
    const size_t large = size_t(sbig::kMaxLinePixels) * sbig::kMaxLinePixels;
    size_t kept = 0;
    for (const auto& camera : config.cameras) {
        // Width and height are refused together: a camera keeps both or has 0 for both, never one
        // side of its own with the other from the model.
        EXPECT_EQ(camera.imagingWidth, camera.imagingHeight);
        // A width of 0 stands for the model's chip, so this counts the cameras that kept the size
        // they asked for.
        kept += camera.imagingWidth > 0 ? 1 : 0;
    }
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept * large, driver::kMaxSimChipPixels);
    // Each refused camera is named once, though it loses two values.
    EXPECT_EQ(errors.size(), driver::kMaxSimCameras - kept);
    // Chips are granted in the order of the file. The names count from 0, so if 3 cameras kept
    // theirs, these are Camera0 to Camera2 and the first complaint names Camera3. The constants
    // must leave at least one camera refused for there to be a first complaint.
    EXPECT_EQ(errors.front(), "[Camera" + std::to_string(kept) +
                                  "] Width=4100 Height=4100 would take the simulated chips beyond " +
                                  std::to_string(driver::kMaxSimChipPixels) +
                                  " pixels together; the model's chip is used");
}
