/*
 * Fits a natural cubic spline through samples and measures the fitted curve: extremes, centroid,
 * second moment and full width at half maximum. Samples enter through SetData, SetDataInt or
 * SetTestData, and ComputeCoefficients then turns them into one cubic per interval. It has to run
 * again after new samples, because the measuring methods read the stored coefficients without
 * checking their age. The two width methods hand the spline to RootFinder, which bisects for the
 * half-maximum crossing on either side of the peak. Refused calls leave a number in ErrorCode,
 * which later successes do not clear.
 */
#include "liveview/spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "core/messages.h"
#include "core/number_format.h"

namespace {

using Real = long double;

constexpr Real kInfinity = std::numeric_limits<Real>::infinity();
constexpr Real kEvaluateOutside = -12345.12345L;

std::string Fixed10(Real v) { return core::FormatFixed(v, 10, 10); }
std::string Fixed14(Real v) { return core::FormatFixed(v, 14, 8); }

// The parentheses zero the elements, and nothrow turns a failed allocation into a null pointer, so
// callers test the pointer instead of catching an exception.
std::unique_ptr<Real[]> NewArray(int n) { return std::unique_ptr<Real[]>(new (std::nothrow) Real[std::size_t(n)]()); }

} // namespace

// ---- TIntervall1 ----------------------------------------------------------------

void TIntervall1::SetInterval(Real a, Real b, Real tolerance)
{
    Lower = a;
    Upper = b;
    Tolerance = tolerance;
}

void TIntervall1::SetIntervalFine(Real a, Real b)
{
    Lower = a;
    Upper = b;
    Tolerance = 1.0E-10L;
}

TIntervall1::Real TIntervall1::Function(Real x)
{
    if (FunctionCallback != nullptr) return FunctionCallback(x);
    return 2 * x - 2.3L;
}

template <typename F>
bool TIntervall1::Bisect(F&& f)
{
    // The sign tests are strict, so a value of exactly 0 at one end still counts as a bracket.
    const Real fa = f(Lower);
    const Real fb = f(Upper);
    if (fa < 0 && fb < 0) {
        Status = 2;
        return false;
    }
    if (fa > 0 && fb > 0) {
        Status = 3;
        return false;
    }
    Real i = 1;
    for (; i <= MaxIterations; i += 1) {
        const Real mid = Lower + (Upper - Lower) * 0.5L;
        const Real fm = f(mid);
        if (Trace != nullptr)
            Trace->Add(core::FormatInt(static_cast<std::int64_t>(i)) + "   " + Fixed10(Lower) + "   " +
                       Fixed10(Upper) + "   " + Fixed10(mid) + "  " + Fixed10(fm));
        // Lower moves only to a midpoint whose sign class matches its own, so the crossing stays
        // between the limits. For 2x - 2.3 on 1 to 2, mid 1.5 gives 0.7 and becomes Upper, 1.25
        // gives 0.2 and becomes Upper, then 1.125 gives -0.05 and becomes Lower.
        if ((f(Lower) >= 0) != (fm >= 0))
            Upper = mid;
        else
            Lower = mid;
        if (std::fabs(Lower - Upper) < Tolerance) break;
    }
    if (i >= MaxIterations) Status = 1;
    FinalWidth = std::fabs(Lower - Upper);
    Root = Lower;
    return true;
}

void TIntervall1::Solve()
{
    Bisect([this](Real x) { return Function(x); });
}

// ---- TIntervall2 ----------------------------------------------------------------

void TIntervall2::Solve()
{
    core::ShowMessage(" This function should not be called, file: SplineU1, class: TIntervall2 ");
}

TIntervall2::Real TIntervall2::SplineFunction(TSpline1& spline, Real x) { return spline.HalfMaximumOffset(x); }

bool TIntervall2::SolveOnSpline(TSpline1& spline)
{
    return Bisect([this, &spline](Real x) { return SplineFunction(spline, x); });
}

// ---- TSpline1 -------------------------------------------------------------------

