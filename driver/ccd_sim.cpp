#include "driver/ccd_sim.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <immintrin.h>

namespace driver {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFwhmPerSigma = 2.3548200450309493;
// Stars within this many pixels around the chip are followed.
constexpr double kStarMargin = 96.0;
// A star's pending light is drawn once its spread exceeds this (pixels).
constexpr float kMaxPendingSpread = 2.5f;
// How far the chip may move (pixels) before the stars an integration looks
// at are sorted out anew.
constexpr float kNearSlack = 32.0f;

// Whether the pixel arithmetic runs in wide registers: where the
// processor has them, unless a test asks for the plain steps.
bool& WideChoice()
{
    static bool wide = __builtin_cpu_supports("avx2");
    return wide;
}

bool WideArithmetic() { return WideChoice(); }

// The standard normal distribution function, tabulated: drawing a star
// takes a few dozen of its values and must stay cheap. A look-up reads a
// step's value and the next one with one load.
constexpr int kCdfStepsPerUnit = 512;
constexpr double kCdfRange = 8.0;
constexpr int kCdfSteps = int(2 * kCdfRange * kCdfStepsPerUnit);

const double* NormalCdfTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> values(size_t(kCdfSteps) + 2);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = 0.5 * std::erfc(-(double(i) / kCdfStepsPerUnit - kCdfRange) / std::sqrt(2.0));
        return values;
    }();
    return table.data();
}

// Fraction of a unit Gaussian (centre `mean`, width `sigma`) falling into
// each pixel [first + i, first + i + 1), into out[0] to out[count - 1];
// out has room for count + kFractionRoom values. The distribution at the
// count + 1 pixel edges is looked up two at a time (an edge beyond them
// only fills the room; beyond the table's range an edge takes 0 or 1), and
// each pixel's fraction is the difference of its edges.
constexpr int kFractionRoom = 8;

void PixelFractions(double mean, double sigma, int first, int count, double* out)
{
    const double* table = NormalCdfTable();
    const double scale = 1.0 / sigma;
    const __m128d centre = _mm_set1_pd(mean), factor = _mm_set1_pd(scale);
    const __m128d low = _mm_set1_pd(-kCdfRange), high = _mm_set1_pd(kCdfRange);
    const __m128d steps = _mm_set1_pd(kCdfStepsPerUnit), one = _mm_set1_pd(1.0);
    const __m128d start = _mm_setzero_pd(), end = _mm_set1_pd(kCdfSteps);
    // Each step's edges, less the edge before each, are the fractions of
    // the pixels that end at them: out[k - 1] and out[k] from edges k - 1
    // to k + 1 (out[-1] is room).
    __m128d before = _mm_setzero_pd();
    for (int k = 0; k <= count; k += 2) {
        const __m128d edge = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, first + k + 1, first + k));
        const __m128d z = _mm_mul_pd(_mm_sub_pd(edge, centre), factor);
        const __m128d below = _mm_cmple_pd(z, low), above = _mm_cmpge_pd(z, high);
        // Beyond the table's range the lane's look-up is thrown away: it
        // only has to stay inside the table.
        const __m128d position = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_add_pd(z, high), steps), start), end);
        const __m128i index = _mm_cvttpd_epi32(position);
        const __m128d fraction = _mm_sub_pd(position, _mm_cvtepi32_pd(index));
        const int i0 = _mm_cvtsi128_si32(index), i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1));
        const __m128d step0 = _mm_loadu_pd(table + i0), step1 = _mm_loadu_pd(table + i1);
        const __m128d at = _mm_unpacklo_pd(step0, step1), next = _mm_unpackhi_pd(step0, step1);
        const __m128d value = _mm_add_pd(at, _mm_mul_pd(fraction, _mm_sub_pd(next, at)));
        const __m128d edges =
            _mm_or_pd(_mm_andnot_pd(_mm_or_pd(below, above), value), _mm_and_pd(above, one));
        _mm_storeu_pd(out + k - 1, _mm_sub_pd(edges, _mm_shuffle_pd(before, edges, 1)));
        before = edges;
    }
}

// One run of PixelFractions's steps in wide registers: the distribution
// at the four edges `edge` (whole numbers), given the scale 1 / sigma, and
// the fractions of the pixels that end at them into out[-1] to out[2]
// (`before` holds the run's last edges and takes this run's). The same
// steps in each lane, so the same values.
__attribute__((target("avx2"), always_inline)) inline void EdgeRun(const double* table, __m256d edge, __m256d centre,
                                                                   __m256d factor, __m256d& before, double* out)
{
    const __m256d low = _mm256_set1_pd(-kCdfRange), high = _mm256_set1_pd(kCdfRange);
    const __m256d steps = _mm256_set1_pd(kCdfStepsPerUnit), one = _mm256_set1_pd(1.0);
    const __m256d start = _mm256_setzero_pd(), end = _mm256_set1_pd(kCdfSteps);
    const __m256d z = _mm256_mul_pd(_mm256_sub_pd(edge, centre), factor);
    const __m256d below = _mm256_cmp_pd(z, low, _CMP_LE_OQ), above = _mm256_cmp_pd(z, high, _CMP_GE_OQ);
    const __m256d position = _mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(_mm256_add_pd(z, high), steps), start), end);
    // The position is not below 0, so its whole part is the table's step.
    const __m128i index = _mm256_cvttpd_epi32(position);
    const __m256d fraction = _mm256_sub_pd(position, _mm256_round_pd(position, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    const __m128d step0 = _mm_loadu_pd(table + _mm_cvtsi128_si32(index));
    const __m128d step1 = _mm_loadu_pd(table + _mm_extract_epi32(index, 1));
    const __m128d step2 = _mm_loadu_pd(table + _mm_extract_epi32(index, 2));
    const __m128d step3 = _mm_loadu_pd(table + _mm_extract_epi32(index, 3));
    // Lanes (0, 2) and (1, 3) side by side, so the unpacks give the values
    // and the next values in edge order.
    const __m256d even = _mm256_set_m128d(step2, step0), odd = _mm256_set_m128d(step3, step1);
    const __m256d at = _mm256_unpacklo_pd(even, odd), next = _mm256_unpackhi_pd(even, odd);
    const __m256d value = _mm256_add_pd(at, _mm256_mul_pd(fraction, _mm256_sub_pd(next, at)));
    const __m256d edges = _mm256_blendv_pd(_mm256_andnot_pd(below, value), one, above);
    // Edges k - 1 to k + 2 beside edges k to k + 3.
    const __m256d previous = _mm256_shuffle_pd(_mm256_permute2f128_pd(before, edges, 0x21), edges, 0x5);
    _mm256_storeu_pd(out - 1, _mm256_sub_pd(edges, previous));
    before = edges;
}

// PixelFractions of a star along the line (from pixel firstX, centre
// meanX, scale 1 / sigma scaleX) and along the column, four edges of each
// at a time in wide registers, for up to `count` pixels each way: the
// shorter way's runs beyond its pixels fill its room, which takes count +
// kFractionRoom values.
__attribute__((target("avx2"), always_inline)) inline void PixelFractionsWide(const double* table, double meanX,
                                                                              double scaleX, int firstX,
                                                                              double meanY, double scaleY,
                                                                              int firstY, int count, double* outX,
                                                                              double* outY)
{
    const __m256d centreX = _mm256_set1_pd(meanX), factorX = _mm256_set1_pd(scaleX);
    const __m256d centreY = _mm256_set1_pd(meanY), factorY = _mm256_set1_pd(scaleY);
    __m256d beforeX = _mm256_setzero_pd(), beforeY = _mm256_setzero_pd();
    // The edges are whole numbers, so stepping them on is exact.
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    __m256d edgeX = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(firstX), lanes));
    __m256d edgeY = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(firstY), lanes));
    const __m256d four = _mm256_set1_pd(4.0);
    for (int k = 0; k <= count; k += 4) {
        EdgeRun(table, edgeX, centreX, factorX, beforeX, outX + k);
        EdgeRun(table, edgeY, centreY, factorY, beforeY, outY + k);
        edgeX = _mm256_add_pd(edgeX, four);
        edgeY = _mm256_add_pd(edgeY, four);
    }
}

