// The focus window's spline and root finders against known functions: the
// natural spline's free ends and its knots, the bisection's root and its
// refusals, the centroid of a symmetric profile, the FWHM of a Gaussian,
// the crossings kept when a side never crosses half maximum, and the
// diagnostics' targets.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "liveview/spline.h"
#include "platform/notifier.h"

namespace {

struct Lines final : TTraceList {
    void Add(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

struct FixedHeight final : TSizeControl {
    int Height() const override { return 200; }
};

struct Pixels final : TCanvas {
    void FillRect(const TRect&, TColor) override {}
    void FrameRect(const TRect& rect, TColor pen) override { frames.push_back({rect, pen}); }
    void SetPixel(int x, int y, TColor color) override { pixels.push_back({Rect(x, y, x, y), color}); }
    std::vector<std::pair<TRect, TColor>> frames, pixels;
};

std::vector<int> Gaussian(double centre, double sigma, double amplitude, double background)
{
    std::vector<int> p(20);
    for (int i = 0; i < 20; ++i)
        p[i] = int(std::trunc(background + amplitude * std::exp(-(i - centre) * (i - centre) / (2 * sigma * sigma))));
    return p;
}

// The focus window's calling order for one profile.
void Analyse(TSpline1& s, const std::vector<int>& p)
{
    ASSERT_EQ(s.SetDataInt(int(p.size()), p.data()), 0);
    ASSERT_EQ(s.ComputeCoefficients(), 0);
    s.SecondMoment(s.Centroid());
    s.FwhmAroundDataPeak();
}

TEST(Spline, SpikeHasFreeEndsPassesItsKnotsAndRefusesToExtrapolate)
{
    TSpline1 s;
    const int y[5] = {0, 0, 10, 0, 0};
    ASSERT_EQ(s.SetDataInt(5, y), 0);
    ASSERT_EQ(s.ComputeCoefficients(), 0);
    EXPECT_EQ(s.C(0), 0.0L);
    EXPECT_EQ(s.C(4), 0.0L);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(double(s.Evaluate(i)), y[i], 1e-15) << i;
    // The spline is smooth at the knots: value and slope agree from both sides.
    for (int i = 1; i < 4; ++i) {
        const long double h = 1;
        EXPECT_NEAR(double(s.A(i - 1) + s.B(i - 1) * h + s.C(i - 1) * h * h + s.D(i - 1) * h * h * h), y[i], 1e-15);
        EXPECT_NEAR(double(s.B(i - 1) + 2 * s.C(i - 1) * h + 3 * s.D(i - 1) * h * h), double(s.B(i)), 1e-14);
    }
    EXPECT_EQ(s.ErrorCode, 0);
    EXPECT_NEAR(double(s.Evaluate(4.0L)), 0, 1e-15);
    EXPECT_EQ(s.ErrorCode, 0);
    EXPECT_EQ(s.Evaluate(4.01L), -12345.12345L);
    EXPECT_EQ(s.ErrorCode, 71);
}

TEST(Spline, BisectionFindsTheBuiltInRootAndKeepsItsResultsWhenTheEndsDoNotBracket)
{
    TIntervall1 finder;
    finder.Solve();
    EXPECT_NEAR(double(finder.Root), 1.15, 1e-9);
    EXPECT_LT(finder.FinalWidth, 1e-9L);
    EXPECT_EQ(finder.Status, 0);

    const long double root = finder.Root, width = finder.FinalWidth;
    finder.SetInterval(2, 3, 1e-9L);
    finder.Solve();
    EXPECT_EQ(finder.Status, 3);
    EXPECT_EQ(finder.Root, root);
    EXPECT_EQ(finder.FinalWidth, width);

    // Negative at both ends, a callback's own root, the iteration limit.
    finder.SetInterval(-3, -2, 1e-9L);
    finder.Solve();
    EXPECT_EQ(finder.Status, 2);
    finder.FunctionCallback = [](long double x) { return x * x - 2; };
    finder.SetIntervalFine(0, 2);
    finder.Solve();
    EXPECT_NEAR(double(finder.Root), std::sqrt(2.0), 1e-10);
    finder.Status = 0;
    finder.MaxIterations = 5;
    finder.SetInterval(0, 2, 1e-9L);
    finder.Solve();
    EXPECT_EQ(finder.Status, 1);
    EXPECT_NEAR(double(finder.FinalWidth), 2.0 / 32, 1e-15);
}

TEST(Spline, TraceListGetsOneLinePerStepAndTheSplineSolverRefusesThePlainSolve)
{
    Lines trace;
    TIntervall1 finder;
    finder.Trace = &trace;
    finder.SetInterval(1, 2, 0.1L);
    finder.Solve();
    ASSERT_EQ(trace.lines.size(), 4u);
    EXPECT_EQ(trace.lines[0], "1   1.0000000000   2.0000000000   1.5000000000  0.7000000000");

    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    TIntervall2 spline;
    spline.Solve();
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], " This function should not be called, file: SplineU1, class: TIntervall2 ");
}

TEST(Spline, SymmetricProfileHasItsCentroidAtTheCentreAndAGaussianItsFwhm)
{
    TSpline1 s;
    std::vector<int> p(20, 0);
    for (int i = 1; i < 10; ++i) p[i] = p[19 - i] = 100 * i * i;
    Analyse(s, p);
    EXPECT_NEAR(double(s.Centroid()), 9.5, 1e-12);

    // A Gaussian of sigma 2 on the background of 80, peak on a pixel: the
    // half-maximum width above the background is 2.3548 sigma.
    Analyse(s, Gaussian(9, 2.0, 20000, 80));
    EXPECT_NEAR(double(s.Width), 2.3548 * 2.0, 0.05);
    EXPECT_NEAR(double(s.LeftCrossing + s.RightCrossing) / 2, 9.0, 1e-3);
    // The second moment of a Gaussian about its centre is sigma squared
    // (the background adds its own share, kept small here).
    Analyse(s, Gaussian(9.5, 1.5, 50000, 0));
    EXPECT_NEAR(double(s.SecondMoment(s.Centroid())), 1.5 * 1.5, 0.05);
    EXPECT_NEAR(double(s.Centroid()), 9.5, 1e-9);
}

TEST(Spline, SideWithoutACrossingKeepsItsPreviousCrossing)
{
    TSpline1 s;
    Analyse(s, Gaussian(9, 2.0, 20000, 80));
    const long double left = s.LeftCrossing, right = s.RightCrossing;
    ASSERT_LT(left, right);

    // Maximum at index 0: the left search has no length and stops with 3.
    std::vector<int> falling(20);
    for (int i = 0; i < 20; ++i) falling[i] = 10000 - 500 * i;
    Analyse(s, falling);
    EXPECT_EQ(s.LeftCrossing, left);
    EXPECT_NEAR(double(s.RightCrossing), (10000 - (10000 + 80) / 2.0) / 500, 1e-3);
    EXPECT_EQ(s.RootFinder.Status, 3);

    // A maximum below the background: half maximum lies above every sample,
    // both searches stop with 2 and the width comes from the last crossings.
    Analyse(s, Gaussian(9, 2.0, 20000, 80));
    Analyse(s, std::vector<int>(20, 50));
    EXPECT_EQ(s.RootFinder.Status, 2);
    EXPECT_EQ(s.LeftCrossing, left);
    EXPECT_EQ(s.RightCrossing, right);
    EXPECT_EQ(s.Width, right - left);
}

TEST(Spline, CapacityKeepsWhatFitsAndDataBeyondItIsRefused)
{
    TSpline1 s;
    EXPECT_EQ(s.GetCapacity(), 100);
    const auto p = Gaussian(9, 2.0, 20000, 80);
    Analyse(s, p);
    ASSERT_EQ(s.SetCapacity(1), 0);
    EXPECT_EQ(s.N, 0);
    EXPECT_EQ(s.NMinus1, -1);
    EXPECT_EQ(s.A(0), p[0]);
    EXPECT_EQ(s.SetDataInt(20, p.data()), -1);
    EXPECT_EQ(s.ErrorCode, 81);
    EXPECT_EQ(s.SetTestData(), -1);
    EXPECT_EQ(s.ErrorCode, 31);
    EXPECT_EQ(s.N, 0);
    EXPECT_EQ(s.SetCapacity(0), -1);
    EXPECT_EQ(s.ErrorCode, 12);

    ASSERT_EQ(s.SetCapacity(30), 0);
    EXPECT_EQ(s.SetDataInt(20, p.data()), 0);
    EXPECT_EQ(s.ComputeCoefficients(), 0);
    EXPECT_EQ(s.A(19), p[19]);
}

TEST(Spline, TestDataFollowsTheTestFunctionAndTheDiagnosticsNeedTheirTargets)
{
    TSpline1 s;
    ASSERT_EQ(s.SetTestData(), 0);
    ASSERT_EQ(s.ComputeCoefficients(), 0);
    EXPECT_EQ(s.N, 10);
    EXPECT_EQ(s.TestFunction(12), 0.0L);  // sin(24/7) < 0
    EXPECT_NEAR(double(s.Evaluate(3.5L)), double(s.TestFunction(3.5L)), 1.0);
    EXPECT_NEAR(double(s.Centroid()), double(s.TestFunctionCentroid()), 0.02);
    ASSERT_EQ(s.FindMinMax(), 0);
    EXPECT_NEAR(double(s.SplineMaxX), 5.5, 0.15);  // sin peaks at 7 pi / 4
    s.FwhmAroundSplinePeak();
    EXPECT_NEAR(double(s.LeftCrossing + s.RightCrossing) / 2, 5.5, 0.2);

    EXPECT_EQ(s.PrintCoefficients(), -1);
    EXPECT_EQ(s.ErrorCode, 43);
    Lines list;
    s.Trace = &list;
    ASSERT_EQ(s.PrintCoefficients(), 0);
    ASSERT_EQ(list.lines.size(), 3u + 11 + 5 + 10);
    EXPECT_EQ(list.lines[0], "NATURAL CUBIC SPLINE INTERPOLATION");
    EXPECT_EQ(list.lines[3], "0.00000000");
    EXPECT_EQ(list.lines[18], "    A(I)            B(I)             C(I)          D(I) ");
    EXPECT_EQ(list.lines[19].substr(0, 12), "0.00000000  ");

    EXPECT_EQ(s.PlotTest(), -1);
    EXPECT_EQ(s.ErrorCode, 54);
    FixedHeight height;
    s.SizeControl = &height;
    EXPECT_EQ(s.PlotTest(), -1);
    EXPECT_EQ(s.ErrorCode, 55);
    Pixels canvas;
    s.Canvas = &canvas;
    ASSERT_EQ(s.PlotTest(), 0);
    ASSERT_EQ(canvas.frames.size(), 11u);
    EXPECT_EQ(canvas.frames[0].first, Rect(0, 165, 5, 170));
    EXPECT_EQ(canvas.frames[0].second, kClRed);
    const int top1 = int(std::trunc(165.0L - s.A(1)));
    EXPECT_EQ(canvas.frames[1].first, Rect(50, top1, 55, top1 + 5));
    int green = 0, blue = 0;
    for (const auto& [at, color] : canvas.pixels) (color == kClGreen ? green : blue) += 1;
    EXPECT_GE(green, 100);
    EXPECT_GE(blue, 90);
}

} // namespace