TSpline1::TSpline1()
{
    if (!Allocate(Capacity)) {
        core::ShowMessage("Error allocating memory in SplineU1.cpp ");
        Capacity = 0;
        // With Capacity 0 the DataFits test fails even for N = 0, so the methods guarded by it
        // never touch the null arrays.
        ErrorCode = 1;
    }
}

bool TSpline1::Allocate(int n)
{
    for (auto* array : {&x_, &a_, &b_, &c_, &d_, &h_, &alpha_, &l_, &mu_, &z_}) {
        *array = NewArray(n);
        if (!*array) return false;
    }
    return true;
}

int TSpline1::SetCapacity(int n)
{
    if (n <= 0) {
        ErrorCode = 12;
        return -1;
    }
    // The points and coefficients that fit the new size are kept.
    const int keep = std::min(Capacity, n);
    // Samples and coefficients are copied into new arrays first and moved in only when every
    // allocation has succeeded. The five work arrays need no copy, since ComputeCoefficients
    // refills them.
    std::unique_ptr<Real[]>* kept[] = {&x_, &a_, &b_, &c_, &d_};
    std::unique_ptr<Real[]> copies[5];
    bool ok = true;
    for (int k = 0; k < 5 && ok; ++k) {
        copies[k] = NewArray(n);
        ok = static_cast<bool>(copies[k]);
        if (ok && *kept[k]) std::copy_n(kept[k]->get(), keep, copies[k].get());
    }
    for (auto* array : {&h_, &alpha_, &l_, &mu_, &z_}) {
        if (!ok) break;
        *array = NewArray(n);
        ok = static_cast<bool>(*array);
    }
    if (!ok) {
        // Some work arrays may already have the new size here, so everything is dropped and the
        // object is left empty rather than with arrays of mixed lengths.
        for (auto* array : {&x_, &a_, &b_, &c_, &d_, &h_, &alpha_, &l_, &mu_, &z_}) array->reset();
        Capacity = 0;
        N = 0;
        NMinus1 = 0;
        ErrorCode = 11;
        return -1;
    }
    for (int k = 0; k < 5; ++k) *kept[k] = std::move(copies[k]);
    Capacity = n;
    // N is the last index, not the count. Fifty samples give N = 49; cutting the capacity to 20
    // makes N 19 and NMinus1 18.
    if (n - 1 < N) {
        N = n - 1;
        NMinus1 = N - 1;
    }
    return 0;
}

template <typename T>
int TSpline1::FillSamples(int count, const T* values)
{
    if (count < 1 || count > Capacity) {
        ErrorCode = 81;
        return -1;
    }
    N = count - 1;
    NMinus1 = N - 1;
    for (int i = 0; i <= N; ++i) {
        x_[i] = i;
        a_[i] = values[i];
    }
    return 0;
}

int TSpline1::SetData(int count, const Real* values) { return FillSamples(count, values); }

int TSpline1::SetDataInt(int count, const int* values) { return FillSamples(count, values); }