// floor and ceil to an int for the places a star is drawn at, without a
// library call each (the same result; a value beyond a billion pixels is
// held there first).
int FloorToInt(double value)
{
    value = std::clamp(value, -1e9, 1e9);
    const int t = int(value);
    return double(t) > value ? t - 1 : t;
}

int CeilToInt(double value)
{
    value = std::clamp(value, -1e9, 1e9);
    const int t = int(value);
    return double(t) < value ? t + 1 : t;
}

// Floats after the chip's last row that a star's drawing may pass over.
constexpr size_t kChargeRoom = 8;

// Adds a star's light to `rows` chip rows, the first at ring row `ring`
// (the ring has `height` rows of `width` pixels): pixel (x0 + i, row j)
// gets float(electrons * fy[j] * fx[i]), the row's share taken first.
// Two pixels a step: the same products, narrowed and added as one at a
// time would.
void AddStarRows(float* charge, int width, int height, int ring, int rows, int x0, int n, const double* fx,
                 const double* fy, double electrons)
{
    for (int j = 0; j < rows; ++j, ring = ring + 1 == height ? 0 : ring + 1) {
        float* const pixels = charge + size_t(ring) * size_t(width) + size_t(x0);
        const double rowElectrons = electrons * fy[j];
        const __m128d share = _mm_set1_pd(rowElectrons);
        int col = 0;
        for (; col + 2 <= n; col += 2) {
            std::uint64_t pair = 0;
            std::memcpy(&pair, pixels + col, sizeof pair);
            const __m128 sum = _mm_add_ps(_mm_castsi128_ps(_mm_cvtsi64_si128(static_cast<long long>(pair))),
                                          _mm_cvtpd_ps(_mm_mul_pd(share, _mm_loadu_pd(fx + col))));
            pair = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_castps_si128(sum)));
            std::memcpy(pixels + col, &pair, sizeof pair);
        }
        if (col < n)
            pixels[col] += float(rowElectrons * fx[col]);
    }
}

// float(share * f[i]) for i = 0 to 7.
__attribute__((target("avx2"), always_inline)) inline __m256 EightShares(__m256d share, __m256d low, __m256d high)
{
    return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(share, high)), _mm256_cvtpd_ps(_mm256_mul_pd(share, low)));
}

