// FITS image files of every kind of image, written as the acquisition
// writes them: the reserved header blocks, pixel rows in FITS form, then
// the header built from the image header. The files stay under
// test-output/fits_files/ with the program values of their pixels beside
// them (<name>.pixels, little-endian 16-bit); fits_check.py runs
// fitsverify and astropy on them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/sbig_fits_conversion.h"
#include "imagefiles/world_coordinates.h"
#include "platform/notifier.h"
#include "tests/test_support.h"

namespace {

constexpr int Width = 7;
constexpr int Height = 5;

struct Kind {
    const char* file;
    const char* kindImg;
    bool everyValue;
    bool rightAscensionUnknown = false;
};

const Kind Kinds[] = {
    {"drift_scan", "ZivorOrod", true},   {"partial_tdi", "Part_TDI", true},
    {"standard", "Standard", true},      {"sub_array", "SubArray", true},
    {"speckle", "Speckle", true},        {"fast_scan", "FastScan", true},
    {"sub_frame", "SubFrame", true},     {"drift_scan_defaults", "ZivorOrod", false},
    // The declination known, the right ascension not (a scan nobody
    // pointed): the file holds no world coordinates, only DECLINAT.
    {"standard_no_ra", "Standard", true, true},
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.file; }

class FitsFilesTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        folder = test_support::OutputFolder("fits_files");
        core::InterpreterActive = 0;
    }

    static void Fill(TFileInfo& h, const Kind& kind) {
        h.SetKindImg(kind.kindImg);
        h.SetWidth(Width);
        h.SetHeight(Height);
        h.SetDate("04/26/09");
        h.SetTimeObs("21:12:01.15");
        if (!kind.everyValue) return;
        h.SetCameraModel("ST-8");
        h.SetExposure(12000);
        h.SetNumberExposures(1);
        h.SetEachExposure(12000);
        h.SetFocalLength(40);
        h.SetAperture(100);
        h.SetResponseFactor(1.5);
        h.SetTemperature(-20.5);
        h.SetXPixelSize(0.009);
        h.SetYPixelSize(0.009);
        h.SetPedestal(100);
        h.SetEGain(2.3);
        h.SetTrackTime(5);
        h.SetFilter("R");
        h.SetObserver("O'Brien M\xfcller");  // a quote and a Latin-1 letter
        h.SetSecondsPerLine(0.17140030555676);
        h.SetDeclination(-5.25);
        h.SetRightAscension(83.8);
        h.SetObject("M 42 / Orion");
        h.SetTelescope("C14");
        h.SetCROTA1(90);
        h.SetCROTA2(90);
        h.SetComment6("sixth");
        h.SetUser1("Tarvelo_2.33");
        h.SetAnOtherNote("another note");
        h.SetCCDHeight(512);
        h.SetRampStart(512);
        h.SetRampEnd(512);
        h.SetMinutesAheadUT(-60);
        if (kind.rightAscensionUnknown) h.SetRightAscension(1000);
    }

    // Rows with the extreme values and a spread between them.
    static std::vector<std::uint16_t> Pixels() {
        std::vector<std::uint16_t> values(Width * Height);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<std::uint16_t>(i * 1871 + 13);
        values[0] = 0;
        values[1] = 65535;
        values[2] = 32768;
        values[3] = 32767;
        return values;
    }

    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    std::string folder;
};

TEST_P(FitsFilesTest, WrittenFileHoldsHeaderAndPixels) {
    const Kind& kind = GetParam();
    const std::string path = folder + kind.file + ".fit";
    TFileInfo info;
    TFitsFileInfo fits;
    TCxx cxx;
    Fill(info, kind);
    const std::vector<std::uint16_t> pixels = Pixels();

    // The acquisition: reserved header blocks, then every line in FITS form.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << std::string(static_cast<std::size_t>(fits.GetHeaderSize()), '\0');
        for (int row = 0; row < Height; ++row) {
            std::vector<std::uint16_t> line(pixels.begin() + row * Width,
                                            pixels.begin() + (row + 1) * Width);
            fits.DataToFits(line.data(), line.size() * 2);
            out.write(reinterpret_cast<const char*>(line.data()),
                      static_cast<std::streamsize>(line.size() * 2));
        }
    }
    {
        std::ofstream side(folder + kind.file + ".pixels", std::ios::binary | std::ios::trunc);
        for (std::uint16_t v : pixels) {
            const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
            side.write(bytes, 2);
        }
    }
    ASSERT_EQ(SbigToFits(info, fits, cxx), 0);
    ASSERT_EQ(fits.SaveFileInfo(path), 0);
    // 5760 header bytes, 70 pixel bytes, zeros up to the next block.
    EXPECT_EQ(std::filesystem::file_size(path), 3u * 2880);

    // A drift scan with every value known needs 73 cards: one explanatory
    // comment gives way to the pixel rows, and the user is told.
    const bool full = kind.everyValue && std::string(kind.kindImg) == "ZivorOrod";
    EXPECT_EQ(notifier.Texts().size(), full ? 1u : 0u);

    TFitsFileInfo back;
    ASSERT_EQ(back.LoadFileInfo(path), 0);
    EXPECT_EQ(back.GetHeaderSize(), 5760);
    EXPECT_EQ(back.KeyList.Values("NAXIS1"), std::to_string(Width));
    EXPECT_EQ(back.KeyList.Values("KINDIMG"), kind.kindImg);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint16_t> data(pixels.size());
    in.seekg(back.GetHeaderSize());
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
    back.DataFromFits(data.data(), data.size() * 2);
    EXPECT_EQ(data, pixels);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FitsFilesTest, ::testing::ValuesIn(Kinds),
                         [](const auto& info) { return std::string(info.param.file); });

} // namespace