// Solves the tridiagonal system for c_ with a forward sweep and back substitution, then derives b_
// and d_ from it. The x values must increase strictly, because their differences are divisors;
// both methods that fill x_ use steps of 1. Samples 0, 1, 0 give alpha_[1] = -6, l_[1] = 4 and
// c_[1] = -1.5, hence b_[0] = 1.5 and d_[0] = -0.5, and the first piece reaches 1.5 - 0.5 = 1 at
// its end.
int TSpline1::ComputeCoefficients()
{
    if (!DataFits()) {
        ErrorCode = 21;
        return -1;
    }
    MaxX = MaxValue = -kInfinity;
    MinX = MinValue = kInfinity;
    for (int i = 0; i <= N; ++i) {
        MaxX = std::max(MaxX, x_[i]);
        MinX = std::min(MinX, x_[i]);
        // The strict comparison keeps the first of several equal peaks.
        if (a_[i] > MaxValue) {
            MaxValue = a_[i];
            MaxValueX = x_[i];
        }
        if (a_[i] < MinValue) {
            MinValue = a_[i];
            MinValueX = x_[i];
        }
    }
    for (int i = 0; i < N; ++i) h_[i] = x_[i + 1] - x_[i];
    for (int i = 1; i < N; ++i)
        alpha_[i] = 3 * (a_[i + 1] * h_[i - 1] - a_[i] * (x_[i + 1] - x_[i - 1]) + a_[i - 1] * h_[i]) /
                    (h_[i] * h_[i - 1]);
    l_[0] = 1;
    mu_[0] = 0;
    z_[0] = 0;
    for (int i = 1; i < N; ++i) {
        l_[i] = 2 * (x_[i + 1] - x_[i - 1]) - h_[i - 1] * mu_[i - 1];
        mu_[i] = h_[i] / l_[i];
        z_[i] = (alpha_[i] - h_[i - 1] * z_[i - 1]) / l_[i];
    }
    l_[N] = 1;
    z_[N] = 0;
    // The natural end condition: no curvature at the last sample. At the first one z_[0] and
    // mu_[0], both 0, make c_[0] come out as 0.
    c_[N] = 0;
    // Runs downwards because each c_[j] needs c_[j + 1].
    for (int j = N - 1; j >= 0; --j) {
        c_[j] = z_[j] - mu_[j] * c_[j + 1];
        b_[j] = (a_[j + 1] - a_[j]) / h_[j] - h_[j] * (c_[j + 1] + 2 * c_[j]) / 3;
        d_[j] = (c_[j + 1] - c_[j]) / (3 * h_[j]);
    }
    return 0;
}

TSpline1::Real TSpline1::Evaluate(Real x)
{
    if (DataFits())
        for (int i = 0; i < N; ++i)
            if (x_[i] <= x && x <= x_[i + 1]) return Poly(i, x - x_[i]);
    ErrorCode = 71;
    return kEvaluateOutside;
}

TSpline1::Real TSpline1::HalfMaximumOffset(Real x)
{
    // SplineMax is 0 until FindMinMax has run; until then the largest sample serves as the peak.
    // With background 80 and peak 280 the offset is zero where the spline is 180.
    const Real peak = SplineMax != 0 ? SplineMax : MaxValue;
    return Evaluate(x) - BackgroundLevel - (peak - BackgroundLevel) * 0.5L;
}

TSpline1::Real TSpline1::FwhmAround(Real peakX, Real tolerance)
{
    if (!DataFits()) return Width;
    // The left search ends at the peak and the right one starts there, so each range holds one
    // flank. Crossings at 7.2 and 12.7 give a width of 5.5 sample steps.
    RootFinder.SetInterval(x_[0], peakX, tolerance);
    if (RootFinder.SolveOnSpline(*this)) LeftCrossing = RootFinder.Root;
    RootFinder.SetInterval(peakX, x_[N], tolerance);
    if (RootFinder.SolveOnSpline(*this)) RightCrossing = RootFinder.Root;
    Width = RightCrossing - LeftCrossing;
    return Width;
}

TSpline1::Real TSpline1::FwhmAroundDataPeak() { return FwhmAround(MaxValueX, 0.0005L); }

TSpline1::Real TSpline1::FwhmAroundSplinePeak()
{
    // FindMinMax must come first: it supplies SplineMaxX, the dividing point, and SplineMax, the
    // height that is halved.
    if (FindMinMax() != 0) return Width;
    return FwhmAround(SplineMaxX, 0.000005L);
}

TSpline1::Real TSpline1::Centroid()
{
    Real weighted = 0, sum = 0;
    for (int i = 0; i < N && DataFits(); ++i)
        for (Real t = 0; t < h_[i] - 1.0E-7L; t += 0.01L) {
            const Real s = Poly(i, t);
            weighted += s * (x_[i] + t);
            sum += s;
        }
    return weighted / sum;
}

TSpline1::Real TSpline1::TestFunctionCentroid()
{
    Real weighted = 0, sum = 0;
    for (int i = 0; i < N && DataFits(); ++i)
        for (Real t = 0; t < h_[i] - 1.0E-7L; t += 0.01L) {
            const Real x = x_[i] + t;
            const Real s = TestFunction(x);
            weighted += s * x;
            sum += s;
        }
    return weighted / sum;
}

