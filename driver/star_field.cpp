#include "driver/star_field.h"

#include <algorithm>
#include <cmath>

#include "driver/sim_random.h"

namespace driver {

namespace {

constexpr double kTileArcsec = 1800.0;
constexpr size_t kMaxCachedTiles = 256;
// The most stars one look at the sky returns: a chip behind a very short
// focal length spans thousands of tiles, and a configuration given in code
// (not read from the file) is held to no density range.
constexpr size_t kMaxStarsInView = 200000;
// Slope of the star counts: N(< m) grows as 10^(0.3 m).
constexpr double kCountSlope = 0.3;

int PoissonCount(SimRandom& random, double mean)
{
    if (mean <= 0.0)
        return 0;
    if (mean > 30.0)
        return std::max(0, int(std::lround(mean + std::sqrt(mean) * random.Normal())));
    const double limit = std::exp(-mean);
    int count = 0;
    double product = random.Uniform();
    while (product > limit) {
        ++count;
        product *= random.Uniform();
    }
    return count;
}

} // namespace

StarField::StarField(const SkyConfig& sky, uint64_t seed) : sky_(sky), seed_(seed) {}

double StarField::FluxOf(double magnitude) const { return sky_.fluxMag10 * std::pow(10.0, -0.4 * (magnitude - 10.0)); }

void StarField::Add(const Star& star)
{
    added_.push_back(star);
    added_.back().flux = FluxOf(star.magnitude);
    ++version_;
}

const std::vector<Star>& StarField::Tile(int64_t i, int64_t j)
{
    const auto key = std::make_pair(i, j);
    if (auto found = tiles_.find(key); found != tiles_.end())
        return found->second;
    if (tiles_.size() >= kMaxCachedTiles)
        tiles_.clear();
    SimRandom random(Mix64(seed_ ^ Mix64(uint64_t(i) * 0x9E3779B97F4A7C15ull ^ Mix64(uint64_t(j)))));
    const double area = (kTileArcsec / 3600.0) * (kTileArcsec / 3600.0);
    const double density = std::isfinite(sky_.starDensity) ? std::clamp(sky_.starDensity, 0.0, kMaxStarDensity) : 0.0;
    const int count = PoissonCount(random, density * area);
    const double faintest = sky_.limitMagnitude;
    const double ratio = std::pow(10.0, kCountSlope * (std::min(sky_.brightMagnitude, faintest) - faintest));
    std::vector<Star> stars;
    stars.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        Star star;
        star.xi = (double(i) + random.Uniform()) * kTileArcsec;
        star.eta = (double(j) + random.Uniform()) * kTileArcsec;
        const double u = random.Uniform();
        star.magnitude = faintest + std::log10(u * (1.0 - ratio) + ratio) / kCountSlope;
        star.flux = FluxOf(star.magnitude);
        stars.push_back(star);
    }
    return tiles_.emplace(key, std::move(stars)).first->second;
}

void StarField::StarsIn(double xiMin, double xiMax, double etaMin, double etaMax, std::vector<Star>& out)
{
    // Tiles beyond a few degrees around the view are never looked at: the
    // view of any chip the program reads fits well inside this.
    constexpr double kWidestView = 1e6;  // arcsec, some 280 degrees
    if (std::isfinite(xiMin) && std::isfinite(xiMax) && std::isfinite(etaMin) && std::isfinite(etaMax) &&
        xiMin <= xiMax && etaMin <= etaMax && xiMax - xiMin <= kWidestView && etaMax - etaMin <= kWidestView &&
        std::abs(xiMin) < 1e15 && std::abs(etaMin) < 1e15) {
        const auto i0 = int64_t(std::floor(xiMin / kTileArcsec)), i1 = int64_t(std::floor(xiMax / kTileArcsec));
        const auto j0 = int64_t(std::floor(etaMin / kTileArcsec)), j1 = int64_t(std::floor(etaMax / kTileArcsec));
        const size_t limit = out.size() + kMaxStarsInView;
        for (int64_t i = i0; i <= i1 && out.size() < limit; ++i)
            for (int64_t j = j0; j <= j1 && out.size() < limit; ++j)
                for (const Star& star : Tile(i, j))
                    if (star.xi >= xiMin && star.xi <= xiMax && star.eta >= etaMin && star.eta <= etaMax &&
                        out.size() < limit)
                        out.push_back(star);
    }
    for (const Star& star : added_)
        if (star.xi >= xiMin && star.xi <= xiMax && star.eta >= etaMin && star.eta <= etaMax)
            out.push_back(star);
}

} // namespace driver
