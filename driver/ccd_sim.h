#pragma once
// The charge of one simulated CCD.
//
// The chip is a ring of rows of charge (electrons). Row 0 is next to the
// read-out register: READOUT_LINE and DUMP_LINES shift rows towards it and a
// fresh, empty row enters at the top. Uniform signals (dark current, sky
// background) are kept as running integrals and each row remembers their
// values when it entered the chip, so a row's share costs nothing until it
// is read. Hot pixels deposit into their fixed chip place and so streak
// along a scan.
//
// Stars are drawn lazily: each star collects the time it spends at each
// place relative to the moving charge (its mean and spread in "packet"
// coordinates, a packet being a row of charge as it travels) and is drawn
// into the rows only when that spread grows, when its charge is about to
// leave the chip, or when it stands at the top edge. A star riding along
// with the charge (a drift scan at the right line rate) stays round; one
// that does not, smears.

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/camera_models.h"
#include "driver/sim_config.h"
#include "driver/sim_random.h"
#include "driver/star_field.h"

namespace driver {

// Where a CCD looks: pixel scales and the place of its centre in the focal
// plane, as seen on the sky.
struct CcdOptics {
    double scaleX;        // arcsec per pixel along a line
    double scaleY;        // arcsec per pixel along a column
    double rotationDeg;
    bool mirror;
    double centreXArcsec;  // offset of the chip centre in the focal plane
    double centreYArcsec;
    double seeingFwhmArcsec;  // including the focus blur
    PsfShape psf;
    double moffatBeta;
};

// One step of light and dark: the pointing (plus image motion) at its two
// ends, whether light reaches the charge, and the dark-current factor of
// the CCD temperature (1 at 0 degrees C).
struct IntegrationStep {
    double t0, t1;
    double xi0, eta0, xi1, eta1;
    bool light;
    double darkFactor;
};

class CcdSim {
public:
    CcdSim(const CcdModel& model, const CcdOptics& optics, const NoiseConfig& noise, double skyPerArcsec2,
           StarField& stars, uint64_t seed);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const CcdModel& Model() const { return model_; }

    void Integrate(const IntegrationStep& step);
    // Empties every row (an exposure start).
    void Clear();
    // Shifts `binning.vertical` rows into the register and digitises
    // `length` binned pixels from binned pixel `start` into `out`.
    void ReadLine(const ModeBinning& binning, int start, int length, uint16_t* out);
    // Shifts `rows` chip rows out without digitising them.
    void Dump(int64_t rows);

    int64_t ShiftCount() const { return shifts_; }
    // Chip position (x along the line, y along the column from the
    // register) of a sky place at the given pointing.
    void SkyToChip(double xi, double eta, double pointXi, double pointEta, double& x, double& y) const;
    // The sky place that stands at a chip position at the given pointing.
    void ChipToSky(double x, double y, double pointXi, double pointEta, double& xi, double& eta) const;

    // New seeing (a focuser move): light already collected keeps its width.
    void SetSeeing(double fwhmArcsec);
    // Electrons now in a chip pixel (tests).
    double ChargeAt(int x, int y) const;
    // Draws every pending star into the charge (tests).
    void FlushAllStars();

    // The pixel arithmetic runs in wide registers where the processor has
    // them, with the same values as the plain steps; tests turn the wide
    // registers off (for every chip) to compare the two.
    static void SetWideArithmetic(bool on);
    static bool WideArithmeticInUse();

private:
    struct ActiveStar {
        double w = 0, sx = 0, sp = 0, sxx = 0;
        double spp = 0, pOrigin = 0;   // the moments in p are taken about pOrigin
        double minP = 0, maxP = 0;     // packet coordinates grow with every shift
        float x0 = 0, y0 = 0;          // chip place at pointing (0, 0)
        float minX = 0, maxX = 0;
        float flux = 0;                // e-/s
    };
    // Four stars of active_ an integration may reach, one array per
    // quantity so that they fill wide registers as they stand.
    struct alignas(32) NearGroup {
        double w[4], sx[4], sp[4], sxx[4], spp[4], pOrigin[4], minP[4], maxP[4];
        float x0[4], y0[4], minX[4], maxX[4], flux[4];
    };
    // The stars an integration may reach, in active_'s order, four to a
    // group; the last group is filled up with stars far off the chip that
    // never hold light. While nearValid_, a near star's light and ranges
    // are kept here, not in active_.
    struct NearStars {
        std::vector<NearGroup> groups;
        std::vector<int> index;  // in active_
        size_t count = 0;        // the stars before the filling
    };
    // One step's displacements and the limits a star is followed within.
    struct StepPlaces {
        float d0x, d0y, d1x, d1y;
        float r, w, h;  // drawing radius, chip width and height
        double n, dt;   // shifts so far, the step's length
    };