// AddStarRows eight pixels a step in wide registers. The last step's
// lanes beyond the star add +0: a pixel keeps its value (charge sums up
// from +0 and so is never -0), the chip has kChargeRoom floats of room
// after its last row for a star at its corner, and fx has room for the
// last step. A star of up to eight columns, the most, keeps its fractions
// in registers through its rows.
__attribute__((target("avx2"), always_inline)) inline void AddStarRowsWide(float* charge, int width, int height,
                                                                           int ring, int rows, int x0, int n,
                                                                           const double* fx, const double* fy,
                                                                           double electrons)
{
    const int last = (n - 1) / 8 * 8;
    const __m256 inside = _mm256_castsi256_ps(
        _mm256_cmpgt_epi32(_mm256_set1_epi32(n - last), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    // The star's pixels row after row, back to the ring's first row after
    // its last.
    const size_t stride = size_t(width), ringSize = size_t(height) * stride;
    float* pixels = charge + size_t(ring) * stride + size_t(x0);
    float* const end = charge + ringSize + size_t(x0);
    if (last == 0) {
        const __m256d low = _mm256_loadu_pd(fx), high = _mm256_loadu_pd(fx + 4);
        for (int j = 0; j < rows; ++j) {
            const __m256 added = _mm256_and_ps(EightShares(_mm256_set1_pd(electrons * fy[j]), low, high), inside);
            _mm256_storeu_ps(pixels, _mm256_add_ps(_mm256_loadu_ps(pixels), added));
            pixels += stride;
            if (pixels == end)
                pixels -= ringSize;
        }
        return;
    }
    for (int j = 0; j < rows; ++j) {
        const __m256d share = _mm256_set1_pd(electrons * fy[j]);
        for (int col = 0; col < last; col += 8) {
            const __m256 added = EightShares(share, _mm256_loadu_pd(fx + col), _mm256_loadu_pd(fx + col + 4));
            _mm256_storeu_ps(pixels + col, _mm256_add_ps(_mm256_loadu_ps(pixels + col), added));
        }
        const __m256 added =
            _mm256_and_ps(EightShares(share, _mm256_loadu_pd(fx + last), _mm256_loadu_pd(fx + last + 4)), inside);
        _mm256_storeu_ps(pixels + last, _mm256_add_ps(_mm256_loadu_ps(pixels + last), added));
        pixels += stride;
        if (pixels == end)
            pixels -= ringSize;
    }
}

// A buffer of at least `count` values that keeps its room between calls:
// a star is drawn dozens of times a line.
double* Room(std::vector<double>& buffer, int count)
{
    if (buffer.size() < size_t(count))
        buffer.resize(size_t(count));
    return buffer.data();
}

} // namespace

void CcdSim::SetWideArithmetic(bool on) { WideChoice() = on && __builtin_cpu_supports("avx2"); }

bool CcdSim::WideArithmeticInUse() { return WideArithmetic(); }

CcdSim::CcdSim(const CcdModel& model, const CcdOptics& optics, const NoiseConfig& noise, double skyPerArcsec2,
               StarField& stars, uint64_t seed)
    : model_(model), optics_(optics), noise_(noise), stars_(stars), width_(model.width), height_(model.height),
      gain_(model.gain > 0 ? model.gain : 1.0), skyPerPixel_(skyPerArcsec2 * optics.scaleX * optics.scaleY),
      charge_(size_t(model.width) * size_t(model.height) + kChargeRoom, 0.0f), darkMark_(size_t(model.height), 0.0),
      skyMark_(size_t(model.height), 0.0), cdfTable_(NormalCdfTable()), noiseRandom_(Mix64(seed ^ 0x6E6F697365ull))
{
    const double theta = optics.rotationDeg * kPi / 180.0;
    const double flip = optics.mirror ? -1.0 : 1.0;
    m_[0][0] = flip * std::sin(theta) / optics.scaleX;
    m_[0][1] = flip * std::cos(theta) / optics.scaleX;
    m_[1][0] = std::cos(theta) / optics.scaleY;
    m_[1][1] = -std::sin(theta) / optics.scaleY;
    cx_ = width_ / 2.0 - optics.centreXArcsec / optics.scaleX;
    cy_ = height_ / 2.0 - optics.centreYArcsec / optics.scaleY;
    SetPsfWidths();

    SimRandom random(Mix64(seed ^ 0x686F74ull));
    for (int i = 0; i < noise.hotPixels && width_ > 0 && height_ > 0; ++i) {
        HotPixel hot;
        hot.x = int(random.Next() % uint64_t(width_));
        hot.y = int(random.Next() % uint64_t(height_));
        hot.rateAt0C = noise.hotPixelRateAt0C * (0.1 + 0.9 * random.Uniform());
        hotPixels_.push_back(hot);
    }
    lineAccumulator_.resize(sbig::kMaxLinePixels);
    lineNoise_.resize(sbig::kMaxLinePixels);
}

void CcdSim::SetPsfWidths()
{
    sigmaX_ = optics_.seeingFwhmArcsec / kFwhmPerSigma / optics_.scaleX;
    sigmaY_ = optics_.seeingFwhmArcsec / kFwhmPerSigma / optics_.scaleY;
    const double fwhmPixels = std::max(sigmaX_, sigmaY_) * kFwhmPerSigma;
    radius_ = optics_.psf == PsfShape::Moffat ? 4.0 * fwhmPixels + 2.0 : 4.0 * std::max(sigmaX_, sigmaY_) + 2.0;
}

void CcdSim::SetSeeing(double fwhmArcsec)
{
    FlushAllStars();  // also drops the near stars: the drawing radius changes
    optics_.seeingFwhmArcsec = std::max(0.05, fwhmArcsec);
    SetPsfWidths();
}

void CcdSim::SkyToChip(double xi, double eta, double pointXi, double pointEta, double& x, double& y) const
{
    const double dXi = xi - pointXi, dEta = eta - pointEta;
    x = m_[0][0] * dXi + m_[0][1] * dEta + cx_;
    y = m_[1][0] * dXi + m_[1][1] * dEta + cy_;
}

void CcdSim::ChipToSky(double x, double y, double pointXi, double pointEta, double& xi, double& eta) const
{
    const double det = m_[0][0] * m_[1][1] - m_[0][1] * m_[1][0];
    const double dx = x - cx_, dy = y - cy_;
    xi = pointXi + (m_[1][1] * dx - m_[0][1] * dy) / det;
    eta = pointEta + (-m_[1][0] * dx + m_[0][0] * dy) / det;
}

void CcdSim::RefreshStars(double pointXi, double pointEta)
{
    ReturnNearStars();
    for (auto& star : active_)
        Flush(star);
    active_.clear();
    // The sky rectangle around the chip and its margin.
    const double det = m_[0][0] * m_[1][1] - m_[0][1] * m_[1][0];
    double xiMin = 1e300, xiMax = -1e300, etaMin = 1e300, etaMax = -1e300;
    for (double x : {-kStarMargin, width_ + kStarMargin})
        for (double y : {-kStarMargin, height_ + kStarMargin}) {
            const double dx = x - cx_, dy = y - cy_;
            const double dXi = (m_[1][1] * dx - m_[0][1] * dy) / det;
            const double dEta = (-m_[1][0] * dx + m_[0][0] * dy) / det;
            xiMin = std::min(xiMin, pointXi + dXi);
            xiMax = std::max(xiMax, pointXi + dXi);
            etaMin = std::min(etaMin, pointEta + dEta);
            etaMax = std::max(etaMax, pointEta + dEta);
        }
    std::vector<Star> stars;
    stars_.StarsIn(xiMin, xiMax, etaMin, etaMax, stars);
    for (const Star& star : stars) {
        ActiveStar active;
        double x = 0, y = 0;
        SkyToChip(star.xi, star.eta, 0.0, 0.0, x, y);
        active.x0 = float(x);
        active.y0 = float(y);
        active.flux = float(star.flux);
        if (active.flux > 0.01f)
            active_.push_back(active);
    }
    refreshXi_ = pointXi;
    refreshEta_ = pointEta;
    starsVersion_ = stars_.Version();
    starsValid_ = true;
    nearValid_ = false;
}

void CcdSim::Integrate(const IntegrationStep& step)
{
    const double dt = step.t1 - step.t0;
    if (!(dt > 0.0))
        return;
    const double darkRate = noise_.darkAt0C * step.darkFactor;
    darkIntegral_ += darkRate * dt;
    for (const HotPixel& hot : hotPixels_)
        Row(hot.y)[hot.x] += float(hot.rateAt0C * step.darkFactor * dt);
    if (!step.light)
        return;
    skyIntegral_ += skyPerPixel_ * dt;

    const double moveX = m_[0][0] * (step.xi1 - refreshXi_) + m_[0][1] * (step.eta1 - refreshEta_);
    const double moveY = m_[1][0] * (step.xi1 - refreshXi_) + m_[1][1] * (step.eta1 - refreshEta_);
    if (!starsValid_ || starsVersion_ != stars_.Version() || std::abs(moveX) > kStarMargin / 2 ||
        std::abs(moveY) > kStarMargin / 2)
        RefreshStars(step.xi1, step.eta1);

    // The chip moves against the sky by minus the pointing.
    StepPlaces places;
    places.d0x = float(-(m_[0][0] * step.xi0 + m_[0][1] * step.eta0));
    places.d0y = float(-(m_[1][0] * step.xi0 + m_[1][1] * step.eta0));
    places.d1x = float(-(m_[0][0] * step.xi1 + m_[0][1] * step.eta1));
    places.d1y = float(-(m_[1][0] * step.xi1 + m_[1][1] * step.eta1));
    places.n = double(shifts_);
    places.dt = dt;
    places.r = float(radius_);
    places.w = float(width_);
    places.h = float(height_);
    FindNearStars(places.d0x, places.d0y, places.d1x, places.d1y);
    if (WideArithmetic()) {
        IntegrateNearWide(places);
        return;
    }
    for (size_t k = 0; k < near_.count; ++k)
        IntegrateStar(k, places);
}

void CcdSim::IntegrateStar(size_t k, const StepPlaces& step)
{
    NearGroup& g = near_.groups[k / 4];
    const size_t l = k % 4;
    const float r = step.r, w = step.w, h = step.h;
    const double dt = step.dt;
    const float xa = g.x0[l] + step.d0x, xb = g.x0[l] + step.d1x;
    const float ya = g.y0[l] + step.d0y, yb = g.y0[l] + step.d1y;
    if ((xa < -r && xb < -r) || (xa > w + r && xb > w + r) || (ya < -r && yb < -r) || (ya > h + r && yb > h + r))
        return;
    const double pa = ya + step.n, pb = yb + step.n;
    bool first = g.w[l] <= 0.0;
    if (!first) {
        // The place's range with this step, kept unless it grew too wide.
        const float minX = std::min(std::min(g.minX[l], xa), xb), maxX = std::max(std::max(g.maxX[l], xa), xb);
        const double minP = std::min(std::min(g.minP[l], pa), pb), maxP = std::max(std::max(g.maxP[l], pa), pb);
        if (maxX - minX > kMaxPendingSpread || maxP - minP > double(kMaxPendingSpread)) {
            FlushNear(k);
            first = true;
        } else {
            g.minX[l] = minX;
            g.maxX[l] = maxX;
            g.minP[l] = minP;
            g.maxP[l] = maxP;
        }
    }
    if (first) {
        g.minX[l] = std::min(xa, xb);
        g.maxX[l] = std::max(xa, xb);
        g.minP[l] = std::min(pa, pb);
        g.maxP[l] = std::max(pa, pb);
        // The moments in p are taken about the star's first place, so
        // the squares keep their precision.
        g.pOrigin[l] = pa;
    }
    // Moments of a uniform motion from a to b; the two thirds in one
    // division.
    const double qa = pa - g.pOrigin[l], qb = pb - g.pOrigin[l];
    const __m128d squares = _mm_div_pd(
        _mm_set_pd(dt * (qa * qa + qa * qb + qb * qb), dt * (double(xa) * xa + double(xa) * xb + double(xb) * xb)),
        _mm_set1_pd(3.0));
    g.w[l] += dt;
    g.sx[l] += dt * 0.5 * (double(xa) + xb);
    g.sxx[l] += _mm_cvtsd_f64(squares);
    g.sp[l] += dt * 0.5 * (qa + qb);
    g.spp[l] += _mm_cvtsd_f64(_mm_unpackhi_pd(squares, squares));
}

namespace {

// FloorToInt and CeilToInt of four places: held within a billion pixels
// (a value that is not a number stays one), then rounded.
__attribute__((target("avx2"))) inline __m256d HeldPlaces(__m256d places)
{
    return _mm256_min_pd(_mm256_set1_pd(1e9), _mm256_max_pd(_mm256_set1_pd(-1e9), places));
}

__attribute__((target("avx2"))) inline __m128i FloorBound(__m256d places)
{
    return _mm256_cvttpd_epi32(_mm256_floor_pd(HeldPlaces(places)));
}

__attribute__((target("avx2"))) inline __m128i CeilBound(__m256d places)
{
    return _mm256_cvttpd_epi32(_mm256_ceil_pd(HeldPlaces(places)));
}

// Rows of four doubles to columns and back (its own inverse).
__attribute__((target("avx2"))) inline void Transpose(__m256d& a, __m256d& b, __m256d& c, __m256d& d)
{
    const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
    const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
    a = _mm256_permute2f128_pd(t0, t2, 0x20);
    b = _mm256_permute2f128_pd(t1, t3, 0x20);
    c = _mm256_permute2f128_pd(t0, t2, 0x31);
    d = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The four double lanes whose bits are set in `lanes`.
__attribute__((target("avx2"))) inline __m256d LaneMask(int lanes)
{
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(
        _mm256_and_si256(_mm256_set1_epi64x(lanes), _mm256_setr_epi64x(1, 2, 4, 8)), _mm256_setzero_si256()));
}

// A mask of four float lanes as four double lanes, and back.
__attribute__((target("avx2"))) inline __m256d Widen(__m128 mask)
{
    return _mm256_castps_pd(_mm256_set_m128(_mm_unpackhi_ps(mask, mask), _mm_unpacklo_ps(mask, mask)));
}

__attribute__((target("avx2"))) inline __m128 Narrow(__m256d mask)
{
    const __m256 m = _mm256_castpd_ps(mask);
    return _mm_shuffle_ps(_mm256_castps256_ps128(m), _mm256_extractf128_ps(m, 1), _MM_SHUFFLE(2, 0, 2, 0));
}

} // namespace

__attribute__((target("avx2"))) void CcdSim::DrawLanes(size_t group, int lanes, bool queue)
{
    NearGroup& g = near_.groups[group];
    if (!queue) {
        for (int lane = 0; lane < 4; ++lane)
            if (lanes & (1 << lane))
                FlushNear(4 * group + size_t(lane));
        return;
    }
    for (int lane = 0; lane < 4; ++lane)
        if (lanes & (1 << lane))
            drawQueue_.push_back({g.w[lane], g.sx[lane], g.sp[lane], g.sxx[lane], g.spp[lane], g.pOrigin[lane],
                                  g.flux[lane], 0.0});
    const __m256d drawn = LaneMask(lanes);
    for (double* values : {g.w, g.sx, g.sp, g.sxx, g.spp})
        _mm256_store_pd(values, _mm256_andnot_pd(drawn, _mm256_load_pd(values)));
}

__attribute__((target("avx2"))) void CcdSim::IntegrateNearWide(const StepPlaces& step)
{
    // The comparisons and min/max below take their operands in the order
    // that decides as IntegrateStar's (std::min(a, b) is min(b, a) here),
    // ordered and quiet: a lane that is not a number decides alike.
    const __m128 d0x = _mm_set1_ps(step.d0x), d1x = _mm_set1_ps(step.d1x);
    const __m128 d0y = _mm_set1_ps(step.d0y), d1y = _mm_set1_ps(step.d1y);
    const __m128 lowX = _mm_set1_ps(-step.r), highX = _mm_set1_ps(step.w + step.r), highY = _mm_set1_ps(step.h + step.r);
    const __m128 spreadX = _mm_set1_ps(kMaxPendingSpread);
    const __m256d spreadP = _mm256_set1_pd(double(kMaxPendingSpread));
    const __m256d n = _mm256_set1_pd(step.n), dt = _mm256_set1_pd(step.dt), half = _mm256_set1_pd(step.dt * 0.5);
    const __m256d three = _mm256_set1_pd(3.0), zero = _mm256_setzero_pd();
    // A Gaussian star's drawing waits for the others of the step.
    const bool queue = optics_.psf == PsfShape::Gaussian;
    NearGroup* const groups = near_.groups.data();
    const size_t count = near_.groups.size();
    for (size_t group = 0; group < count; ++group) {
        NearGroup& g = groups[group];
        const __m128 x0 = _mm_load_ps(g.x0), y0 = _mm_load_ps(g.y0);
        const __m128 xa = _mm_add_ps(x0, d0x), xb = _mm_add_ps(x0, d1x);
        const __m128 ya = _mm_add_ps(y0, d0y), yb = _mm_add_ps(y0, d1y);
        const __m128 outside = _mm_or_ps(
            _mm_or_ps(_mm_and_ps(_mm_cmp_ps(xa, lowX, _CMP_LT_OQ), _mm_cmp_ps(xb, lowX, _CMP_LT_OQ)),
                      _mm_and_ps(_mm_cmp_ps(xa, highX, _CMP_GT_OQ), _mm_cmp_ps(xb, highX, _CMP_GT_OQ))),
            _mm_or_ps(_mm_and_ps(_mm_cmp_ps(ya, lowX, _CMP_LT_OQ), _mm_cmp_ps(yb, lowX, _CMP_LT_OQ)),
                      _mm_and_ps(_mm_cmp_ps(ya, highY, _CMP_GT_OQ), _mm_cmp_ps(yb, highY, _CMP_GT_OQ))));
        const int moving = ~_mm_movemask_ps(outside) & 0xF;
        if (moving == 0)
            continue;
        const __m256d pa = _mm256_add_pd(_mm256_cvtps_pd(ya), n), pb = _mm256_add_pd(_mm256_cvtps_pd(yb), n);
        const __m256d xad = _mm256_cvtps_pd(xa), xbd = _mm256_cvtps_pd(xb);
        // The moments' terms in x do not depend on the star's light so far.
        const __m256d sumX = _mm256_mul_pd(half, _mm256_add_pd(xad, xbd));
        const __m256d squareX = _mm256_div_pd(
            _mm256_mul_pd(dt, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(xad, xad), _mm256_mul_pd(xad, xbd)),
                                            _mm256_mul_pd(xbd, xbd))),
            three);
        __m256d w = _mm256_load_pd(g.w);
        const __m256d minP = _mm256_load_pd(g.minP), maxP = _mm256_load_pd(g.maxP);
        const __m128 minX = _mm_load_ps(g.minX), maxX = _mm_load_ps(g.maxX);
        __m256d first = _mm256_cmp_pd(w, zero, _CMP_LE_OQ);
        __m128 newMinX = _mm_min_ps(xb, _mm_min_ps(xa, minX)), newMaxX = _mm_max_ps(xb, _mm_max_ps(xa, maxX));
        __m256d newMinP = _mm256_min_pd(pb, _mm256_min_pd(pa, minP));
        __m256d newMaxP = _mm256_max_pd(pb, _mm256_max_pd(pa, maxP));
        const int wide = _mm_movemask_ps(_mm_cmp_ps(_mm_sub_ps(newMaxX, newMinX), spreadX, _CMP_GT_OQ)) |
                         _mm256_movemask_pd(_mm256_cmp_pd(_mm256_sub_pd(newMaxP, newMinP), spreadP, _CMP_GT_OQ));
        int starting = _mm256_movemask_pd(first);
        const int flush = moving & ~starting & wide;
        if (flush != 0) {
            // Drawn in the near stars' order; they then start afresh, as
            // the others go on (no other lane can have grown too wide).
            DrawLanes(group, flush, queue);
            w = _mm256_load_pd(g.w);
            first = _mm256_or_pd(first, LaneMask(flush));
            starting |= flush;
        }
        const __m256d sx = _mm256_load_pd(g.sx), sxx = _mm256_load_pd(g.sxx);
        const __m256d sp = _mm256_load_pd(g.sp), spp = _mm256_load_pd(g.spp);
        const __m256d origin = _mm256_load_pd(g.pOrigin);
        if (moving == 0xF && starting == 0) {
            // Each of the four moves on from the light it holds: no lane
            // keeps its values or starts afresh.
            const __m256d qa = _mm256_sub_pd(pa, origin), qb = _mm256_sub_pd(pb, origin);
            const __m256d squareP = _mm256_div_pd(
                _mm256_mul_pd(dt, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(qa, qa), _mm256_mul_pd(qa, qb)),
                                                _mm256_mul_pd(qb, qb))),
                three);
            _mm256_store_pd(g.w, _mm256_add_pd(w, dt));
            _mm256_store_pd(g.sx, _mm256_add_pd(sx, sumX));
            _mm256_store_pd(g.sxx, _mm256_add_pd(sxx, squareX));
            _mm256_store_pd(g.sp, _mm256_add_pd(sp, _mm256_mul_pd(half, _mm256_add_pd(qa, qb))));
            _mm256_store_pd(g.spp, _mm256_add_pd(spp, squareP));
            _mm256_store_pd(g.minP, newMinP);
            _mm256_store_pd(g.maxP, newMaxP);
            _mm_store_ps(g.minX, newMinX);
            _mm_store_ps(g.maxX, newMaxX);
            continue;
        }
        const __m128 firstX = Narrow(first);
        newMinX = _mm_blendv_ps(newMinX, _mm_min_ps(xb, xa), firstX);
        newMaxX = _mm_blendv_ps(newMaxX, _mm_max_ps(xb, xa), firstX);
        newMinP = _mm256_blendv_pd(newMinP, _mm256_min_pd(pb, pa), first);
        newMaxP = _mm256_blendv_pd(newMaxP, _mm256_max_pd(pb, pa), first);
        const __m256d newOrigin = _mm256_blendv_pd(origin, pa, first);
        const __m256d qa = _mm256_sub_pd(pa, newOrigin), qb = _mm256_sub_pd(pb, newOrigin);
        const __m256d squareP = _mm256_div_pd(
            _mm256_mul_pd(dt, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(qa, qa), _mm256_mul_pd(qa, qb)),
                                            _mm256_mul_pd(qb, qb))),
            three);
        // A lane outside keeps every value.
        const __m128 move = _mm_andnot_ps(outside, _mm_castsi128_ps(_mm_set1_epi32(-1)));
        const __m256d moveP = Widen(move);
        _mm256_store_pd(g.w, _mm256_blendv_pd(w, _mm256_add_pd(w, dt), moveP));
        _mm256_store_pd(g.sx, _mm256_blendv_pd(sx, _mm256_add_pd(sx, sumX), moveP));
        _mm256_store_pd(g.sxx, _mm256_blendv_pd(sxx, _mm256_add_pd(sxx, squareX), moveP));
        const __m256d sumP = _mm256_mul_pd(half, _mm256_add_pd(qa, qb));
        _mm256_store_pd(g.sp, _mm256_blendv_pd(sp, _mm256_add_pd(sp, sumP), moveP));
        _mm256_store_pd(g.spp, _mm256_blendv_pd(spp, _mm256_add_pd(spp, squareP), moveP));
        _mm256_store_pd(g.pOrigin, _mm256_blendv_pd(origin, newOrigin, moveP));
        _mm256_store_pd(g.minP, _mm256_blendv_pd(minP, newMinP, moveP));
        _mm256_store_pd(g.maxP, _mm256_blendv_pd(maxP, newMaxP, moveP));
        _mm_store_ps(g.minX, _mm_blendv_ps(minX, newMinX, move));
        _mm_store_ps(g.maxX, _mm_blendv_ps(maxX, newMaxX, move));
    }
    if (!drawQueue_.empty())
        DrawQueuedWide();
}

