#pragma once
// The fast-focus window's sub-pixel measure of a star profile: a natural
// cubic spline through the samples (TSpline1), its centroid and second
// moment from sampled sums, and the full width at half maximum from two
// bisections (TIntervall2) on where the spline crosses half maximum above
// the background level. TIntervall1 is the general bisection root finder
// (on a virtual function or a callback). Everything in long double.
//
// The diagnostics (test data, printing the coefficients, plotting) draw
// and print only onto targets a caller has attached.
//
// Sound forms kept here: SetData refuses more samples than the capacity
// (error 81) and none at all, SetTestData checks the capacity before it
// sets N, and a FWHM side whose bisection did not run (no sign change)
// keeps its own previous crossing.

#include <cstdint>
#include <memory>

#include "liveview/canvas.h"

class TSpline1;

class TIntervall1 {
public:
    using Real = long double;
    using Callback = Real (*)(Real);

    TIntervall1() = default;
    virtual ~TIntervall1() = default;

    virtual void SetInterval(Real a, Real b, Real tolerance);
    virtual void SetIntervalFine(Real a, Real b);
    // Bisection on Function over [lower, upper]: root, final width, status.
    virtual void Solve();
    // The callback's value when one is set, else 2x - 2.3 (root 1.15).
    virtual Real Function(Real x);

    TTraceList* Trace = nullptr;
    Real Root = 0;
    Real FinalWidth = 0;
    // 1 iteration limit reached, 2 negative at both ends, 3 positive at both
    // ends; a run that bisected leaves it as it was.
    int Status = 0;
    Callback FunctionCallback = nullptr;
    Real Lower = 1.0L;
    Real Upper = 2.0L;
    Real Tolerance = 1.0E-9L;
    Real MaxIterations = 5000;

protected:
    // The bisection on f; false when it stopped at step 1 (no sign change),
    // root and final width then kept.
    template <typename F>
    bool Bisect(F&& f);
};

class TIntervall2 : public TIntervall1 {
public:
    // Not for this class: shows why and does nothing.
    void Solve() override;
    virtual Real SplineFunction(TSpline1& spline, Real x);
    // Solve with the spline's half-maximum offset; false when the ends did
    // not bracket a crossing.
    bool SolveOnSpline(TSpline1& spline);
};

class TSpline1 {
public:
    using Real = long double;

    TSpline1();
    virtual ~TSpline1() = default;
    TSpline1(const TSpline1&) = delete;
    TSpline1& operator=(const TSpline1&) = delete;

    virtual int SetCapacity(int n);
    virtual int GetCapacity() const { return Capacity; }
    virtual int ComputeCoefficients();
    virtual int SetTestData();
    virtual int SetData(int count, const Real* values);
    virtual int SetDataInt(int count, const int* values);
    virtual int PrintCoefficients();
    virtual int PlotTest();
    virtual Real TestFunction(Real x);
    virtual int FindMinMax();
    virtual Real Evaluate(Real x);
    virtual Real HalfMaximumOffset(Real x);
    virtual Real FwhmAroundSplinePeak();
    virtual Real FwhmAroundDataPeak();
    virtual Real Centroid();
    virtual Real TestFunctionCentroid();
    virtual Real SecondMoment(Real c);

    // Read access to the samples and coefficients (0 .. N).
    Real X(int i) const { return x_[i]; }
    Real A(int i) const { return a_[i]; }
    Real B(int i) const { return b_[i]; }
    Real C(int i) const { return c_[i]; }
    Real D(int i) const { return d_[i]; }

    int N = 0;
    int NMinus1 = 0;
    Real MaxX = 0, MinX = 0;
    Real MaxValue = 0, MaxValueX = 0;
    Real MinValue = 0, MinValueX = 0;
    Real SplineMin = 0, SplineMinX = 0, SplineMax = 0, SplineMaxX = 0;
    Real CurrentX = 0;
    Real LeftCrossing = 0, RightCrossing = 0, Width = 0;
    Real BackgroundLevel = 80.0L;
    TCanvas* Canvas = nullptr;
    TSizeControl* SizeControl = nullptr;
    TTraceList* Trace = nullptr;
    int ErrorCode = 0;
    TIntervall2 RootFinder;
    int Capacity = 100;

private:
    bool Allocate(int n);
    Real Poly(int i, Real t) const { return a_[i] + t * (b_[i] + t * (c_[i] + t * d_[i])); }
    // Whether N names samples the arrays hold.
    bool DataFits() const { return N >= 0 && N < Capacity; }
    Real FwhmAround(Real peakX, Real tolerance);
    // SetData and SetDataInt: the samples at x 0 .. count-1.
    template <typename T>
    int FillSamples(int count, const T* values);

    std::unique_ptr<Real[]> x_, a_, b_, c_, d_;
    std::unique_ptr<Real[]> h_, alpha_, l_, mu_, z_;
};
