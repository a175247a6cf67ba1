/*
 * Estimates the frequency of a counter and the instant at which it stood at zero from pairs of
 * counter reading and GPS time, and builds a clock from both. AddSample gathers the pairs,
 * CalcFrequency reduces the measured frequencies to one value, and CalcStart then uses that value
 * to project each sample back to counter zero. Both steps can drop outliers and choose between
 * mean, median and winsorized mean. They work on the stored lists in place, so removed or replaced
 * entries stay that way until Clear.
 */
#include "timesync/gps_statistics.h"

#include <algorithm>
#include <cmath>

#include "core/number_format.h"

namespace timesync {

namespace {

std::string G(long double v)
{
    return core::FormatGeneral(v, 15);
}

long double Mean(const std::vector<long double>& v)
{
    if (v.empty())
        return 0.0L;
    long double sum = 0.0L;
    for (long double x : v)
        sum += x;
    return sum / static_cast<long double>(v.size());
}

long double PopulationStdDev(const std::vector<long double>& v)
{
    // -1 marks "no values", which a real deviation cannot be; a single value gives 0.
    if (v.empty())
        return -1.0L;
    long double m = Mean(v);
    long double sum = 0.0L;
    for (long double x : v)
        sum += (x - m) * (x - m);
    return std::sqrt(sum / static_cast<long double>(v.size()));
}

// How many values at each end a winsorized mean replaces.
size_t WinsorCount(size_t n, long double percent)
{
    // The percentage is the total for both ends together, hence 0.005 rather than 0.01: 10 values
    // at 30 percent give 1.5, cut to 1 at each end.
    long double k = std::trunc(static_cast<long double>(n) * percent * 0.005L);
    // Must come before the cast, because converting a negative floating-point value to size_t is
    // undefined.
    if (k < 0)
        k = 0;
    size_t kk = static_cast<size_t>(k);
    // Caps the count at half the list, so that the callers' index n - k - 1 cannot wrap below
    // zero.
    if (2 * kk >= n)
        kk = n / 2;
    return kk;
}

} // namespace

// Takes the time from the first sentence present in the order RMC, GGA, GLL, ZDA, and a date only
// from that same sentence. A GGA time is therefore not joined with a ZDA date; DateKnown is then
// not set and SampleTime falls back on the default date. Without any time it returns false with
// `out` reset.
bool TimeOfSentences(const CNMEAParser& p, SentenceTime& out)
{
    const NMEATime* t = nullptr;
    out = SentenceTime{};
    if (p.RMCTimePresent) {
        t = &p.RMCTime;
        out.Source = 'R';
        if (p.RMCDatePresent) {
            out.Year = p.RMCYear;
            out.Month = p.RMCMonth;
            out.Day = p.RMCDay;
            out.DateKnown = true;
        }
    } else if (p.GGATimePresent) {
        t = &p.GGATime;
        out.Source = 'G';
    } else if (p.GLLTimePresent) {
        t = &p.GLLTime;
        out.Source = 'L';
    } else if (p.ZDATimePresent) {
        t = &p.ZDATime;
        out.Source = 'Z';
        if (p.ZDADatePresent) {
            out.Year = p.ZDAYear;
            out.Month = p.ZDAMonth;
            out.Day = p.ZDADay;
            out.DateKnown = true;
        }
    }
    if (t == nullptr)
        return false;
    out.Hour = t->Hour;
    out.Minute = t->Minute;
    out.Second = t->Second;
    out.Hundredths = t->Hundredths;
    return true;
}

void GPS_TimeDate::SetDefaultDate(int year, int month, int day)
{
    DefaultYear = year;
    DefaultMonth = month;
    DefaultDay = day;
}

// The separate flag is needed because 0 is itself a valid instant. The reference counts only while
// Samples is empty; after that the last sample takes its place.
void GPS_TimeDate::SetReferenceTime(long double secondsSince2005)
{
    hasReference_ = true;
    reference_ = secondsSince2005;
}

bool GPS_TimeDate::SampleTime(const CNMEAParser& parser, bool ignoreHundredths,
                              long double& seconds) const
{
    SentenceTime st;
    if (!TimeOfSentences(parser, st))
        return false;
    // Hundredths become a fraction of the second, so 12 s and 25 hundredths give 12.25, or 12 when
    // they are ignored.
    long double sec = st.Second + (ignoreHundredths ? 0.0L : st.Hundredths / 100.0L);
    if (st.DateKnown) {
        seconds = core::TimeUtility::SecondsSince2005(st.Year, st.Month, st.Day, st.Hour,
                                                      st.Minute, sec);
        return true;
    }
    seconds = core::TimeUtility::SecondsSince2005(DefaultYear, DefaultMonth, DefaultDay,
                                                  st.Hour, st.Minute, sec);
    // A time-only sentence names the day nearest to what is known: the
    // previous sample, else the instant the default date was taken at.
    bool haveRef = !Samples.empty() || hasReference_;
    // Moves the result by whole days until it lies within 12 hours of the reference. With the last
    // sample at 23:59:59 and a sentence of 00:00:00, the default date puts the new time 86399 s
    // too early; adding 86400 places it 1 s after. This relies on the last entry of Samples being
    // the latest one, so samples must be added in order of time.
    if (haveRef) {
        long double ref = !Samples.empty() ? Samples.back().GetTime().GetSeconds() : reference_;
        while (seconds - ref > 43200.0L)
            seconds -= 86400.0L;
        while (ref - seconds > 43200.0L)
            seconds += 86400.0L;
    }
    return true;
}

// Adds one entry to both lists, or to neither when the parser holds no time. The lists are later
// thinned separately, so equal positions need not belong together after the calculations.
bool GPS_TimeDate::AddSample(long double frequency, long double counter,
                             const CNMEAParser& parser, bool ignoreHundredths)
{
    long double seconds = 0;
    if (!SampleTime(parser, ignoreHundredths, seconds))
        return false;
    core::MyRDTSC_DateTime_Compare sample;
    sample.SetCounter(counter);
    sample.SetTime(core::MyTimeDate(seconds, 3));
    Samples.push_back(sample);
    Frequencies.push_back(frequency);
    return true;
}

void GPS_TimeDate::Trace(const std::string& line)
{
    if (TraceList != nullptr)
        TraceList->Add(line);
}

long double GPS_TimeDate::FrequencyMean(const std::vector<long double>& values, bool trace)
{
    if (trace) {
        Trace("rdtsc count diffs (Herz):");
        for (long double v : values)
            Trace(G(v));
    }
    return Mean(values);
}

// Works on a copy, so the caller's order is kept. With an even count the two middle values are
// averaged: 1, 2, 3, 10 give 2.5.
long double GPS_TimeDate::FrequencyMedian(std::vector<long double> values)
{
    size_t n = values.size();
    if (n == 0)
        return 0.0L;
    std::sort(values.begin(), values.end());
    if (n % 2 == 1)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2.0L;
}

long double GPS_TimeDate::FrequencyWinsorizedMean(std::vector<long double> values,
                                                  long double percent, bool trace)
{
    size_t n = values.size();
    std::sort(values.begin(), values.end());
    if (trace) {
        Trace("rdtsc count diffs (Herz) (sorted) :");
        for (long double v : values)
            Trace(G(v));
    }
    // Pulls the k lowest values up to the next one inside and the k highest down likewise, so
    // outliers lose their weight while the count stays n. Sorting first is what puts the extremes
    // at the ends. Two values or fewer are averaged unchanged.
    if (n > 2) {
        size_t k = WinsorCount(n, percent);
        for (size_t i = 0; i < k; ++i) {
            values[i] = values[k];
            values[n - 1 - i] = values[n - k - 1];
        }
    }
    if (trace) {
        Trace("rdtsc count diffs (Herz) (sorted and replaced ) :");
        for (size_t i = 0; i < n; ++i)
            Trace(std::to_string(i) + "    " + G(values[i]));
    }
    return Mean(values);
}

// Makes a single pass with mean and deviation taken over all values, outliers included. Nine
// values of 100 and one of 110 have mean 101 and deviation 3; with factor 2 the limit is 6, so 110
// (distance 9) goes and the rest stay.
void GPS_TimeDate::RemoveSuspectFrequencies(std::vector<long double>& values,
                                            long double sigmaFactor)
{
    if (values.empty())
        return;
    long double m = Mean(values);
    long double s = PopulationStdDev(values);
    Trace(" Standard dev : " + G(s));
    std::vector<long double> kept;
    for (long double x : values) {
        if (std::fabs(x - m) > sigmaFactor * s)
            Trace("removed " + G(x));
        else
            kept.push_back(x);
    }
    values.swap(kept);
}

// Has to run before CalcStart, which reads the Frequency set here. Suspects are removed from the
// member list itself before the estimate, so StdDevFrequency afterwards describes the reduced
// list.
long double GPS_TimeDate::CalcFrequency()
{
    const GpsCalcSettings& s = FrequencySettings;
    auto estimate = [&](bool trace) {
        switch (s.Method) {
        case 0: return FrequencyMean(Frequencies, trace);
        case 1: return FrequencyMedian(Frequencies);
        // Any method other than 0 and 1 means the winsorized mean here, whereas CalcStart keeps
        // the plain mean for values other than 1 and 2.
        default: return FrequencyWinsorizedMean(Frequencies, s.Percent, trace);
        }
    };
    // The estimators receive copies of Frequencies, so listing all of them does not influence the
    // final estimate.
    auto listAll = [&] {
        Trace(" Mean: " + G(FrequencyMean(Frequencies, true)));
        Trace(" WinsorizedMean: " + G(FrequencyWinsorizedMean(Frequencies, s.Percent, true)));
        Trace(" Median: " + G(FrequencyMedian(Frequencies)));
        Trace(" Mean: " + G(FrequencyMean(Frequencies, false)));
    };
    if (s.Trace) {
        listAll();
        if (s.RemoveSuspects) {
            Trace("---------------------------------");
            Trace("Remove suspect values: ");
            RemoveSuspectFrequencies(Frequencies, s.SigmaFactor);
            Trace(" End of removed values ");
            listAll();
        }
    } else if (s.RemoveSuspects) {
        RemoveSuspectFrequencies(Frequencies, s.SigmaFactor);
    }
    Frequency = estimate(false);
    switch (s.Method) {
    case 0: Trace(" Calculated by Mean: "); break;
    case 1: Trace(" Calculated by Median: "); break;
    default: Trace(" Calculated by WinsorizedMean: "); break;
    }
    Trace(" Frequency CPU set to: " + G(Frequency));
    return Frequency;
}

void GPS_TimeDate::TraceStarts()
{
    if (!TimeSettings.Trace)
        return;
    for (const auto& sample : Samples)
        Trace(" Start: " + G(sample.GetStart()) + " Varianz: " + G(sample.GetVariance()));
}

void GPS_TimeDate::RemoveSuspectStarts(long double s)
{
    Trace(" Standard dev : " + G(s));
    Trace("removede Start Time Values: ");
    std::vector<core::MyRDTSC_DateTime_Compare> kept;
    int removed = 0;
    for (const auto& sample : Samples) {
        // A sample's variance is its own squared distance from the mean start, so the root is that
        // distance in seconds. With s = 0.1 and factor 2, a variance of 0.09 means 0.3 > 0.2 and
        // the sample is dropped.
        if (std::sqrt(sample.GetVariance()) > TimeSettings.SigmaFactor * s) {
            Trace("removed " + G(sample.GetVariance()));
            ++removed;
        } else {
            kept.push_back(sample);
        }
    }
    Samples.swap(kept);
    Trace("Start Time Values  removeded: " + std::to_string(removed));
}

long double GPS_TimeDate::StartMedian()
{
    // Reorders the member list, not a copy; the index CalcStart stored in each sample still tells
    // its earlier position.
    std::sort(Samples.begin(), Samples.end(), core::MyRDTSC_DateTime_Compare::StartLess);
    TraceStarts();
    std::vector<long double> starts;
    for (const auto& sample : Samples)
        starts.push_back(sample.GetStart());
    long double m = FrequencyMedian(starts);
    Trace(" Start calculated by Median: " + G(m));
    return m;
}

long double GPS_TimeDate::StartWinsorizedMean()
{
    std::sort(Samples.begin(), Samples.end(), core::MyRDTSC_DateTime_Compare::StartLess);
    if (TimeSettings.Trace) {
        Trace("start times (sorted) :");
        TraceStarts();
    }
    size_t n = Samples.size();
    if (n > 2) {
        size_t k = WinsorCount(n, TimeSettings.Percent);
        for (size_t i = 0; i < k; ++i) {
            // Replaces whole samples, so counter, time and variance move along with the start.
            // CalcStart's mean counter and StdDevTime are then taken over the replaced set.
            Samples[i] = Samples[k];
            Samples[n - 1 - i] = Samples[n - k - 1];
        }
    }
    if (TimeSettings.Trace) {
        Trace("  start times sorted and replaced  :");
        TraceStarts();
    }
    std::vector<long double> starts;
    for (const auto& sample : Samples)
        starts.push_back(sample.GetStart());
    long double m = Mean(starts);
    Trace(" Start calculated by WinsorizedMean: " + G(m));
    return m;
}

bool GPS_TimeDate::CalcStart()
{
    const long double f = Frequency;
    // Written as !(f > 0) so that NaN is refused too; the divisions by f below need a finite
    // positive value.
    if (Samples.empty() || !(f > 0) || !std::isfinite(f))
        return false;
    const bool trace = TimeSettings.Trace;
    std::vector<long double> starts;
    for (size_t i = 0; i < Samples.size(); ++i) {
        auto& sample = Samples[i];
        sample.SetIndex(static_cast<int>(i));
        // The start is the GPS time at which the counter would have read zero. At 1000 counts per
        // second, a counter of 20000 read at 500 s gives 480. Samples with exact times would all
        // give the same start, so the spread shows their timing error.
        sample.SetStart(sample.GetTime().GetSeconds() - sample.GetCounter() / f);
        sample.SetFrequency(f);
        starts.push_back(sample.GetStart());
    }
    long double m = Mean(starts);
    long double sumVar = 0;
    for (auto& sample : Samples) {
        sample.SetVariance((sample.GetStart() - m) * (sample.GetStart() - m));
        sumVar += sample.GetVariance();
    }
    long double s = std::sqrt(sumVar / static_cast<long double>(Samples.size()));
    TraceStarts();
    if (trace)
        Trace(" Start calculated by Mean: " + G(m));
    if (TimeSettings.RemoveSuspects) {
        RemoveSuspectStarts(s);
        starts.clear();
        for (const auto& sample : Samples)
            starts.push_back(sample.GetStart());
        m = Mean(starts);
        if (trace)
            Trace(" Start set to:  calculated by Mean: " + G(m));
    }
    if (TimeSettings.Method == 1) {
        m = StartMedian();
        if (trace)
            Trace(" Start set to:  calculated by Median: " + G(m));
    } else if (TimeSettings.Method == 2) {
        m = StartWinsorizedMean();
        if (trace)
            Trace(" Start set to: calculated by WinsorizedMean: " + G(m));
    }
    // The clock is anchored at the mean counter, and its time is computed as m + c / f instead of
    // being averaged. It thus lies exactly on the line through start m with frequency f: 480 +
    // 20000 / 1000 = 500.
    long double c = 0;
    for (const auto& sample : Samples)
        c += sample.GetCounter();
    c /= static_cast<long double>(Samples.size());
    // The minutes ahead UT stay what the owner set on the clock.
    ResultClock = core::MyRDTSC_DateTime(c, core::MyTimeDate(m + c / f, 3), m, f,
                                         ResultClock.GetMinutesAheadUT());
    return true;
}

long double GPS_TimeDate::StdDevFrequency() const
{
    return PopulationStdDev(Frequencies);
}

// Needs the variances stored by CalcStart. They refer to the mean of all starts before any
// suspects were removed and are not renewed afterwards. -1 means there are no samples.
long double GPS_TimeDate::StdDevTime() const
{
    if (Samples.empty())
        return -1.0L;
    long double sum = 0;
    for (const auto& sample : Samples)
        sum += sample.GetVariance();
    return std::sqrt(sum / static_cast<long double>(Samples.size()));
}

// Empties only the two lists. Frequency, ResultClock, the default date and the reference time
// remain, so the next time-only sentence is again placed by the reference, if one was set.
void GPS_TimeDate::Clear()
{
    Samples.clear();
    Frequencies.clear();
}

} // namespace timesync