void CcdSim::Flush(ActiveStar& star)
{
    if (star.w <= 0.0)
        return;
    DrawPending(star.w, star.sx, star.sp, star.sxx, star.spp, star.pOrigin, star.flux);
    star.w = star.sx = star.sp = star.sxx = star.spp = 0.0;
}

void CcdSim::FlushNear(size_t k)
{
    NearGroup& g = near_.groups[k / 4];
    const size_t l = k % 4;
    if (g.w[l] <= 0.0)
        return;
    DrawPending(g.w[l], g.sx[l], g.sp[l], g.sxx[l], g.spp[l], g.pOrigin[l], g.flux[l]);
    g.w[l] = g.sx[l] = g.sp[l] = g.sxx[l] = g.spp[l] = 0.0;
}

void CcdSim::DrawPending(double w, double sx, double sp, double sxx, double spp, double pOrigin, float flux)
{
    if (optics_.psf == PsfShape::Gaussian && WideArithmetic()) {
        drawQueue_.push_back({w, sx, sp, sxx, spp, pOrigin, flux, 0.0});
        DrawQueuedWide();
        return;
    }
    const double meanX = sx / w, meanQ = sp / w;
    const double varX = std::max(0.0, sxx / w - meanX * meanX);
    const double varP = std::max(0.0, spp / w - meanQ * meanQ);
    const double meanP = pOrigin + meanQ;
    const double electrons = double(flux) * w;
    const double y = meanP - double(shifts_);
    if (optics_.psf == PsfShape::Moffat) {
        const double k = 8.0 * std::log(2.0);
        DrawMoffat(meanX, y, std::sqrt(sigmaX_ * sigmaX_ * k + k * varX), std::sqrt(sigmaY_ * sigmaY_ * k + k * varP),
                   electrons);
    } else {
        DrawGaussian(meanX, y, std::sqrt(sigmaX_ * sigmaX_ + varX), std::sqrt(sigmaY_ * sigmaY_ + varP), electrons);
    }
}

