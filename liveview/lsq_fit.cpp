/*
 * Collects observations as matrix rows, reduces them to a triangle by plane rotations and reads
 * the unknowns off from the bottom up. SetDegree fixes the row layout, AddObservation fills the
 * rows and notes which columns hold the two right-hand sides, and SolvePlateConstants solves the
 * same rows once for each of them. Backup gives the second solve the data that the first one
 * overwrote. Size and degree have to be set before the rows are added, because a new allocation
 * clears them.
 */
#include "liveview/lsq_fit.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "core/messages.h"

namespace {

// Storage is part of the program's working set; without it the guider
// cannot run at all.
[[noreturn]] void AllocationFailed(const char* which)
{
    core::ShowMessage(std::string("Could not allocate memory in LsqFitClass, ") + which);
    std::exit(-1);
}

} // namespace

TLsqFit::TLsqFit()
{
    Allocate();
}

// Zeroes both matrices and the solution at the current sizes, so observations already entered are
// lost. Matrix and Backup must keep the same shape, since rows are copied between them by the same
// indices.
void TLsqFit::Allocate()
{
    try {
        Matrix.assign(static_cast<size_t>(MaxRows), std::vector<Real>(static_cast<size_t>(MaxCols), 0));
    } catch (const std::bad_alloc&) {
        AllocationFailed("AA");
    }
    try {
        Backup.assign(static_cast<size_t>(MaxRows), std::vector<Real>(static_cast<size_t>(MaxCols), 0));
    } catch (const std::bad_alloc&) {
        AllocationFailed("BB");
    }
    try {
        Solution.assign(static_cast<size_t>(SolutionSize) + 1, 0);
    } catch (const std::bad_alloc&) {
        AllocationFailed("S");
    }
}

std::int32_t TLsqFit::SetMaxRows(std::int32_t n)
{
    // From 10000 rows, a request for 5000 to 10000 keeps the memory and its contents. A request
    // for 4000 allocates, and after that 2000 to 4000 is the range that is kept.
    if (n <= MaxRows && n >= MaxRows / 2)
        return n;
    MaxRows = n < 1 ? 1 : n;
    Allocate();
    return n;
}

std::int32_t TLsqFit::ColumnsForDegree(std::int32_t k)
{
    std::int32_t sum = 0;
    for (std::int32_t i = 1; i <= k + 1; ++i)
        sum += i;
    return sum + 2;
}

std::int32_t TLsqFit::SetDegree(std::int32_t k)
{
    // One column more for the unused column 0. Degree 1 needs 5 + 1 = 6, the initial width; degree
    // 2 needs 8 + 1 = 9 and allocates. The rows are not narrowed again for a lower degree.
    std::int32_t c = ColumnsForDegree(k) + 1;
    if (c > MaxCols) {
        MaxCols = c;
        SolutionSize = c;
        Allocate();
    }
    UsedCols = c;
    Degree = k;
    RowCount = 10;
    return k;
}

int TLsqFit::SetElement(Real value, std::int32_t row, std::int32_t column)
{
    if (row < 0 || column < 0 || row >= MaxRows || column >= MaxCols)
        return 0;
    Matrix[static_cast<size_t>(row)][static_cast<size_t>(column)] = value;
    return 1;
}