// The weighted mean of squared distances from c, so the result is in squared sample steps and its
// root is a width.
TSpline1::Real TSpline1::SecondMoment(Real c)
{
    Real weighted = 0, sum = 0;
    for (int i = 0; i < N && DataFits(); ++i)
        for (Real t = 0; t < h_[i] - 1.0E-7L; t += 0.1L) {
            const Real s = Poly(i, t);
            const Real d = x_[i] + t - c;
            weighted += s * d * d;
            sum += s;
        }
    return weighted / sum;
}

int TSpline1::FindMinMax()
{
    if (!DataFits()) {
        ErrorCode = 61;
        return -1;
    }
    SplineMin = kInfinity;
    SplineMinX = 0;
    SplineMax = -kInfinity;
    for (int i = 0; i < N; ++i)
        for (Real t = 0; t <= h_[i]; t += 0.1L) {
            const Real s = Poly(i, t);
            if (s < SplineMin) {
                SplineMin = s;
                SplineMinX = x_[i] + t;
            }
            if (s > SplineMax) {
                SplineMax = s;
                SplineMaxX = x_[i] + t;
            }
        }
    return 0;
}

TSpline1::Real TSpline1::TestFunction(Real x)
{
    // The sine stays positive up to x of about 10.99, so the test samples at 1 to 10 all lie on
    // one hump.
    const Real v = 100 * std::sin(x * 2 / 7);
    return v > 0 ? v : 0;
}

int TSpline1::SetTestData()
{
    if (Capacity <= 10) {
        ErrorCode = 31;
        return -1;
    }
    N = 10;
    NMinus1 = 9;
    for (int i = 0; i <= N; ++i) {
        x_[i] = i;
        a_[i] = TestFunction(i);
    }
    return 0;
}

int TSpline1::PrintCoefficients()
{
    if (Trace == nullptr) {
        ErrorCode = 43;
        return -1;
    }
    if (!DataFits()) {
        ErrorCode = 41;
        return -1;
    }
    Trace->Add("NATURAL CUBIC SPLINE INTERPOLATION");
    Trace->Add("");
    Trace->Add("The numbers X(0), ..., X(N) are: ");
    for (int i = 0; i <= N; ++i) Trace->Add(Fixed14(x_[i]));
    Trace->Add("");
    Trace->Add("");
    Trace->Add("The coefficients of the spline on the subintervals are: ");
    Trace->Add("for I = 0, ..., N-1 ");
    Trace->Add("    A(I)            B(I)             C(I)          D(I) ");
    for (int i = 0; i < N; ++i)
        Trace->Add(Fixed14(a_[i]) + "  " + Fixed14(b_[i]) + "  " + Fixed14(c_[i]) + "  " + Fixed14(d_[i]));
    return 0;
}

int TSpline1::PlotTest()
{
    if (SizeControl == nullptr) {
        ErrorCode = 54;
        return -1;
    }
    if (Canvas == nullptr) {
        ErrorCode = 55;
        return -1;
    }
    if (!DataFits()) {
        ErrorCode = 51;
        return -1;
    }
    const Real h = SizeControl->Height();
    auto px = [](Real v) { return static_cast<int>(std::trunc(v)); };
    for (int i = 0; i <= N; ++i) {
        const int left = px(x_[i] * 50), top = px(h - 35 - a_[i]);
        Canvas->FrameRect(Rect(left, top, left + 5, top + 5), kClRed);
    }
    for (Real x = 0; x <= x_[N]; x += 0.1L) Canvas->SetPixel(px(x * 50), px(h - 35 - TestFunction(x)), kClGreen);
    for (int i = 0; i < N; ++i)
        for (Real t = 0.1L; t <= h_[i]; t += 0.1L)
            Canvas->SetPixel(px((x_[i] + t) * 50), px(h - 35 - Poly(i, t)), kClBlue);
    return 0;
}
