/*
 * Measures how evenly the lines of an image were read, from the differences between neighbouring
 * line stamps, and turns the result into message texts. The kind of image picks one of two
 * calculations: one over consecutive lines with a histogram, one that skips the step between
 * frames. Both first get the usable stamp count, then make two passes, since the deviations need
 * the finished mean. Times stay in seconds throughout and are scaled to the display unit only for
 * the texts and histogram bins; Edit2 is in seconds.
 */
#include "app/time_stamp_statistics.h"

#include <array>
#include <cmath>

#include "app/time_stamp_files.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "platform/notifier.h"

namespace {

const char* const kNoClock = " Error: TimeDate2a==NULL in TTimeStampForm::ShowTimeStampData1Click(TObject *Sender)";
const char* const kNoStamps = " No time stamp information saved ";
// Used by two checks: fewer than 20 stamps, and fewer than 10 differences left after the start-up
// lines are skipped.
const char* const kNotEnough = " Not enough lines read, can not calculate";

// The page loop in LineStatistics reads four pages of 50 bins, up to index 199, so this size and
// that loop must change together.
constexpr int kBins = 200;

// With width 5 and spread 1.8, "20" lacks 3 characters and gets 3 + ceil(1.67) = 5 blanks. A text
// already at the width gets none; the size test also keeps the unsigned subtraction from wrapping.
std::string Pad(const std::string& text, std::size_t width, double spread)
{
    const std::size_t k = text.size() < width ? width - text.size() : 0;
    const std::size_t extra = static_cast<std::size_t>(std::ceil(static_cast<double>(k) / spread));
    return std::string(k + extra, ' ') + text;
}

std::string Int(long long value) { return core::FormatInt(value); }

// Holds a reference, so the clock must outlive it. The index is not checked; callers stay below
// the count from StampsUsed.
struct Stamps {
    const core::TimeDate& clock;
    long double operator[](int i) const { return clock.LineStamps[static_cast<std::size_t>(i)]; }
};

// The smallest of the stamp count, the capacity and the vector's size, so an index below it is
// inside LineStamps. A negative count becomes 0.
int StampsUsed(const core::TimeDate& clock)
{
    long long n = clock.StampCount;
    n = std::min<long long>(n, clock.GetStampCapacity());
    n = std::min<long long>(n, static_cast<long long>(clock.LineStamps.size()));
    return static_cast<int>(std::max<long long>(n, 0));
}

// The stamps in use, with the line interval taken into the result; 0 (and
// the reason among the messages) when there are too few for statistics.
int StampsForStatistics(const core::TimeDate& clock, TTimeStampStatisticsResult& out)
{
    const int n = StampsUsed(clock);
    if (n == 0) {
        out.Messages.push_back(kNoStamps);
        return 0;
    }
    // Set before the check for 20 stamps, so the caller gets the line time even when the
    // statistics are refused.
    out.TimePerLine = clock.GetLineInterval();
    if (n < 20) {
        out.Messages.push_back(kNotEnough);
        return 0;
    }
    return n;
}

void LineStatistics(const TTimeStampStatisticsInput& in, TTimeStampStatisticsResult& out)
{
    const core::TimeDate& clock = *in.TimeDate2a;
    const Stamps stamp{clock};
    const int n = StampsForStatistics(clock, out);
    if (n == 0)
        return;
    // The first differences are left out, more of them when there are more stamps: 200 stamps
    // start at 30, 100 at 15, 50 at 10. The loops end at n - 2, so the last stamp is not used.
    const int f = n > 190 ? 30 : (n > 90 ? 15 : 10);

    long double sum = 0;
    int count = 0;
    for (int i = f; i <= n - 2; ++i) {
        sum += stamp[i] - stamp[i - 1];
        ++count;
    }
    const long double mean = count > 0 ? sum / count : 0;

    double minAbs = 1.0E9, maxAbs = 0;
    int maxAbsAt = 0;
    long double minDiff = 1.0E10L, maxDiff = 0;
    int minDiffAt = 0, maxDiffAt = 0;
    long double squares = 0;
    std::array<int, kBins> histogram{};
    count = 0;
    for (int i = f; i <= n - 2; ++i) {
        const long double d = stamp[i] - stamp[i - 1];
        const long double dev = mean - d;
        const double absDev = static_cast<double>(std::fabs(dev));
        if (absDev < minAbs) minAbs = absDev;
        if (absDev > maxAbs) {
            maxAbs = absDev;
            maxAbsAt = i;
        }
        // Each bin is 20 display units wide: a deviation of 0.05 s at scale 1000 is 50, times 0.05
        // is 2.5, so bin 2 (40 up to 60). Deviations of 4000 units or more fall in no bin but
        // still count in the maximum and sigma.
        const long long bin = static_cast<long long>(std::trunc(absDev * in.ScaleFactor * 0.05L));
        if (bin >= 0 && bin < kBins) histogram[static_cast<std::size_t>(bin)] += 1;
        if (d < minDiff) {
            minDiff = d;
            minDiffAt = i;
        }
        if (d > maxDiff) {
            maxDiff = d;
            maxDiffAt = i;
        }
        squares += dev * dev;
        ++count;
    }
    // Exactly 20 stamps pass the earlier check but leave only the 9 differences from 10 to 18, so
    // they are refused here; 21 stamps are enough.
    if (count < 10) {
        out.Messages.push_back(kNotEnough);
        return;
    }
    // Divides by the count, not count - 1.
    const long double sigma = std::sqrt(squares / count);
    const std::string& unit = in.UnitText;
    auto t = [&](long double seconds) { return FormatStampNumber(seconds * in.ScaleFactor, 6, 6, '.') + unit; };

    out.Messages.push_back("  Calculatet from number of lines: " + Int(count) + " \n " + "First line, regarded: " +
                           Int(f) + " \n " + " Mean read out time: " + t(mean) + " \n " + " Standard deviation: " +
                           t(sigma) + " \n " + " 3 * Standard deviation: " + t(3 * sigma) + " \n " +
                           " Mean read out time + 3* Standard deviation: " + t(mean + 3 * sigma) + " \n " +
                           " min deviation: " + t(minAbs) + " \n " + " max deviation: " + t(maxAbs) + " " +
                           " in line " + Int(maxAbsAt) + " \n" + " min read out time: " + t(minDiff) + " " +
                           " in line " + Int(minDiffAt) + " \n" + " max read out time: " + t(maxDiff) + " " +
                           " in line " + Int(maxDiffAt));

    // Below 20 units every deviation is in bin 0, and the histogram is left out.
    if (maxAbs * in.ScaleFactor >= 20) {
        const long long maxBin = static_cast<long long>(std::trunc(maxAbs * in.ScaleFactor * 0.05L));
        for (int p = 0; p < 4; ++p) {
            std::string page = p == 0 ? " number of errors  \n " : "";
            // Each row shows bins j and j + 25 side by side, labelled with their lower edges, so a
            // page covers 50 bins.
            for (int j = 50 * p; j <= 50 * p + 24; ++j) {
                page += PadHistogramLabel(Int(20LL * j)) + unit + "   " +
                        PadHistogramCount(Int(histogram[static_cast<std::size_t>(j)])) + "         " +
                        PadHistogramLabel(Int(20LL * (j + 25))) + unit + "   " +
                        PadHistogramCount(Int(histogram[static_cast<std::size_t>(j + 25)])) + " \n";
            }
            out.Messages.push_back(page);
            // Stops after the page that holds the largest deviation: with a maximum of 1000 units,
            // maxBin is 50 and a second page follows.
            if (maxBin < 50LL * (p + 1)) break;
        }
    }
    out.Edit2 = FormatStampNumber(mean + 3 * sigma, 12, 12, '.');
}

void SpeckleStatistics(const TTimeStampStatisticsInput& in, TTimeStampStatisticsResult& out)
{
    const core::TimeDate& clock = *in.TimeDate2a;
    const Stamps stamp{clock};
    const int n = StampsForStatistics(clock, out);
    if (n == 0)
        return;
    // Frames of H lines; the step into a frame's first line is left out. A
    // frame height not yet known (0) leaves nothing out.
    const int h = in.LinesPerFrame > 0 ? in.LinesPerFrame : 1;
    // With 100 lines per frame, i = 100 gives 101 % 100 = 1, so the step from stamp 99 to 100 is
    // skipped. Both passes must use this same test, or the deviations would be taken from a mean
    // of other differences.
    auto frameStart = [h](int i) { return h > 1 && (i + 1) % h == 1; };
    long double sum = 0;
    int count = 0;
    for (int i = 10; i <= n - 2; ++i) {
        if (frameStart(i)) continue;
        sum += stamp[i] - stamp[i - 1];
        ++count;
    }
    const long double mean = count > 0 ? sum / count : 0;
    double minAbs = 1.0E9, maxAbs = 0;
    long double squares = 0;
    count = 0;
    for (int i = 10; i <= n - 2; ++i) {
        if (frameStart(i)) continue;
        const long double dev = mean - (stamp[i] - stamp[i - 1]);
        const double absDev = static_cast<double>(std::fabs(dev));
        if (absDev < minAbs) minAbs = absDev;
        if (absDev > maxAbs) maxAbs = absDev;
        squares += dev * dev;
        ++count;
    }
    // Skipped steps can bring the count below 10 with more than 20 stamps: 25 stamps in frames of
    // 2 lines keep only 7 of 14 differences.
    if (count < 10) {
        out.Messages.push_back(kNotEnough);
        return;
    }
    const long double sigma = std::sqrt(squares / count);
    const std::string& unit = in.UnitText;
    auto t = [&](long double seconds) { return FormatStampNumber(seconds * in.ScaleFactor, 6, 6, '.') + unit; };
    out.Messages.push_back("  Calculatet from number of lines: " + Int(count) + " \n " + " Mean read out time: " +
                           t(mean) + " \n " + " Standard deviation: " + t(sigma) + " \n " +
                           " 3* Standard deviation: " + t(3 * sigma) + " \n " +
                           " Mean read out time + 3* Standard deviation: " + t(mean + 3 * sigma) + " \n " +
                           " min deviation: " + t(minAbs) + " \n " + " max deviation: " + t(maxAbs));
    out.Edit2 = FormatStampNumber(mean + 3 * sigma, 6, 6, '.');
}

} // namespace

std::string PadHistogramLabel(const std::string& text) { return Pad(text, 5, 1.8); }
std::string PadHistogramCount(const std::string& text) { return Pad(text, 7, 1.4); }

TTimeStampStatisticsResult CalculateStandardDevation(const TTimeStampStatisticsInput& input)
{
    TTimeStampStatisticsResult result;
    if (input.TimeDate2a == nullptr) {
        result.Messages.push_back(kNoClock);
        return result;
    }
    const int kind = input.KindOfImage;
    // Any other kind, or kind 6 with IsFastScan neither 0 nor 1, returns an empty result: no
    // messages, no Edit2, no TimePerLine.
    if (kind == 1 || kind == 2 || kind == 3 || (kind == 6 && input.IsFastScan == 1))
        LineStatistics(input, result);
    else if (kind == 6 && input.IsFastScan == 0)
        SpeckleStatistics(input, result);
    return result;
}

TTimeStampStatisticsResult CalculateStandardDevation1Click(const TTimeStampStatisticsInput& input)
{
    TTimeStampStatisticsResult result = CalculateStandardDevation(input);
    for (const std::string& text : result.Messages)
        platform::CurrentNotifier().Message(text, "", platform::DialogKind::Information);
    return result;
}
