/*
 * Runs GPS acquisitions and turns their result into offsets, status lines and clock settings.
 * Control passes from BeginAcquisition through the run of GPSNew to EndAcquisition, and only a
 * full run raises GPSDataReady, without which neither setter touches its clock. GpsNow carries the
 * acquired edge forward to the present; the setters and the offsets to the program and system
 * clocks are built on it. Before a set, the counter epoch saved at the start is compared with the
 * program clock's, and the acquisition is dropped if the counter has changed since. The settings
 * are read and written through shared key tables, so both directions use the same names.
 */
#include "timesync/gps_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "platform/paths.h"
#include "timesync/clock_source.h"
#include "timesync/ntp_packet.h"

namespace timesync {

namespace {

// Seconds from 1970-01-01 to 2005-01-01 00:00, the origin of MyTimeDate.
constexpr long double kUnixSecondsAt2005 = 1104537600.0L;

std::string Fixed(long double value, int precision, int digits)
{
    return core::FormatFixed(value, precision, digits);
}

// The system clock's UTC now, at full resolution.
core::MyTimeDate SystemUtcNow()
{
    timespec now = platform::CurrentSystemClock().Now();
    // Moves the origin from 1970 to 2005 before adding the nanoseconds: tv_sec 1104537601 with
    // tv_nsec 500000000 gives 1.5 seconds. The result can then be subtracted directly from GPS
    // seconds, which have the same origin.
    return core::MyTimeDate(static_cast<long double>(now.tv_sec) - kUnixSecondsAt2005 +
                                now.tv_nsec / 1e9L,
                            3);
}

// Converts through the calendar fields, so a GPS time can be compared with the program clock,
// which is read as a Julian day. Callers multiply a difference of two such days by 86400 to get
// seconds.
long double JulianDayOf(const core::MyTimeDate& t)
{
    int y, mo, d, h, mi;
    long double s;
    t.GetComponents(y, mo, d, h, mi, s);
    return core::TimeUtility::JulianDay(y, mo, d, h, mi, s);
}

// The settings file's integer keys, in the order the file lists them.
struct IntKey {
    const char* key;
    // A pointer to member lets one loop serve every row. A row added to the table is both read and
    // written, with its default taken from the initializer in GpsFormSettings.
    int GpsFormSettings::*member;
};
constexpr IntKey kIntKeys[] = {
    {"Port", &GpsFormSettings::Port},
    {"Baud", &GpsFormSettings::Baud},
    {"PPS_Kind", &GpsFormSettings::PPS_Kind},
    {"WaitSeconds", &GpsFormSettings::WaitSeconds},
    {"MinutesAheadUT", &GpsFormSettings::MinutesAheadUT},
};
struct FlagKey {
    const char* key;
    unsigned char GpsFormSettings::*member;
};
// Flags are stored as 0 or 1: on reading, any non-zero integer in the file becomes 1.
constexpr FlagKey kFlagKeys[] = {
    {"dataMustBeValid", &GpsFormSettings::dataMustBeValid},
    {"setSystemTimer", &GpsFormSettings::setSystemTimer},
    {"setTarveloTimer", &GpsFormSettings::setTarveloTimer},
    {"setFrequency", &GpsFormSettings::setFrequency},
};
// One statistics group's five keys.
struct CalcKeys {
    const char* percent;
    const char* sigma;
    const char* remove;
    const char* trace;
    const char* method;
    GpsCalcSettings GpsFormSettings::*group;
};
// The key names of the two groups follow no common pattern, so each is spelled out. They are the
// file's format: a changed spelling would make existing files fall back to the default for that
// key.
constexpr CalcKeys kCalcKeys[] = {
    {"CalcHerzWinsorizedMean_PerCent", "SuspectStd_dev", "RemoveSuspectValues_Frq", "Trace_Frq",
     "Calc_Mode_Frq1", &GpsFormSettings::Frequency},
    {"CalcWinsorizedMean_PerCent_Time", "SuspectStd_dev_Time", "RemoveSuspectValues_Time",
     "Trace_Time", "Calc_Mode__Time1", &GpsFormSettings::Time},
};

// Reads the value as text rather than as a number, so that a decimal comma is accepted too. Text
// that does not parse gives the fallback, not 0.
long double ReadReal(const core::IniFile& file, const char* key, long double fallback)
{
    auto value = NumberWithPointOrComma(file.ReadString(kGpsSettingsSection, key, ""));
    return value ? *value : fallback;
}

} // namespace

// The requested count is the present WaitSeconds, not a copy taken when the run began, so the text
// should be built before that setting is changed.
std::string GpsTime::PartialText() const
{
    return "GPS time not usable: " + std::to_string(GPSNew.LastAcceptedEdges) + " of " + std::to_string(WaitSeconds) +
           " seconds (" + std::to_string(GPSNew.LastSampleCount) + " samples), the clocks are not set from it";
}

const char* const GpsTime::kNoDataForProgramClock = " Can not set Tarvelo Timer, get GPS Time first ";
const char* const GpsTime::kNoDataForSystemClock = " Can not set System Timer, get GPS Time first ";
const char* const GpsTime::kAcquisitionRunning =
    " GPS acquisition is running, the new one is refused ";

std::string GpsSettingsFileName()
{
    return platform::ProgramFolder() + "setGetGPSTime.ini";
}

std::optional<long double> NumberWithPointOrComma(std::string text)
{
    // A comma is the decimal mark in many locales; one comma alone counts
    // as the point, anything more is no number.
    if (std::count(text.begin(), text.end(), ',') == 1 && text.find('.') == std::string::npos)
        std::replace(text.begin(), text.end(), ',', '.');
    // "2,5" arrives here as 2.5. "1,234.5" has a point already and "1,2,3" has two commas, so both
    // are passed on unchanged. The text is the function's own copy, so the caller's string keeps
    // its comma.
    return core::TextToFloat(text);
}

GpsFormSettings ReadGpsSettings(const core::IniFile& file)
{
    GpsFormSettings s;
    // A freshly built struct supplies the defaults, so the initializers in the header are the one
    // place to change them.
    const GpsFormSettings defaults;
    const char* section = kGpsSettingsSection;
    for (const IntKey& k : kIntKeys)
        s.*k.member = file.ReadInteger(section, k.key, defaults.*k.member);
    s.AddOffset = ReadReal(file, "AddOffset", defaults.AddOffset);
    s.maxOffset = ReadReal(file, "maxOffset", defaults.maxOffset);
    s.minSatUsedNumber = file.ReadInteger(section, "minSatUsedNumber", defaults.minSatUsedNumber);
    for (const FlagKey& k : kFlagKeys)
        s.*k.member = file.ReadInteger(section, k.key, defaults.*k.member) != 0 ? 1 : 0;
    for (const CalcKeys& k : kCalcKeys) {
        GpsCalcSettings& g = s.*k.group;
        const GpsCalcSettings& d = defaults.*k.group;
        g.Percent = ReadReal(file, k.percent, d.Percent);
        g.SigmaFactor = ReadReal(file, k.sigma, d.SigmaFactor);
        g.RemoveSuspects = file.ReadInteger(section, k.remove, d.RemoveSuspects) != 0;
        g.Trace = file.ReadInteger(section, k.trace, d.Trace) != 0;
        g.Method = file.ReadInteger(section, k.method, d.Method);
    }
    std::string pattern = file.ReadString(section, "PortDevicePattern", "");
    // An empty entry leaves the default pattern standing, so a blank line in the file cannot leave
    // the port without a device name.
    if (!pattern.empty())
        s.PortDevicePattern = pattern;
    return s;
}

// Changes only the IniFile object passed in; WriteSettingsFile follows it with UpdateFile, whose
// result tells whether the save worked.
void WriteGpsSettings(core::IniFile& file, const GpsFormSettings& s)
{
    const char* section = kGpsSettingsSection;
    for (const IntKey& k : kIntKeys)
        file.WriteInteger(section, k.key, s.*k.member);
    file.WriteFloat(section, "AddOffset", s.AddOffset);
    file.WriteFloat(section, "maxOffset", s.maxOffset);
    file.WriteInteger(section, "minSatUsedNumber", s.minSatUsedNumber);
    for (const FlagKey& k : kFlagKeys)
        file.WriteInteger(section, k.key, s.*k.member);
    for (const CalcKeys& k : kCalcKeys) {
        const GpsCalcSettings& g = s.*k.group;
        file.WriteFloat(section, k.percent, g.Percent);
        file.WriteFloat(section, k.sigma, g.SigmaFactor);
        file.WriteInteger(section, k.remove, g.RemoveSuspects ? 1 : 0);
        file.WriteInteger(section, k.trace, g.Trace ? 1 : 0);
        file.WriteInteger(section, k.method, g.Method);
    }
    file.WriteString(section, "PortDevicePattern", s.PortDevicePattern);
}

GpsTime::GpsTime() = default;

long double GpsTime::TimeResolution() const
{
    // Kinds 0 and 5 mark the second by the arrival of a sentence, which
    // comes milliseconds late and varies with the receiver's load; a pulse
    // on a modem line is seen within tens of microseconds.
    return PPS_Kind == 0 || PPS_Kind == 5 ? kSentenceResolution : kPulseResolution;
}

// For a pulse kind, a spread of 12 microseconds gives a bound of 50 microseconds, and a spread of
// 80 gives 80. The same figure goes to the program clock as the error of a set and into GpsSource.
long double GpsTime::TimeBound() const
{
    // The spread of the samples' start times, never less than what one
    // edge can tell.
    return std::max(GPSNew.GetStdDevTime(), TimeResolution());
}

long double GpsTime::OwnRateBound() const
{
    // Two edges' resolution over the seconds between the first and the
    // last sample, or the spread of the samples' rates if larger.
    const int samples = GPSNew.LastSampleCount;
    // One edge spans no time, so it tells nothing about a rate. The negated comparison also
    // catches a frequency that is not a number. Infinity makes the bound fail against any finite
    // limit, so callers need no special case.
    if (samples < 2 || !(GPSFrequency > 0))
        return std::numeric_limits<long double>::infinity();
    // Samples at successive seconds enclose one second fewer than their count. Ten pulse samples
    // span 9 s, so the edge part of the bound is 2 * 50e-6 / 9, about 11.1 ppm; with sentence
    // timing it is about 2222 ppm.
    const long double span = samples - 1;
    return std::max(2 * TimeResolution() / span, GPSNew.GetStdDevFrequency() / GPSFrequency);
}

core::ClockSetting GpsTime::GpsSource() const
{
    const core::MyRDTSC_DateTime& acquired = GPSNew.Statistics.ResultClock;
    core::ClockSetting source;
    source.Source = core::TimeSource::Gps;
    source.Synchronised = true;
    source.Stratum = 1;
    source.ReferenceId = core::kGpsReferenceId;
    // Evaluates the acquired clock at its own stored counter, which gives the time of the
    // acquisition's edge and not the present. The age of the setting must count from that edge,
    // because the error bound holds there.
    source.ReferenceTime = TDateTimeOfJulianDay(JulianDayOf(acquired.TimeAtCounter(acquired.GetCounter())));
    source.RootDelay = 0;
    source.RootDispersion = TimeBound();
    return source;
}

void GpsTime::ReadSettingsFile(const std::string& path)
{
    // The file object is kept because WriteSettingsFile writes back through it, so this must run
    // before the first save to give it a path.
    settingsFile_ = core::IniFile(path);
    // Assigns only the settings base of this object; the acquisitions, the attached clock and the
    // status list stay as they are.
    static_cast<GpsFormSettings&>(*this) = ReadGpsSettings(settingsFile_);
    settingsFile_.ReportProblems();
}

bool GpsTime::WriteSettingsFile()
{
    WriteGpsSettings(settingsFile_, *this);
    return settingsFile_.UpdateFile();
}

void GpsTime::PrepareDevice(GetGPSTime& gps) const
{
    gps.SetPort(Port);
    gps.SetBaud(Baud);
    // The setting comes from a file and may be any integer. Clamping before the narrowing cast
    // stops it from wrapping: 257 would become kind 1, but is held at 6.
    gps.SetPPSKind(static_cast<signed char>(std::clamp(PPS_Kind, -1, 6)));
    gps.PortPattern = PortDevicePattern;
}

// After a true return the caller must call EndAcquisition, even for a failed run, since only that
// clears acquiring_. A refused call returns before it changes any setting or data of the
// acquisition in progress.
bool GpsTime::BeginAcquisition(AcquireFor who, std::string* report)
{
    if (report != nullptr)
        report->clear();
    if (acquiring_) {
        Status.Add(kAcquisitionRunning);
        if (report != nullptr)
            *report = kAcquisitionRunning;
        return false;
    }
    // The script's acquisition has no log list or copy, but the same
    // reduction as the button's: a command file's GPS time must not depend
    // on whether the window acquired before it.
    if (who == AcquireFor::Window)
        GPSNew.SetListBox(&Status);
    GPSNew.Statistics.FrequencySettings = Frequency;
    GPSNew.Statistics.TimeSettings = Time;
    GPSNew.Statistics.ResultClock.SetMinutesAheadUT(MinutesAheadUT);
    PrepareDevice(GPSNew);
    // The copy has to be made before the run overwrites GPSNew, or InternalOffset would compare an
    // acquisition with itself. A script run makes no copy, so GPSOld stays as the last button
    // acquisition left it.
    if (who == AcquireFor::Window)
        GPSOld = GPSNew;
    // A set uses only the acquisition just made: one that fails or stops
    // short leaves nothing to set from.
    GPSDataReady = 0;
    // Taken before the run, so a counter change while edges are being collected is noticed later
    // as well as one after the run.
    if (ProgramClock != nullptr)
        acquiredEpoch_ = ProgramClock->CounterEpoch();
    acquiring_ = true;
    return true;
}

// The two callers treat a partial run differently. The script gets -1, while the window gets 0
// with its result lines, but GPSDataReady stays 0 in both cases, so neither can set a clock from
// it.
int GpsTime::EndAcquisition(AcquireFor who, int result, long double lastTicks, const std::string& timeText,
                            std::string& edit1, std::string* report)
{
    acquiring_ = false;
    if (who == AcquireFor::Script) {
        if (report != nullptr) {
            std::string why;
            // Joins the problems into one line, trimming blanks at the ends and skipping blank
            // entries: " a ", "  " and "b" become "a; b".
            for (const std::string& problem : GPSNew.Problems) {
                const auto first = problem.find_first_not_of(' ');
                if (first == std::string::npos)
                    continue;
                const auto last = problem.find_last_not_of(' ');
                why += (why.empty() ? "" : "; ") + problem.substr(first, last - first + 1);
            }
            if (result != 0)
                *report = why.empty() ? std::string("no GPS sample") : why;
            else if (GPSNew.LastRunPartial)
                *report = PartialText() + ": " + why;
        }
        // Fewer seconds than asked are no acquisition to set a clock from.
        if (result == 0 && GPSNew.LastRunPartial)
            Status.Add(" " + PartialText() + " ");
        if (result != 0 || GPSNew.LastRunPartial)
            return -1;
        GPSDataReady = 1;
        return 0;
    }
    if (result != 0) {
        Status.Add("Error " + std::to_string(result));
        return result;
    }
    if (GPSNew.LastRunPartial)
        Status.Add(" " + PartialText() + " ");
    else
        GPSDataReady = 1;
    // On an error the return above leaves edit1 as the caller passed it; a partial run still fills
    // it.
    edit1 = "rdtsc count " + core::FormatGeneral(lastTicks) + " " + " Time " + timeText + " Herz " +
            core::FormatGeneral(GPSFrequency);
    Status.Add(edit1);
    // Kind 5 is left out because it is the other kinds combined in one text, and here each gets
    // its own status line.
    for (int kind : {1, 2, 3, 4, 6})
        Status.Add(TimeText(kind));
    // After a partial run this shows 0, since GetGPSOffsetTarvelo answers only for usable data.
    Status.Add(" Offset GPSTime - TarveloTime = " + Fixed(GetGPSOffsetTarvelo(), 15, 5));
    if (GPSOld.IsDataReady())
        Status.Add(" Intern Offset GPSTimeNew - GPSTimeOld = " + Fixed(InternalOffset(), 15, 9));
    Status.Add(" Deviation Herz = " + Fixed(GPSNew.GetStdDevFrequency(), 15, 9));
    Status.Add(" Deviation Time = " + Fixed(GPSNew.GetStdDevTime(), 15, 9));
    return 0;
}

int GpsTime::AcquireWithLog(std::string& edit1)
{
    if (!BeginAcquisition(AcquireFor::Window))
        return -1;
    long double lastTicks = 0;
    std::string timeText;
    const int result = GPSNew.Acquire(lastTicks, timeText, GPSFrequency, WaitSeconds);
    return EndAcquisition(AcquireFor::Window, result, lastTicks, timeText, edit1);
}

bool GpsTime::BoundStatus()
{
    // With the present constants, 6000 lines are left alone and 6001 are cut to the last 5000, so
    // about a thousand lines can be added before the next cut.
    if (Status.Count() <= kStatusLines + kStatusSlack)
        return false;
    // The lines are copied out first because Clear empties the list they are read from.
    const std::vector<std::string> kept(Status.Lines().end() - kStatusLines, Status.Lines().end());
    Status.Clear();
    for (const std::string& line : kept)
        Status.Add(line);
    return true;
}

int GpsTime::AcquireGPSTime(std::string* report)
{
    if (!BeginAcquisition(AcquireFor::Script, report))
        return -1;
    long double lastTicks = 0;
    std::string timeText;
    std::string unused;
    const int result = GPSNew.Acquire(lastTicks, timeText, GPSFrequency, WaitSeconds);
    // The script branch of EndAcquisition never writes the button's result line, so a throwaway
    // string is enough here.
    return EndAcquisition(AcquireFor::Script, result, lastTicks, timeText, unused, report);
}

core::MyTimeDate GpsTime::GpsNow() const
{
    const core::MyRDTSC_DateTime& acquired = GPSNew.Statistics.ResultClock;
    if (ProgramClock == nullptr)
        return acquired.TimeAtCounter(core::MyRDTSC_DateTime::ReadCounter());
    const long double edge = acquired.GetCounter();
    // Both terms are readings of the program clock's counter seconds, one now and one at the edge.
    // If they are 52.5 and 50.0 and the edge was at GPS second 1000, the result is 1002.5. The
    // stored counter can be fractional and is rounded to a whole tick for the lookup.
    const long double since =
        ProgramClock->GetCounterSeconds() - ProgramClock->CounterSecondsAtTicks(std::llround(edge));
    return core::MyTimeDate(acquired.TimeAtCounter(edge).GetSeconds() + since, 3);
}

// True means only that nothing speaks against the counter. It is also returned when there is no
// clock or no data, so callers must test GPSDataReady as well.
bool GpsTime::AcquisitionOnClockCounter()
{
    if (ProgramClock == nullptr || !GPSDataReady)
        return true;
    const std::string why = ProgramClock->CounterChangedSince(acquiredEpoch_);
    if (why.empty())
        return true;
    GPSDataReady = 0;
    Status.Add(" The GPS time was dropped: " + why + "; get GPS Time again ");
    return false;
}

bool GpsTime::SetSystemTimerToGPS()
{
    // The order matters: the first call may clear GPSDataReady, and the second test must see that.
    if (!AcquisitionOnClockCounter() || !GPSDataReady)
        return false;
    // GPS seconds count from 2005 and the system clock's from 1970, so the origin is shifted back
    // here. AddOffset is applied at the set only; the offsets shown to the user leave it out.
    const long double unixSeconds = kUnixSecondsAt2005 + GpsNow().GetSeconds() + AddOffset;
    const timespec utc = platform::InstantOfUtcFields(platform::UtcFieldsOfSeconds(unixSeconds));
    platform::ClockSetResult r =
        platform::CurrentSystemClock().SetUtc(utc, platform::ClockSetRequest::Explicit);
    if (!r.Ok()) {
        Status.Add(" Can not set the system timer: " + r.error + " ");
        return false;
    }
    // Recorded only after the system accepted the time, so a refused set leaves the earlier source
    // in place.
    SystemClockSource() = GpsSource();
    return true;
}

// With `frequency` true the rate is asked for too. The result speaks for the time alone: it is
// true once the time was set, even if no rate could be taken.
bool GpsTime::SetProgramClock(bool frequency)
{
    if (ProgramClock == nullptr) {
        Status.Add(" Can not set Tarvelo Timer, no program clock attached ");
        return false;
    }
    if (!AcquisitionOnClockCounter())
        return false;
    // Before the first acquisition the GPS clock has no frequency, and a
    // time computed from it would be its bare start (2005).
    if (!GPSDataReady) {
        Status.Add(kNoDataForProgramClock);
        return false;
    }
    // While an image is read the clock takes no step (it has said so).
    if (ProgramClock->StepRefused()) {
        Status.Add(ProgramClock->StepHeldText());
        return false;
    }
    // The clock moves by the offset GPS finds, as a set by any time source:
    // its rate changes only by a new anchor, and only when a rate with an
    // error bound within the clock's limit is to be had, from the span since
    // an earlier set or from this acquisition's own seconds.
    const core::MyTimeDate t = GpsNow() + AddOffset;
    // A difference in days becomes seconds: 0.00001 day is 0.864 s. It is positive when GPS time
    // is ahead of the program clock.
    const long double offset = (JulianDayOf(t) - ProgramClock->GetJulianDay()) * 86400.0L;
    const core::TimeDate::SourceRate rate =
        ProgramClock->SetFromSource(offset, TimeBound(), frequency, GpsSource(), acquiredEpoch_);
    if (!rate.set) {
        Status.Add(" Can not set Tarvelo Timer: " + rate.why + " ");
        return false;
    }
    // GPS time is UT: the clock shows it as such (its minutes ahead UT 0).
    if (ProgramClock->GetMinutesAheadUT() != 0)
        ProgramClock->ShowMinutesAheadUT(0);
    // Stays 0 until some rate has been accepted; the settings and the note below depend on that.
    long double taken = rate.taken ? rate.frequency : 0;
    std::string why = rate.why;
    if (frequency && !rate.taken) {
        const long double bound = OwnRateBound();
        const std::string refusal = ProgramClock->FrequencyRefusal(GPSFrequency);
        // The acquisition's seconds are the span this rate was worked out over.
        const long double span = static_cast<long double>(GPSNew.LastSampleCount - 1);
        // SetFrequencyCPU comes last because it changes the clock: it is reached only when the
        // bound is within the limit and the clock raises no objection to the value.
        if (bound <= core::TimeDate::kCalibrationLimit && refusal.empty() &&
            ProgramClock->SetFrequencyCPU(GPSFrequency, core::RateOrigin::Calibrated, span))
            taken = GPSFrequency;
        else if (!refusal.empty())
            why += "; the acquisition's " + core::FormatFixed(GPSFrequency, 16, 1) + " Hz " + refusal;
        else
            why += "; the acquisition's own rate is known to " + core::FormatFixed(bound * 1e6L, 12, 3) +
                   " ppm only";
    }
    // The settings receive the rate the clock accepted, whichever of the two ways it came; a kept
    // frequency leaves them alone.
    if (frequency && taken > 0 && MainSettings != nullptr)
        MainSettings->FrequencyCPU_Current = taken;
    // The time is already set at this point, so this is a note and not a failure. It goes to the
    // interpreter's errors too, because the true return would not tell a script that the rate was
    // kept.
    if (frequency && !(taken > 0)) {
        const std::string note = " GPS: the program clock was set; the frequency was kept, no rate calibrated: " + why + " ";
        Status.Add(note);
        core::AddInterpreterError(note);
    }
    return true;
}

bool GpsTime::SetTarveloTimerToGPS()
{
    return SetProgramClock(false);
}

bool GpsTime::SetTarveloTimerAndFRQToGPS()
{
    return SetProgramClock(true);
}

long double GpsTime::GetGPSOffsetTarvelo()
{
    // Without a GPS clock the "GPS time" would be its bare start; after a
    // failed acquisition the one before is no answer.
    if (ProgramClock == nullptr || !GPSNew.IsDataReady() || !AcquisitionOnClockCounter() || !GPSDataReady)
        return 0.0L;
    return (JulianDayOf(GpsNow()) - ProgramClock->GetJulianDay()) * 86400.0L;
}

// Subtracts directly because both times count seconds from 2005. The value means something only
// once GPSNew holds an acquisition.
long double GpsTime::OffsetToSystemClock()
{
    return GpsNow().GetSeconds() - SystemUtcNow().GetSeconds();
}

int GpsTime::CountSatellitesUsed() const
{
    const CNMEAParser parser = GPSNew.GetParser();
    // Unused slots of the solution list hold 0, so only non-zero entries count.
    const int a = static_cast<int>(std::count_if(parser.GSASatsInSolution.begin(),
                                                 parser.GSASatsInSolution.end(),
                                                 [](uint16_t prn) { return prn != 0; }));
    std::vector<CNPSatInfo> satellites;
    GPSNew.GetSatellites(satellites);
    const int b = static_cast<int>(std::count_if(satellites.begin(), satellites.end(),
                                                 [](const CNPSatInfo& s) { return s.UsedInSolution != 0; }));
    // A receiver sending only RMC, GGA and ZDA lists no satellites: GGA's
    // own count of satellites in use is then the count.
    if (a == 0 && b == 0)
        return parser.GGANumOfSatsInUse;
    // The two lists can differ, and the larger count is taken: 5 in the solution list and 7
    // flagged in the satellite list give 7.
    return std::max(a, b);
}

std::string GpsTime::TarveloTimeText()
{
    if (ProgramClock == nullptr)
        return "";
    int y, mo, d, h, mi;
    long double s;
    core::TimeUtility::CalendarOfJulianDay(ProgramClock->GetJulianDay(), y, mo, d, h, mi, s);
    return core::TimeUtility(3).FormatIsoDateTime(y, mo, d, h, mi, s);
}

std::string GpsTime::TimeText(int kind)
{
    if (!GPSNew.IsDataReady())
        return "press: \"Get GPS-Time!\" first";
    // The clocks are read one after another before any text is built, so formatting time does not
    // enter the offset of kind 4, and kind 5 shows nearly the same moment on its GPS and system
    // lines.
    const core::MyTimeDate g = GpsNow();
    const core::MyTimeDate local = core::MyRDTSC_DateTime::GetSystemTimerTime();
    const core::MyTimeDate utc = SystemUtcNow();
    // Kind 5 joins the other kinds with line breaks. A kind outside 1 to 6 matches no test and
    // gives an empty text.
    const bool all = kind == 5;
    std::string text;
    if (kind == 1 || all)
        text += "Time GPS            " + g.ToString();
    if (all)
        text += " \n";
    if (kind == 2 || all)
        text += " System Timer       " + local.ToString();
    if (all)
        text += " \n";
    if (kind == 3 || all)
        text += " System Timer to UT " + utc.ToString();
    if (all)
        text += " \n";
    if (kind == 4 || all)
        text += " Offset: GPS - System =         " + Fixed(g.GetSeconds() - utc.GetSeconds(), 14, 5);
    if (all)
        text += " \n";
    if (kind == 6 || all)
        text += " TimeTarvelo        " + TarveloTimeText();
    return text;
}

// Carries both acquired clocks to the present at their own rates and not through GpsNow, so the
// difference holds their disagreement in start and in frequency. Rates 1 ppm apart add about 1 ms
// for each 1000 s run on.
long double GpsTime::InternalOffset()
{
    if (!GPSOld.IsDataReady())
        return 0.0L;
    const long double c1 = core::MyRDTSC_DateTime::ReadCounter();
    const long double c2 = core::MyRDTSC_DateTime::ReadCounter();
    return GPSNew.Statistics.ResultClock.TimeAtCounter(c1).GetSeconds() -
           GPSOld.Statistics.ResultClock.TimeAtCounter(c2).GetSeconds();
}

std::string GpsTime::OffsetsText(std::string& multiLine)
{
    if (!GPSNew.IsDataReady())
        return " ";
    const long double d = OffsetToSystemClock();
    const bool old = GPSOld.IsDataReady() != 0;
    // There are five parts in either case; without an older acquisition the last two are empty, so
    // multiLine keeps its five lines. It is left untouched by the early return above.
    const std::string parts[5] = {
        " Offset:",
        " GPS-Tarvelo   = " + Fixed(GetGPSOffsetTarvelo(), 14, 5),
        " GPS-SystemT   = " + Fixed(d, 14, 5),
        old ? " Intern:" : "",
        old ? " GPSNew-GPSOld = " + Fixed(InternalOffset(), 15, 9) : "",
    };
    multiLine.clear();
    std::string oneLine;
    for (int i = 0; i < 5; ++i) {
        multiLine += (i ? "\n" : "") + parts[i];
        oneLine += parts[i];
    }
    return oneLine;
}

GpsAutoCheck GpsTime::CheckAuto()
{
    GpsAutoCheck c;
    c.offset = GetGPSOffsetTarvelo();
    // An offset of exactly 0 is taken as no answer from the program clock, and the system clock is
    // compared instead, so the limit test still has a value to judge.
    if (c.offset == 0.0L)
        c.offset = OffsetToSystemClock();
    c.warning = GPSNew.HasReceiverWarning() != 0;
    c.satellites = CountSatellitesUsed();
    // A receiver warning blocks only when dataMustBeValid is set. The limits themselves pass: with
    // the defaults, an offset of 20 s either way and 3 satellites are accepted.
    c.pass = !(c.warning && dataMustBeValid) && std::fabs(c.offset) <= maxOffset &&
             c.satellites >= minSatUsedNumber;
    return c;
}

// Repeats the conditions of CheckAuto one by one to name each that failed. The two must be changed
// together, or a refusal could appear with no reason.
std::string GpsTime::AutoRefusalText(const GpsAutoCheck& c) const
{
    std::string why;
    const auto add = [&why](const std::string& part) { why += (why.empty() ? "" : ", ") + part; };
    if (c.warning && dataMustBeValid)
        add("receiver warning (data not valid)");
    if (std::fabs(c.offset) > maxOffset)
        add("offset " + Fixed(c.offset, 12, 6) + " s beyond " + Fixed(maxOffset, 12, 6) + " s");
    if (c.satellites < minSatUsedNumber)
        add("sats used " + std::to_string(c.satellites) + ", fewer than " + std::to_string(minSatUsedNumber));
    return " Timer(s) not set: " + why + " ";
}

std::vector<std::string> GpsTime::AutoSuccessLines(const GpsAutoCheck& c)
{
    // The warning can appear beside a successful set, namely when dataMustBeValid is off.
    return {" Timer(s) set ", c.warning ? "Receiver warning" : "Data valid",
            "Sats used: " + std::to_string(c.satellites), "Offset: " + Fixed(c.offset, 12, 6)};
}

} // namespace timesync