void CcdSim::DrawGaussian(double x, double y, double sigmaX, double sigmaY, double electrons)
{
    const int x0 = std::max(0, FloorToInt(x - 4.0 * sigmaX - 1.0));
    const int x1 = std::min(width_ - 1, CeilToInt(x + 4.0 * sigmaX + 1.0));
    const int y0 = std::max(0, FloorToInt(y - 4.0 * sigmaY - 1.0));
    const int y1 = std::min(height_ - 1, CeilToInt(y + 4.0 * sigmaY + 1.0));
    if (x0 > x1 || y0 > y1)
        return;
    const int n = x1 - x0 + 1, height = y1 - y0 + 1;
    double* const fx = Room(columnFractions_, n + kFractionRoom + 1) + 1;
    double* const fy = Room(rowFractions_, height + kFractionRoom + 1) + 1;
    PixelFractions(x, sigmaX, x0, n, fx);
    PixelFractions(y, sigmaY, y0, height, fy);
    AddStarRows(charge_.data(), width_, height_, RingRow(y0), height, x0, n, fx, fy, electrons);
}

__attribute__((target("avx2"))) void CcdSim::DrawQueuedWide()
{
    // First every star's place, widths and pixel fractions, which depend
    // on no pixel, four stars at a time and then one star after the other
    // without waiting for the last; then the rows in the queue's order, so
    // each pixel takes its additions in the order the stars were drawn.
    // The places, widths and bounds are DrawPending's and DrawGaussian's:
    // the same operations in each lane, so the same values. max(v, 0) is
    // std::max(0, v), a value that is not a number included.
    const size_t count = drawQueue_.size();
    // The last four are filled up with stars that draw nothing.
    while (drawQueue_.size() % 4 != 0)
        drawQueue_.push_back({1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
    const double* table = cdfTable_;
    const __m256d shifts = _mm256_set1_pd(double(shifts_)), zero = _mm256_setzero_pd();
    const __m256d squareX = _mm256_set1_pd(sigmaX_ * sigmaX_), squareY = _mm256_set1_pd(sigmaY_ * sigmaY_);
    const __m256d one = _mm256_set1_pd(1.0), four = _mm256_set1_pd(4.0);
    const __m128i lastColumn = _mm_set1_epi32(width_ - 1), lastRow = _mm_set1_epi32(height_ - 1);
    queuedRows_.clear();
    size_t used = 0;
    for (size_t i = 0; i < count; i += 4) {
        const QueuedDraw* draws = drawQueue_.data() + i;
        __m256d w = _mm256_loadu_pd(&draws[0].w), sx = _mm256_loadu_pd(&draws[1].w);
        __m256d sp = _mm256_loadu_pd(&draws[2].w), sxx = _mm256_loadu_pd(&draws[3].w);
        Transpose(w, sx, sp, sxx);
        __m256d spp = _mm256_loadu_pd(&draws[0].spp), origin = _mm256_loadu_pd(&draws[1].spp);
        __m256d flux = _mm256_loadu_pd(&draws[2].spp), unused = _mm256_loadu_pd(&draws[3].spp);
        Transpose(spp, origin, flux, unused);
        const __m256d meanX = _mm256_div_pd(sx, w), meanQ = _mm256_div_pd(sp, w);
        const __m256d varX = _mm256_max_pd(_mm256_sub_pd(_mm256_div_pd(sxx, w), _mm256_mul_pd(meanX, meanX)), zero);
        const __m256d varP = _mm256_max_pd(_mm256_sub_pd(_mm256_div_pd(spp, w), _mm256_mul_pd(meanQ, meanQ)), zero);
        const __m256d sigmaX = _mm256_sqrt_pd(_mm256_add_pd(squareX, varX));
        const __m256d sigmaY = _mm256_sqrt_pd(_mm256_add_pd(squareY, varP));
        const __m256d meanY = _mm256_sub_pd(_mm256_add_pd(origin, meanQ), shifts);
        const __m256d reachX = _mm256_mul_pd(four, sigmaX), reachY = _mm256_mul_pd(four, sigmaY);
        alignas(32) double x[4], y[4], scaleX[4], scaleY[4], electrons[4];
        alignas(16) int x0[4], x1[4], y0[4], y1[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(x0),
                        _mm_max_epi32(FloorBound(_mm256_sub_pd(_mm256_sub_pd(meanX, reachX), one)),
                                      _mm_setzero_si128()));
        _mm_store_si128(reinterpret_cast<__m128i*>(x1),
                        _mm_min_epi32(CeilBound(_mm256_add_pd(_mm256_add_pd(meanX, reachX), one)), lastColumn));
        _mm_store_si128(reinterpret_cast<__m128i*>(y0),
                        _mm_max_epi32(FloorBound(_mm256_sub_pd(_mm256_sub_pd(meanY, reachY), one)),
                                      _mm_setzero_si128()));
        _mm_store_si128(reinterpret_cast<__m128i*>(y1),
                        _mm_min_epi32(CeilBound(_mm256_add_pd(_mm256_add_pd(meanY, reachY), one)), lastRow));
        _mm256_store_pd(x, meanX);
        _mm256_store_pd(y, meanY);
        _mm256_store_pd(scaleX, _mm256_div_pd(one, sigmaX));
        _mm256_store_pd(scaleY, _mm256_div_pd(one, sigmaY));
        _mm256_store_pd(electrons, _mm256_mul_pd(flux, w));
        const size_t lanes = std::min<size_t>(4, count - i);
        for (size_t lane = 0; lane < lanes; ++lane) {
            if (x0[lane] > x1[lane] || y0[lane] > y1[lane])
                continue;
            QueuedRows rows;
            rows.x0 = x0[lane];
            rows.n = x1[lane] - x0[lane] + 1;
            rows.height = y1[lane] - y0[lane] + 1;
            rows.ring = RingRow(y0[lane]);
            rows.electrons = electrons[lane];
            // Each way's fractions have a value of room before them and
            // kFractionRoom after the longer way's.
            const int span = std::max(rows.n, rows.height);
            rows.fx = used + 1;
            rows.fy = rows.fx + size_t(span) + kFractionRoom + 1;
            used = rows.fy + size_t(span) + kFractionRoom;
            if (queuedFractions_.size() < used)
                queuedFractions_.resize(2 * used);
            double* const fractions = queuedFractions_.data();
            PixelFractionsWide(table, x[lane], scaleX[lane], rows.x0, y[lane], scaleY[lane], y0[lane], span,
                               fractions + rows.fx, fractions + rows.fy);
            queuedRows_.push_back(rows);
        }
    }
    drawQueue_.clear();
    const double* const fractions = queuedFractions_.data();
    for (const QueuedRows& rows : queuedRows_)
        AddStarRowsWide(charge_.data(), width_, height_, rows.ring, rows.height, rows.x0, rows.n, fractions + rows.fx,
                        fractions + rows.fy, rows.electrons);
}

void CcdSim::DrawMoffat(double x, double y, double fwhmX, double fwhmY, double electrons)
{
    const double beta = optics_.moffatBeta;
    const double toAlpha = 1.0 / (2.0 * std::sqrt(std::pow(2.0, 1.0 / beta) - 1.0));
    const double alphaX = fwhmX * toAlpha, alphaY = fwhmY * toAlpha;
    const double norm = electrons * (beta - 1.0) / (kPi * alphaX * alphaY);
    const int x0 = std::max(0, int(std::floor(x - 4.0 * fwhmX - 1.0)));
    const int x1 = std::min(width_ - 1, int(std::ceil(x + 4.0 * fwhmX + 1.0)));
    const int y0 = std::max(0, int(std::floor(y - 4.0 * fwhmY - 1.0)));
    const int y1 = std::min(height_ - 1, int(std::ceil(y + 4.0 * fwhmY + 1.0)));
    for (int row = y0; row <= y1; ++row) {
        float* pixels = Row(row);
        const double dy = (row + 0.5 - y) / alphaY;
        for (int col = x0; col <= x1; ++col) {
            const double dx = (col + 0.5 - x) / alphaX;
            pixels[col] += float(norm * std::pow(1.0 + dx * dx + dy * dy, -beta));
        }
    }
}

void CcdSim::ReturnNearStars()
{
    if (!nearValid_)
        return;
    for (size_t k = 0; k < near_.count; ++k) {
        const NearGroup& g = near_.groups[k / 4];
        const size_t l = k % 4;
        ActiveStar& star = active_[size_t(near_.index[k])];
        star.w = g.w[l];
        star.sx = g.sx[l];
        star.sp = g.sp[l];
        star.sxx = g.sxx[l];
        star.spp = g.spp[l];
        star.pOrigin = g.pOrigin[l];
        star.minP = g.minP[l];
        star.maxP = g.maxP[l];
        star.minX = g.minX[l];
        star.maxX = g.maxX[l];
    }
    nearValid_ = false;
}

void CcdSim::FindNearStars(float d0x, float d0y, float d1x, float d1y)
{
    const auto inside = [this](float dx, float dy) {
        return dx >= nearLow_[0] && dx <= nearHigh_[0] && dy >= nearLow_[1] && dy <= nearHigh_[1];
    };
    if (nearValid_ && inside(d0x, d0y) && inside(d1x, d1y))
        return;
    ReturnNearStars();
    // The displacements of the steps to come, within the slack of this
    // one's: a star left out lies beyond the drawing radius on one side of
    // the chip for all of them, from both ends of every step, which is where
    // the integration passes a star by (rounding keeps the order of sums,
    // so the same comparisons decide). A star holding light not yet drawn
    // always stays in.
    constexpr float kHalfSlack = kNearSlack / 2;
    nearLow_[0] = std::min(d0x, d1x) - kHalfSlack;
    nearHigh_[0] = std::max(d0x, d1x) + kHalfSlack;
    nearLow_[1] = std::min(d0y, d1y) - kHalfSlack;
    nearHigh_[1] = std::max(d0y, d1y) + kHalfSlack;
    near_.index.clear();
    const float r = float(radius_);
    const float w = float(width_), h = float(height_);
    for (size_t i = 0; i < active_.size(); ++i) {
        const ActiveStar& star = active_[i];
        const bool beyond = star.x0 + nearHigh_[0] < -r || star.x0 + nearLow_[0] > w + r ||
                            star.y0 + nearHigh_[1] < -r || star.y0 + nearLow_[1] > h + r;
        if (star.w > 0.0 || !beyond)
            near_.index.push_back(int(i));
    }
    near_.count = near_.index.size();
    // The filling stands so far off the chip that no step reaches it.
    NearGroup filling{};
    std::fill(std::begin(filling.x0), std::end(filling.x0), 1e30f);
    std::fill(std::begin(filling.y0), std::end(filling.y0), 1e30f);
    near_.groups.assign((near_.count + 3) / 4, filling);
    for (size_t k = 0; k < near_.count; ++k) {
        NearGroup& g = near_.groups[k / 4];
        const size_t l = k % 4;
        const ActiveStar& star = active_[size_t(near_.index[k])];
        g.w[l] = star.w;
        g.sx[l] = star.sx;
        g.sp[l] = star.sp;
        g.sxx[l] = star.sxx;
        g.spp[l] = star.spp;
        g.pOrigin[l] = star.pOrigin;
        g.minP[l] = star.minP;
        g.maxP[l] = star.maxP;
        g.x0[l] = star.x0;
        g.y0[l] = star.y0;
        g.minX[l] = star.minX;
        g.maxX[l] = star.maxX;
        g.flux[l] = star.flux;
    }
    nearValid_ = true;
}

void CcdSim::FlushBeforeShift(int64_t rows)
{
    const double n = double(shifts_);
    // Only a star near the chip holds light not yet drawn.
    if (!nearValid_) {
        for (auto& star : active_)
            if (star.w > 0.0 && (star.minP - n - radius_ < double(rows) || star.maxP - n + radius_ >= double(height_)))
                Flush(star);
        return;
    }
    if (WideArithmetic()) {
        FlushNearBeforeShiftWide(rows);
        return;
    }
    for (size_t k = 0; k < near_.count; ++k) {
        const NearGroup& g = near_.groups[k / 4];
        const size_t l = k % 4;
        if (g.w[l] <= 0.0)
            continue;
        if (g.minP[l] - n - radius_ < double(rows) || g.maxP[l] - n + radius_ >= double(height_))
            FlushNear(k);
    }
}

__attribute__((target("avx2"))) void CcdSim::FlushNearBeforeShiftWide(int64_t rows)
{
    // FlushBeforeShift's tests on four stars at once, ordered and quiet as
    // there; the stars are drawn in their order.
    const __m256d n = _mm256_set1_pd(double(shifts_)), radius = _mm256_set1_pd(radius_);
    const __m256d leaving = _mm256_set1_pd(double(rows)), top = _mm256_set1_pd(double(height_));
    const __m256d zero = _mm256_setzero_pd();
    const bool queue = optics_.psf == PsfShape::Gaussian;
    const NearGroup* const groups = near_.groups.data();
    const size_t count = near_.groups.size();
    for (size_t group = 0; group < count; ++group) {
        const NearGroup& g = groups[group];
        const __m256d w = _mm256_load_pd(g.w);
        const __m256d minP = _mm256_load_pd(g.minP), maxP = _mm256_load_pd(g.maxP);
        const __m256d low = _mm256_cmp_pd(_mm256_sub_pd(_mm256_sub_pd(minP, n), radius), leaving, _CMP_LT_OQ);
        const __m256d high = _mm256_cmp_pd(_mm256_add_pd(_mm256_sub_pd(maxP, n), radius), top, _CMP_GE_OQ);
        const __m256d pending = _mm256_cmp_pd(w, zero, _CMP_NLE_UQ);
        const int flush = _mm256_movemask_pd(_mm256_and_pd(pending, _mm256_or_pd(low, high)));
        if (flush == 0)
            continue;
        DrawLanes(group, flush, queue);
    }
    if (!drawQueue_.empty())
        DrawQueuedWide();
}

void CcdSim::FlushAllStars()
{
    ReturnNearStars();
    for (auto& star : active_)
        Flush(star);
}

void CcdSim::ShiftOneRow(int emptyStart, int emptyLength)
{
    float* out = charge_.data() + size_t(base_) * size_t(width_);
    std::fill(out, out + emptyStart, 0.0f);
    std::fill(out + emptyStart + emptyLength, out + width_, 0.0f);
    // The emptied row re-enters at the top.
    darkMark_[size_t(base_)] = darkIntegral_;
    skyMark_[size_t(base_)] = skyIntegral_;
    base_ = RingRow(1);
    ++shifts_;
}

void CcdSim::Clear()
{
    std::fill(charge_.begin(), charge_.end(), 0.0f);
    std::fill(darkMark_.begin(), darkMark_.end(), darkIntegral_);
    std::fill(skyMark_.begin(), skyMark_.end(), skyIntegral_);
    ReturnNearStars();
    for (auto& star : active_)
        star.w = star.sx = star.sp = star.sxx = star.spp = 0.0;
}

void CcdSim::Dump(int64_t rows)
{
    if (rows <= 0)
        return;
    if (rows >= height_) {
        Clear();
        shifts_ += rows;
        return;
    }
    FlushBeforeShift(rows);
    for (int64_t i = 0; i < rows; ++i)
        ShiftOneRow();
}

void CcdSim::ReadLine(const ModeBinning& binning, int start, int length, uint16_t* out)
{
    const int h = binning.horizontal;
    FlushBeforeShift(binning.vertical);
    if (h == 1 && binning.vertical == 1 && WideArithmetic()) {
        // One row as it stands, digitised before the shift empties it.
        const size_t ring = size_t(base_);
        const float uniform = float(h * ((darkIntegral_ - darkMark_[ring]) + (skyIntegral_ - skyMark_[ring])));
        DrawNoise(length);
        DigitiseRowWide(Row(0) + start, uniform, lineNoise_.data(), length, out);
        ShiftOneRow(start, length);
        // The hot pixels' places in the charge move with every shift: the
        // next step's are fetched while the line goes its way.
        for (const HotPixel& hot : hotPixels_)
            _mm_prefetch(reinterpret_cast<const char*>(Row(hot.y) + hot.x), _MM_HINT_T0);
        return;
    }
    float* acc = lineAccumulator_.data();
    std::fill(acc, acc + length, 0.0f);
    for (int k = 0; k < binning.vertical; ++k) {
        const float* row = Row(0);
        const size_t ring = size_t(base_);
        const float uniform = float(h * ((darkIntegral_ - darkMark_[ring]) + (skyIntegral_ - skyMark_[ring])));
        const float* first = row + size_t(start) * size_t(h);
        if (h == 1) {
            AddRow(acc, first, uniform, length);
        } else {
            for (int j = 0; j < length; ++j) {
                float sum = uniform;
                for (int i = 0; i < h; ++i)
                    sum += first[j * h + i];
                acc[j] += sum;
            }
        }
        ShiftOneRow();
    }

    DrawNoise(length);
    Digitise(acc, lineNoise_.data(), length, out);
}

namespace {

// Whether the processor takes a field of bits out of a number in one step
// (with the wide registers, unless a test asks for the plain steps).
bool FieldInstructions()
{
    static const bool fields = __builtin_cpu_supports("bmi");
    return fields && WideArithmetic();
}

// DrawNoise's whole draws, each field taken out in one step; returns how
// many deviates it drew.
__attribute__((target("bmi"))) int DrawNoiseFields(SimRandom& random, const float* normal, float* z, int length)
{
    int j = 0;
    for (; j + 5 <= length; j += 5) {
        const uint64_t bits = random.Next();
        z[j] = normal[_bextr_u64(bits, 0, kNormalTableBits)];
        z[j + 1] = normal[_bextr_u64(bits, kNormalTableBits, kNormalTableBits)];
        z[j + 2] = normal[_bextr_u64(bits, 2 * kNormalTableBits, kNormalTableBits)];
        z[j + 3] = normal[_bextr_u64(bits, 3 * kNormalTableBits, kNormalTableBits)];
        z[j + 4] = normal[_bextr_u64(bits, 4 * kNormalTableBits, kNormalTableBits)];
    }
    return j;
}

} // namespace

void CcdSim::DrawNoise(int length)
{
    // The noise draws first, in the generator's order (12 bits each, five
    // to a 64-bit number); the pixels' arithmetic then runs four at a time.
    const float* normal = NormalTable();
    float* z = lineNoise_.data();
    constexpr uint64_t mask = (1u << kNormalTableBits) - 1;
    constexpr int perDraw = 64 / kNormalTableBits;
    static_assert(perDraw == 5, "five deviates to a draw");
    // The generator's state stays in registers through the line.
    SimRandom random = noiseRandom_;
    int j = 0;
    if (FieldInstructions())
        j = DrawNoiseFields(random, normal, z, length);
    for (; j + perDraw <= length; j += perDraw) {
        const uint64_t bits = random.Next();
        z[j] = normal[bits & mask];
        z[j + 1] = normal[(bits >> kNormalTableBits) & mask];
        z[j + 2] = normal[(bits >> (2 * kNormalTableBits)) & mask];
        z[j + 3] = normal[(bits >> (3 * kNormalTableBits)) & mask];
        z[j + 4] = normal[(bits >> (4 * kNormalTableBits)) & mask];
    }
    // The line's last pixels take the first deviates of one more draw.
    if (j < length) {
        uint64_t bits = random.Next();
        for (; j < length; ++j, bits >>= kNormalTableBits)
            z[j] = normal[bits & mask];
    }
    noiseRandom_ = random;
}

__attribute__((target("avx2"))) void CcdSim::DigitiseRowWide(float* row, float uniform, const float* z,
                                                             int length, uint16_t* out)
{
    // Digitise of the electrons 0 + (row + uniform), as ReadLine sums them
    // for one unbinned row, eight pixels at a time.
    const float readVariance = float(noise_.readNoiseE * noise_.readNoiseE);
    const float toAdu = float(1.0 / gain_);
    const float bias = float(noise_.biasAdu) + 0.5f;
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f), share = _mm256_set1_ps(uniform);
    const __m256 variance = _mm256_set1_ps(readVariance), adu = _mm256_set1_ps(toAdu), offset = _mm256_set1_ps(bias);
    const __m256i half = _mm256_set1_epi32(32768);
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    int j = 0;
    for (; j + 8 <= length; j += 8) {
        const __m256 sum = _mm256_add_ps(zero, _mm256_add_ps(_mm256_loadu_ps(row + j), share));
        _mm256_storeu_ps(row + j, zero);
        const __m256 e = _mm256_max_ps(zero, sum);
        const __m256 noise = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_add_ps(e, variance)), _mm256_loadu_ps(z + j));
        const __m256 value = _mm256_add_ps(offset, _mm256_mul_ps(_mm256_add_ps(e, noise), adu));
        const __m256 cut = _mm256_min_ps(_mm256_max_ps(value, zero), top);
        const __m256i words = _mm256_sub_epi32(_mm256_cvttps_epi32(cut), half);
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_xor_si128(packed, sign));
    }
    for (; j < length; ++j) {
        const float e = std::max(0.0f + (row[j] + uniform), 0.0f);
        row[j] = 0.0f;
        const float value = bias + (e + std::sqrt(e + readVariance) * z[j]) * toAdu;
        out[j] = value <= 0.0f ? 0 : (value >= 65535.0f ? 65535 : uint16_t(value));
    }
}

