#include "liveview/lsq_fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The five test pulses (seconds) of the mount calibration.
constexpr double kPulses[5][2] = {{1.0, 0.1}, {1.0, 1.0}, {0.1, 1.0}, {0.5, 1.0}, {1.0, 0.5}};

struct Response {
    double a, b, c, d, e, f;  // x = a*tx + b*ty + c, y = d*tx + e*ty + f
};

void Fill(TLsqFit& fit, const Response& r)
{
    int row = 0;
    for (const auto& p : kPulses) {
        double tx = p[0], ty = p[1];
        fit.AddObservation(tx, ty, r.a * tx + r.b * ty + r.c, r.d * tx + r.e * ty + r.f, ++row);
    }
}

} // namespace

TEST(LsqFitTest, ExactDataGiveThePlateConstants)
{
    const Response cases[] = {
        {3, 2, 0, -1, 0.5, 0},
        {30, 0, 0, 0, 20, 0},
        // Drift-scan orientation: the axes are swapped and one is mirrored.
        {0, 45, 0, -45, 0, 0},
    };
    for (const Response& r : cases) {
        TLsqFit fit;
        fit.SetMaxRows(300);
        fit.SetDegree(1);
        Fill(fit, r);
        EXPECT_EQ(fit.SolvePlateConstants(5), 0);
        EXPECT_NEAR(static_cast<double>(fit.GetA()), r.a, 1e-9) << r.a;
        EXPECT_NEAR(static_cast<double>(fit.GetB()), r.b, 1e-9) << r.a;
        EXPECT_NEAR(static_cast<double>(fit.GetD()), r.d, 1e-9) << r.a;
        EXPECT_NEAR(static_cast<double>(fit.GetE()), r.e, 1e-9) << r.a;
        EXPECT_EQ(fit.GetC(), 0.0L);
        EXPECT_EQ(fit.GetF(), 0.0L);
        // The rows are left as they were built, so a second solve agrees.
        fit.SolvePlateConstants(5);
        EXPECT_NEAR(static_cast<double>(fit.GetA()), r.a, 1e-9);
        EXPECT_NEAR(static_cast<double>(fit.GetE()), r.e, 1e-9);
    }
}

TEST(LsqFitTest, AConstantOffsetIsAbsorbedInTheLeastSquaresSense)
{
    TLsqFit fit;
    Fill(fit, {3, 2, 5, -1, 0.5, 0});
    fit.SolvePlateConstants(5);
    EXPECT_EQ(fit.GetC(), 0.0L);
    // Normal equations of r1 - 5 offset fitted without a constant: compare
    // against a direct solution.
    long double sxx = 0, sxy = 0, syy = 0, sxr = 0, syr = 0;
    for (const auto& p : kPulses) {
        long double x = p[0], y = p[1], r = 3 * x + 2 * y + 5;
        sxx += x * x; sxy += x * y; syy += y * y; sxr += x * r; syr += y * r;
    }
    long double det = sxx * syy - sxy * sxy;
    long double a = (sxr * syy - syr * sxy) / det;
    long double b = (syr * sxx - sxr * sxy) / det;
    EXPECT_NEAR(static_cast<double>(fit.GetA()), static_cast<double>(a), 1e-9);
    EXPECT_NEAR(static_cast<double>(fit.GetB()), static_cast<double>(b), 1e-9);
    EXPECT_GT(fit.GetA(), 3.0L);
}

TEST(LsqFitTest, RowsWithAZeroCoordinateHoldTheTinyStandIn)
{
    TLsqFit fit;
    // The stand-in replaces the term whose zero factor has exponent 0.
    fit.AddObservation(2, 0, 7, 8, 1);
    EXPECT_EQ(fit.GetElement(1, 1), 1e-8L);
    EXPECT_EQ(fit.GetElement(1, 2), 0.0L);
    fit.AddObservation(0, 3, 7, 8, 2);
    EXPECT_EQ(fit.GetElement(2, 1), 0.0L);
    EXPECT_EQ(fit.GetElement(2, 2), 1e-8L);
    // Then the constant and both right-hand sides.
    EXPECT_EQ(fit.GetElement(2, 3), 1.0L);
    EXPECT_EQ(fit.GetElement(2, 4), 7.0L);
    EXPECT_EQ(fit.GetElement(2, 5), 8.0L);
}

TEST(LsqFitTest, SizesDegreesAndBounds)
{
    EXPECT_EQ(TLsqFit::ColumnsForDegree(1), 5);
    EXPECT_EQ(TLsqFit::ColumnsForDegree(2), 8);

    TLsqFit fit;
    EXPECT_EQ(fit.GetMaxRows(), 10000);
    EXPECT_EQ(fit.SetMaxRows(6000), 6000);
    EXPECT_EQ(fit.GetMaxRows(), 10000);
    EXPECT_EQ(fit.SetMaxRows(300), 300);
    EXPECT_EQ(fit.GetMaxRows(), 300);

    EXPECT_EQ(fit.SetElement(1, 300, 1), 0);
    EXPECT_EQ(fit.SetElement(1, 299, 6), 0);
    EXPECT_EQ(fit.SetElement(1, 299, 5), 1);
    EXPECT_EQ(fit.GetSolution(6), 1e100L);

    // Only degree 1 solves; degree 2 widens the rows and leaves the constants.
    Fill(fit, {3, 2, 0, -1, 0.5, 0});
    fit.SolvePlateConstants(5);
    EXPECT_EQ(fit.SetDegree(2), 2);
    EXPECT_EQ(fit.GetMaxCols(), 9);
    EXPECT_EQ(fit.SolvePlateConstants(5), 0);
    EXPECT_NEAR(static_cast<double>(fit.GetA()), 3.0, 1e-9);
}

TEST(LsqFitTest, ASingularSystemGivesNonFiniteConstants)
{
    // One row for two unknowns: the second pivot is 0 and the division
    // follows floating-point rules; the caller must look before it steers.
    TLsqFit fit;
    fit.AddObservation(1.0L, 0.5L, 4.0L, 2.0L, 1);
    fit.SolvePlateConstants(1);
    EXPECT_FALSE(std::isfinite(fit.GetA()) && std::isfinite(fit.GetB()));
}