    // The ring row of chip row `chipRow` (0 <= chipRow < height): a star's
    // drawing asks for a dozen rows, so no division.
    int RingRow(int chipRow) const
    {
        const int ring = base_ + chipRow;
        return ring >= height_ ? ring - height_ : ring;
    }
    float* Row(int chipRow) { return charge_.data() + size_t(RingRow(chipRow)) * size_t(width_); }
    const float* Row(int chipRow) const { return charge_.data() + size_t(RingRow(chipRow)) * size_t(width_); }
    // Shifts one row out; the pixels [emptyStart, emptyStart + emptyLength)
    // of the register's row are empty already.
    void ShiftOneRow(int emptyStart = 0, int emptyLength = 0);
    void RefreshStars(double pointXi, double pointEta);
    void Flush(ActiveStar& star);
    // Flush of near star k.
    void FlushNear(size_t k);
    // Draws the light a star collected (its moments) and its flux.
    void DrawPending(double w, double sx, double sp, double sxx, double spp, double pOrigin, float flux);
    void FlushBeforeShift(int64_t rows);
    // FlushBeforeShift for the near stars four at a time in wide registers.
    void FlushNearBeforeShiftWide(int64_t rows);
    // Brings the near stars up to date for a step whose chip displacement
    // runs from (d0x, d0y) to (d1x, d1y).
    void FindNearStars(float d0x, float d0y, float d1x, float d1y);
    // Puts the near stars' light and ranges back into active_ and drops
    // the near list.
    void ReturnNearStars();
    // One step of near star k's motion: its moments and ranges, drawn
    // first when they grew too wide.
    void IntegrateStar(size_t k, const StepPlaces& step);
    // IntegrateStar for the near stars four at a time in wide registers,
    // in their order and with the same values.
    void IntegrateNearWide(const StepPlaces& step);
    // Draws the light that the near stars of `group` in the lanes `lanes`
    // hold, in lane order (a Gaussian star's into drawQueue_, wide
    // registers), and has them start afresh.
    void DrawLanes(size_t group, int lanes, bool queue);
    // DrawPending of each star in drawQueue_, in its order, in wide
    // registers with the same values; empties the queue.
    void DrawQueuedWide();
    void DrawGaussian(double x, double y, double sigmaX, double sigmaY, double electrons);
    void DrawMoffat(double x, double y, double fwhmX, double fwhmY, double electrons);
    void SetPsfWidths();
    // acc[j] += row[j] + uniform for j below `length`.
    static void AddRow(float* acc, const float* row, float uniform, int length);
    // The digitised line of `electrons` with the noise deviates `z`.
    void Digitise(const float* electrons, const float* z, int length, uint16_t* out) const;
    // The line's noise deviates into lineNoise_.
    void DrawNoise(int length);
    // Digitise of one unbinned row (and the uniform signals) in wide
    // registers, with the same values as the sums ReadLine would make;
    // the pixels read are left empty.
    void DigitiseRowWide(float* row, float uniform, const float* z, int length, uint16_t* out);

    CcdModel model_;
    CcdOptics optics_;
    NoiseConfig noise_;
    StarField& stars_;
    int width_, height_;
    double gain_;
    double skyPerPixel_;  // e-/s
    double m_[2][2];      // sky offset -> chip pixels
    double cx_, cy_;      // chip place of the pointing
    double sigmaX_, sigmaY_, radius_;

    std::vector<float> charge_;
    std::vector<double> darkMark_, skyMark_;  // integrals when each ring row entered
    int base_ = 0;
    int64_t shifts_ = 0;
    double darkIntegral_ = 0.0, skyIntegral_ = 0.0;

    struct HotPixel {
        int x, y;
        double rateAt0C;
    };
    std::vector<HotPixel> hotPixels_;

    std::vector<ActiveStar> active_;
    // The stars an integration may reach while the chip's displacement
    // stays within nearLow_ to nearHigh_ (x, y): the chip's margin holds
    // hundreds of stars, and passing the far ones by one at a time costs
    // more than the near ones.
    NearStars near_;
    bool nearValid_ = false;
    float nearLow_[2] = {}, nearHigh_[2] = {};
    bool starsValid_ = false;
    int starsVersion_ = -1;
    double refreshXi_ = 0, refreshEta_ = 0;

    const double* cdfTable_;  // the normal distribution function, tabulated

    // The light of the stars a step or shift draws (their moments), drawn
    // together: one star's pixel fractions are worked out while the last
    // one's are still on their way.
    struct QueuedDraw {
        double w, sx, sp, sxx;
        double spp, pOrigin, flux, unused;  // four doubles to a wide register
    };
    std::vector<QueuedDraw> drawQueue_;
    // A queued star's rows: from ring row `ring`, `height` rows of `n`
    // pixels from x0, its fractions at fx and fy in queuedFractions_.
    struct QueuedRows {
        int x0, n, ring, height;
        size_t fx, fy;
        double electrons;
    };
    std::vector<QueuedRows> queuedRows_;
    std::vector<double> queuedFractions_;

    SimRandom noiseRandom_;
    std::vector<float> lineAccumulator_;
    std::vector<float> lineNoise_;  // the line's noise deviates
    // A star's pixel fractions along the line and the column: a star is
    // drawn dozens of times a line, so the room is kept.
    std::vector<double> columnFractions_, rowFractions_;
};

} // namespace driver