void CcdSim::AddRow(float* acc, const float* row, float uniform, int length)
{
    int j = 0;
    const __m128 u = _mm_set1_ps(uniform);
    for (; j + 4 <= length; j += 4)
        _mm_storeu_ps(acc + j, _mm_add_ps(_mm_loadu_ps(acc + j), _mm_add_ps(_mm_loadu_ps(row + j), u)));
    for (; j < length; ++j)
        acc[j] += row[j] + uniform;
}

void CcdSim::Digitise(const float* electrons, const float* z, int length, uint16_t* out) const
{
    // Photon and read noise, gain, bias, the converter's range: for each
    // pixel bias + (e + sqrt(e + read noise^2) z) / gain, e the electrons
    // (none below 0), cut to 0..65535. The same single-precision steps in
    // the same order four pixels at a time as one at a time.
    const float readVariance = float(noise_.readNoiseE * noise_.readNoiseE);
    const float toAdu = float(1.0 / gain_);
    const float bias = float(noise_.biasAdu) + 0.5f;
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
    const __m128 variance = _mm_set1_ps(readVariance), adu = _mm_set1_ps(toAdu), offset = _mm_set1_ps(bias);
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    int j = 0;
    for (; j + 8 <= length; j += 8) {
        __m128i words[2];
        for (int q = 0; q < 2; ++q) {
            // max(0, e) keeps e where e is not below 0 (a NaN included), as
            // std::max(e, 0) does.
            const __m128 e = _mm_max_ps(zero, _mm_loadu_ps(electrons + j + 4 * q));
            const __m128 noise = _mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(e, variance)), _mm_loadu_ps(z + j + 4 * q));
            const __m128 value = _mm_add_ps(offset, _mm_mul_ps(_mm_add_ps(e, noise), adu));
            // Cut to 0..65535 (a NaN to 0) and truncated, as the cast does.
            const __m128 cut = _mm_min_ps(_mm_max_ps(value, zero), top);
            words[q] = _mm_sub_epi32(_mm_cvttps_epi32(cut), half);
        }
        // 32-bit to 16-bit through the signed range, then back.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_xor_si128(_mm_packs_epi32(words[0], words[1]), sign));
    }
    for (; j < length; ++j) {
        const float e = std::max(electrons[j], 0.0f);
        const float value = bias + (e + std::sqrt(e + readVariance) * z[j]) * toAdu;
        out[j] = value <= 0.0f ? 0 : (value >= 65535.0f ? 65535 : uint16_t(value));
    }
}

double CcdSim::ChargeAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0.0;
    const size_t ring = size_t((base_ + y) % height_);
    return Row(y)[x] + (darkIntegral_ - darkMark_[ring]) + (skyIntegral_ - skyMark_[ring]);
}

} // namespace driver
