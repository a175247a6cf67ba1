#pragma once
// TLsqFit: linear least squares for an over-determined system, solved by
// Givens rotations and back substitution in extended precision. Rows come
// from a polynomial model in two variables with two right-hand sides; the
// mount calibration adds one row per test pulse (pulse seconds in x and y,
// star motion in x and y) and reads back the plate constants of
//   x motion = A*tx + B*ty + C,   y motion = D*tx + E*ty + F.
// The fit has no constant term: C and F are always 0.
//
// Rows and columns count from 1; element 0 of every row and of the solution
// is never read.

#include <cstdint>
#include <vector>

class TLsqFit {
public:
    using Real = long double;

    TLsqFit();

    // Keeps the allocation when MaxRows/2 <= n <= MaxRows, else allocates n
    // rows afresh. Returns n.
    std::int32_t SetMaxRows(std::int32_t n);
    // Degree k of the model; widens the rows when they are too narrow.
    std::int32_t SetDegree(std::int32_t k);
    // (1 + 2 + ... + (k + 1)) + 2: 5 for degree 1.
    static std::int32_t ColumnsForDegree(std::int32_t k);

    // Writes row `row` as [terms..., 1.0, r1, r2]. A term whose base is 0
    // with exponent 0 is written as 1e-8. Returns 0.
    int AddObservation(Real x, Real y, Real r1, Real r2, std::int32_t row);
    // 1 when written; 0 (ignored) for a row or column outside the matrix.
    int SetElement(Real value, std::int32_t row, std::int32_t column);
    Real GetElement(std::int32_t row, std::int32_t column) const;

    // Plate constants from rows 1 to n (degree 1 only; any other degree
    // changes nothing). Returns 0.
    int SolvePlateConstants(std::int32_t n);

    Real GetA() const { return PlateA; }
    Real GetB() const { return PlateB; }
    Real GetC() const { return PlateC; }
    Real GetD() const { return PlateD; }
    Real GetE() const { return PlateE; }
    Real GetF() const { return PlateF; }
    // Solution[i]; 1e100 for i >= SolutionSize.
    Real GetSolution(std::int32_t i) const;

    // The core solver: m rows, n unknowns, column n + 1 the right-hand side.
    // A zero pivot follows floating-point rules (the result is not finite);
    // callers check the constants before they use them.
    static void GivensSolve(std::vector<std::vector<Real>>& matrix, std::int32_t m, std::int32_t n,
                            std::vector<Real>& solution);

    std::int32_t GetMaxRows() const { return MaxRows; }
    std::int32_t GetMaxCols() const { return MaxCols; }
    std::int32_t GetDegree() const { return Degree; }
    std::int32_t GetUsedCols() const { return UsedCols; }
    std::int32_t GetRowCount() const { return RowCount; }

private:
    void Allocate();

    std::vector<std::vector<Real>> Matrix;
    std::vector<std::vector<Real>> Backup;
    std::int32_t MaxRows = 10000;
    std::int32_t MaxCols = 6;
    std::vector<Real> Solution;
    std::int32_t SolutionSize = 6;
    std::int32_t RowCount = 10;
    std::int32_t UsedCols = 6;
    std::int32_t Degree = 1;
    std::int32_t LastCol = 5, ConstCol = 3, Rhs1Col = 4, Rhs2Col = 5;
    Real PlateA = 0, PlateB = 0, PlateC = 0, PlateD = 0, PlateE = 0, PlateF = 0;
};
