#pragma once
// The seeded star field of one telescope: stars on the sky, in arcseconds
// from where the telescope pointed at the start (xi along right ascension
// times cos(declination), eta along declination). The sky is cut into tiles;
// the stars of a tile follow from the seed and the tile's place alone, so a
// drift scan of any length meets the same stars every time.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "driver/sim_config.h"

namespace driver {

struct Star {
    double xi;
    double eta;
    double magnitude;
    // Electrons per second (FluxOf the magnitude), worked out once as the
    // star joins the field: the chips look the stars around them up again
    // and again as they move.
    double flux = 0.0;
};

class StarField {
public:
    StarField(const SkyConfig& sky, uint64_t seed);

    // Appends the stars inside the rectangle.
    void StarsIn(double xiMin, double xiMax, double etaMin, double etaMax, std::vector<Star>& out);
    // A star of a test (or a configuration) beside the seeded ones.
    void Add(const Star& star);
    // Changes whenever the set of stars changes.
    int Version() const { return version_; }
    // Electrons per second of a star of this magnitude.
    double FluxOf(double magnitude) const;

private:
    const std::vector<Star>& Tile(int64_t i, int64_t j);

    SkyConfig sky_;
    uint64_t seed_;
    std::map<std::pair<int64_t, int64_t>, std::vector<Star>> tiles_;
    std::vector<Star> added_;
    int version_ = 0;
};

} // namespace driver
