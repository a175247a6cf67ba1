#pragma once
// How regularly the lines of an image were read: the differences between
// consecutive line stamps of the time-stamp window's clock, their mean,
// standard deviation, extremes and the histogram of the deviations
// ("Calculate standard devation" of the time-stamp window). The result is
// a list of message texts, the summary for Edit2 and the line time; the
// window shows the texts (always, also under a script) and takes the rest.

#include <optional>
#include <string>
#include <vector>

namespace core {
class TimeDate;
}

struct TTimeStampStatisticsInput {
    const core::TimeDate* TimeDate2a = nullptr;
    int KindOfImage = 0;
    int IsFastScan = 0;
    int LinesPerFrame = 0;
    // Display scale of time values (1000: milliseconds) and its unit.
    long double ScaleFactor = 1000.0L;
    std::string UnitText;
};

struct TTimeStampStatisticsResult {
    // The boxes in order: the refusal, or the summary and the histogram pages.
    std::vector<std::string> Messages;
    // Mean + 3 sigma in seconds, for Edit2 (none after a refusal).
    std::optional<std::string> Edit2;
    // The clock's line interval, taken before the count is checked.
    std::optional<long double> TimePerLine;
};

TTimeStampStatisticsResult CalculateStandardDevation(const TTimeStampStatisticsInput& input);

// The command: works out the statistics and shows its boxes through the
// notifier (whether or not a script runs). The caller writes Edit2 and
// TimePerLine from the result.
TTimeStampStatisticsResult CalculateStandardDevation1Click(const TTimeStampStatisticsInput& input);

// The histogram's cell texts: a label padded to 5 characters and a count
// to 7 with leading blanks, then ceil(k / 1.8) (label) or ceil(k / 1.4)
// (count) further blanks for the k blanks the padding added.
std::string PadHistogramLabel(const std::string& text);
std::string PadHistogramCount(const std::string& text);
