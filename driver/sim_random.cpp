/*
 * Makes normal deviates from uniform ones, singly or through a table of quantiles built on first
 * use.
 */
#include "driver/sim_random.h"

#include <array>
#include <cmath>

namespace driver {

namespace {

// The standard normal quantile by bisection on erfc: set-up only.
double NormalQuantile(double p)
{
    double lo = -10.0, hi = 10.0;
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double cdf = 0.5 * std::erfc(-mid / std::sqrt(2.0));
        (cdf < p ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

} // namespace

double SimRandom::Normal()
{
    double u1 = Uniform();
    // Uniform can return exactly 0, whose logarithm is infinite.
    while (u1 <= 0.0)
        u1 = Uniform();
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

const float* NormalTable()
{
    static const std::array<float, 1 << kNormalTableBits> table = [] {
        std::array<float, 1 << kNormalTableBits> values{};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = float(NormalQuantile((double(i) + 0.5) / double(values.size())));
        return values;
    }();
    return table.data();
}

} // namespace driver
