#pragma once
// GPS_TimeDate: the sample store of a GPS acquisition and its reduction to
// a counter frequency and a start time (the time at which the counter read
// 0), by mean, median or winsorized mean, optionally after removing
// suspect values, with an optional trace into a list of text lines.
//
// A sample is one pulse edge whose second was named by a sentence: the
// counter at the edge, the UT time of that second and the counter
// frequency measured since the previous timed edge. An edge whose read
// window held no time is no sample (see AddSample).

#include <vector>

#include "core/my_time_date.h"
#include "core/rdtsc_datetime.h"
#include "core/string_list.h"
#include "timesync/nmea_parser.h"

namespace timesync {

struct GpsCalcSettings {
    long double Percent = 10.0L;    // share winsorized, half at each end
    long double SigmaFactor = 3.0L; // "Remove suspect values  > Std_Dev * X "
    bool RemoveSuspects = false;
    bool Trace = false;
    int Method = 2; // 0 mean, 1 median, 2 winsorized mean
};

// The time of the second a parser snapshot names, in the order RMC, GGA,
// GLL, ZDA (the first whose time was parsed). `dateKnown` tells whether the
// date came from the sentence (RMC or ZDA with a date) rather than from the
// caller's default. False when no sentence carried a time.
struct SentenceTime {
    int Year = 2000, Month = 1, Day = 1;
    int Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
    bool DateKnown = false;
    char Source = 0; // 'R' RMC, 'G' GGA, 'L' GLL, 'Z' ZDA
};
bool TimeOfSentences(const CNMEAParser& parser, SentenceTime& out);

class GPS_TimeDate {
public:
    GPS_TimeDate() = default;
    virtual ~GPS_TimeDate() = default;

    // The date for sentences that carry only a time. Time-only samples take
    // the date that puts them within 12 hours of the previous sample (or of
    // the reference time, when one was set), so a run across UT midnight
    // rolls the date.
    void SetDefaultDate(int year, int month, int day);
    // The UT instant the default date was taken at (seconds since 2005).
    void SetReferenceTime(long double secondsSince2005);

    // Appends one sample when the parser snapshot names the second's time
    // and returns true; returns false (and stores nothing) when no sentence
    // carried a time: a made-up time would shift the start estimate.
    bool AddSample(long double frequency, long double counter, const CNMEAParser& parser,
                   bool ignoreHundredths);
    // The UT time (seconds since 2005) a sample would get, or false.
    bool SampleTime(const CNMEAParser& parser, bool ignoreHundredths, long double& seconds) const;

    long double CalcFrequency();
    // Needs a frequency above 0 and at least one sample; returns false (and
    // leaves the result clock as it was) otherwise.
    bool CalcStart();
    long double StdDevFrequency() const;
    long double StdDevTime() const;
    void Clear();

    // The estimators (public for the algorithm window and tests).
    long double FrequencyMean(const std::vector<long double>& values, bool trace);
    static long double FrequencyMedian(std::vector<long double> values);
    long double FrequencyWinsorizedMean(std::vector<long double> values, long double percent,
                                        bool trace);
    void RemoveSuspectFrequencies(std::vector<long double>& values, long double sigmaFactor);
    long double StartMedian();
    long double StartWinsorizedMean();
    void RemoveSuspectStarts(long double s);
    void TraceStarts();

    core::StringList* TraceList = nullptr;
    long double Frequency = 0.0L;
    std::vector<core::MyRDTSC_DateTime_Compare> Samples;
    std::vector<long double> Frequencies;
    core::MyRDTSC_DateTime ResultClock;
    int DefaultYear = 2000, DefaultMonth = 1, DefaultDay = 1;
    GpsCalcSettings FrequencySettings;
    GpsCalcSettings TimeSettings;

private:
    void Trace(const std::string& line);
    bool hasReference_ = false;
    long double reference_ = 0.0L;
};

} // namespace timesync
