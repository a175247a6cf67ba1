// Writes build/test-output/spline/spline_values.json for the scipy check
// (spline_check.py): for each example profile, in the focus window's calling
// order on one spline (as the window keeps it), the samples, the four
// coefficient lists, the centroid, the second moment and the FWHM with its
// two crossings. The examples: the spike 0, 0, 10, 0, 0, the spline's test
// data, the two "Init" profiles, some "Test" profiles, and a profile read
// from the simulated camera as the fast-focus read-out cuts it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "liveview/spline.h"
#include "tests/driver/sim_test_support.h"
#include "tests/test_support.h"

namespace {

std::string Number(long double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.21Lg", v);
    return text;
}

class SplineValues : public driver_test::SimTest {
protected:
    // One example in the window's calling order; `data` already set.
    void Record(const std::string& name)
    {
        ASSERT_EQ(spline.ComputeCoefficients(), 0) << name;
        const long double centroid = spline.Centroid();
        const long double moment = spline.SecondMoment(centroid);
        const long double fwhm = spline.FwhmAroundDataPeak();
        auto list = [&](auto get, int last) {
            std::string text = "[";
            for (int i = 0; i <= last; ++i) text += (i ? ", " : "") + Number(get(i));
            return text + "]";
        };
        const int n = spline.N;
        std::string object = "{\"name\": \"" + name + "\", \"y\": " + list([&](int i) { return spline.A(i); }, n);
        object += ", \"A\": " + list([&](int i) { return spline.A(i); }, n - 1);
        object += ", \"B\": " + list([&](int i) { return spline.B(i); }, n - 1);
        object += ", \"C\": " + list([&](int i) { return spline.C(i); }, n);
        object += ", \"D\": " + list([&](int i) { return spline.D(i); }, n - 1);
        object += ", \"centroid\": " + Number(centroid) + ", \"moment\": " + Number(moment);
        object += ", \"left\": " + Number(spline.LeftCrossing) + ", \"right\": " + Number(spline.RightCrossing);
        object += ", \"fwhm\": " + Number(fwhm) + "}";
        objects.push_back(object);
    }
    void RecordInt(const std::string& name, const std::vector<int>& p)
    {
        ASSERT_EQ(spline.SetDataInt(int(p.size()), p.data()), 0);
        Record(name);
    }

    TSpline1 spline;
    std::vector<std::string> objects;
};

std::vector<int> Synthetic(double offset)
{
    std::vector<int> p(20);
    for (int i = 0; i < 20; ++i) p[i] = int(std::trunc(std::pow(std::sin(i / 6.0), 4) * 10000 + offset));
    return p;
}

TEST_F(SplineValues, WrittenForTheScipyCheck)
{
    RecordInt("spike", {0, 0, 10, 0, 0});
    ASSERT_EQ(spline.SetTestData(), 0);
    Record("test data");
    RecordInt("Init 7000", Synthetic(7000));
    RecordInt("Init 8000", Synthetic(8000));
    for (int b : {0, 60 * 200, 60 * 500, 60 * 749}) RecordInt("Test " + std::to_string(b), Synthetic(0.2 * b));

    // The simulated camera: a bright star the telescope follows, the chip
    // read line after line through a 40-pixel window around it.
    driver::CameraConfig camera = driver_test::QuietCamera();
    camera.sky.focalLengthMm = 3000;
    camera.mount.tracking = driver::TrackingMode::On;
    ConfigureOne(camera);
    ASSERT_EQ(Link(), 0);
    Camera().AddStarAtChip(0, 300, 40, 2.0);
    ASSERT_EQ(StartExposure(0, 1, sbig::kShutterOpen), 0);
    ASSERT_EQ(EndExposure(0), 0);
    ASSERT_EQ(Shutter(sbig::kShutterOpen), 0);
    std::vector<uint16_t> line(40);
    for (int i = 0; i < 70; ++i) {
        WaitSeconds(0.002);
        ASSERT_EQ(ReadLine(0, 0, 280, 40, line.data()), 0);
    }
    const int c = std::clamp(int(std::max_element(line.begin(), line.end()) - line.begin()), 10, 30);
    RecordInt("camera", std::vector<int>(line.begin() + c - 10, line.begin() + c + 10));
    EXPECT_GT(spline.MaxValue, 1000);

    std::ofstream out(test_support::OutputFolder("spline") + "spline_values.json");
    out << "[\n";
    for (size_t i = 0; i < objects.size(); ++i) out << objects[i] << (i + 1 < objects.size() ? ",\n" : "\n");
    out << "]\n";
    ASSERT_TRUE(out.good());
}

} // namespace