TLsqFit::Real TLsqFit::GetElement(std::int32_t row, std::int32_t column) const
{
    if (row < 0 || column < 0 || row >= MaxRows || column >= MaxCols)
        return 0;
    return Matrix[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

// With x and y both other than 0, degree 2 fills columns 1 to 8 with x, y, x*x, x*y, y*y, 1, r1,
// r2.
int TLsqFit::AddObservation(Real x, Real y, Real r1, Real r2, std::int32_t row)
{
    std::int32_t col = 0;
    for (std::int32_t k = 1; k <= Degree; ++k) {
        for (std::int32_t o = 0; o <= k; ++o) {
            std::int32_t ex = k - o;
            Real term;
            if ((x == 0 && ex == 0) || (y == 0 && o == 0))
                term = 1e-8L;
            else
                term = std::pow(x, static_cast<Real>(ex)) * std::pow(y, static_cast<Real>(o));
            SetElement(term, row, ++col);
        }
    }
    ConstCol = ++col;
    SetElement(1.0L, row, ConstCol);
    Rhs1Col = ++col;
    SetElement(r1, row, Rhs1Col);
    Rhs2Col = ++col;
    LastCol = Rhs2Col;
    SetElement(r2, row, Rhs2Col);
    return 0;
}

// Works in place: the contents of a are used up. Rows are indexed up to m, columns up to n + 1 and
// the solution up to n, so each needs one element more than its count.
void TLsqFit::GivensSolve(std::vector<std::vector<Real>>& a, std::int32_t m, std::int32_t n,
                          std::vector<Real>& solution)
{
    const Real eps = 1e-15L;
    for (std::int32_t i = 1; i <= n; ++i) {
        for (std::int32_t j = i + 1; j <= m; ++j) {
            if (a[j][i] == 0)
                continue;
            Real cs, sn;
            // Against a negligible pivot the rotation is a quarter turn: the two rows change
            // places, one with its sign reversed. This also covers a zero pivot above a nonzero
            // element.
            if (std::fabs(a[j][i]) * eps > std::fabs(a[i][i])) {
                cs = 0;
                sn = 1;
                a[i][i] = -a[j][i];
            } else {
                Real rho = std::sqrt(a[i][i] * a[i][i] + a[j][i] * a[j][i]);
                // The root takes the sign of the pivot, so cs is not negative. Pivot 3 above 4
                // gives rho 5, cs 0.6 and sn -0.8, and the new pivot is 0.6 * 3 + 0.8 * 4 = 5.
                if (a[i][i] < 0)
                    rho = -rho;
                cs = a[i][i] / rho;
                sn = -a[j][i] / rho;
                a[i][i] = rho;
            }
            a[j][i] = 0;
            for (std::int32_t r = i + 1; r <= n + 1; ++r) {
                Real p = a[i][r];
                Real q = a[j][r];
                a[i][r] = cs * p - sn * q;
                a[j][r] = sn * p + cs * q;
            }
        }
    }
    for (std::int32_t j = n; j >= 1; --j) {
        Real s = a[j][n + 1];
        for (std::int32_t k = j + 1; k <= n; ++k)
            s -= a[j][k] * solution[k];
        solution[j] = s / a[j][j];
    }
}

int TLsqFit::SolvePlateConstants(std::int32_t n)
{
    if (Degree != 1)
        return 0;
    // Rows beyond the allocation cannot take part.
    if (n > MaxRows - 2)
        n = MaxRows - 2;
    if (n < 1)
        return 0;
    // Row n + 1 is copied along with the others, hence the limit of MaxRows - 2 for n: the last
    // index is then still inside the matrix.
    RowCount = n + 1;
    UsedCols = 5;
    for (std::int32_t r = 1; r <= RowCount; ++r)
        for (std::int32_t c = 1; c <= 4; ++c)
            Backup[r][c] = Matrix[r][c];
    // The solver wants the right-hand side in column 3 for two unknowns. This replaces the column
    // of ones, which is why the fit has no constant term.
    for (std::int32_t r = 1; r <= RowCount; ++r)
        Matrix[r][3] = Matrix[r][4];
    GivensSolve(Matrix, n, 2, Solution);
    PlateA = Solution[1];
    PlateB = Solution[2];
    PlateC = 0;

    // The second solve starts from the saved rows. Column 5 was not touched by the first one, so
    // r2 can go from there through column 4 into column 3.
    for (std::int32_t r = 1; r <= RowCount; ++r) {
        for (std::int32_t c = 1; c <= 4; ++c)
            Matrix[r][c] = Backup[r][c];
        Matrix[r][Rhs1Col] = Matrix[r][Rhs2Col];
        Matrix[r][3] = Matrix[r][4];
    }
    GivensSolve(Matrix, n, 2, Solution);
    PlateD = Solution[1];
    PlateE = Solution[2];
    PlateF = 0;

    // Puts the observations back, so that more rows can be added and the fit repeated.
    for (std::int32_t r = 1; r <= RowCount; ++r)
        for (std::int32_t c = 1; c <= 4; ++c)
            Matrix[r][c] = Backup[r][c];
    return 0;
}

TLsqFit::Real TLsqFit::GetSolution(std::int32_t i) const
{
    // A negative index gets 1e100 as well.
    if (i < 0 || i >= SolutionSize)
        return 1e100L;
    return Solution[static_cast<size_t>(i)];
}
