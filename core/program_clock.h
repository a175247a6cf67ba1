#pragma once
// TimeDate: the program clock. Every drift-scan line, every exposure start
// and end, every time text of an image header and every Julian day the
// program computes comes from it.
//
// It counts time on the program's tick counter (platform/counter.h: the
// invariant TSC, CLOCK_MONOTONIC_RAW or, in tests, the virtual counter).
// Its seconds ("counter seconds" in the names below) are an anchor's
// seconds plus the ticks since the anchor divided by the rate FrequencyCPU;
// every change of rate, from any source (a script, a calibration, GPS, the
// rate follow, the settings file), takes a new anchor at the instant of the
// change, so the seconds, and every moment kept in them (the reference, run
// start, stamps, the ends of waits), go on without a step. They count from
// the clock's construction, never from the host's start. The reference
// ties them to a time point (a Julian day in UT and the clock's seconds at
// that moment) taken from the system clock, the time/date form, a GPS
// receiver or SNTP servers; only an explicit set moves it.
//
// Time scales: the Julian day is UT. Every date and time text shows the
// Julian day + MinutesAheadUT/1440 (UT while the clock is at UT, local time
// while it is at system time). The system clock's local time is the Julian
// day + (MinutesAheadUT - MinutesAheadSystemTimer)/1440.
//
// The clock is used by one thread at a time; nothing in it locks.

#include <cstdint>
#include <functional>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock_setting.h"
#include "core/frequency_measurement.h"
#include "core/my_time_date.h"
#include "core/time_date_record.h"
#include "platform/counter.h"
#include "platform/system_clock.h"

namespace core {

// How long a line wait spins before the line is due (see WaitNextLine).
int64_t LineSpinNanoseconds(long double lineInterval);

class StringList;

// Counter seconds now on the program's current counter
// (platform::CurrentCounter()) for a frequency given in Hz.
long double ReadCounterSeconds(long double frequency);

// Minutes by which UTC is ahead of the local time of `clock` now
// (-60 in a zone one hour east of Greenwich).
long double MinutesUTAheadOfLocal(platform::SystemClock& clock);
long double MinutesUTAheadOfLocal();

// The program folder's "set\SettingsTime.ini".
std::string SettingsTimeFileName();

// Where the clock's rate came from: the rate follow replaces a measured or
// followed one, a calibration once it is older than its own span, and never
// one a person or a script set.
enum class RateOrigin : uint8_t { Measured, User, Calibrated, Followed };

class TimeDate {
public:
    // Told how far a frequency measurement has come (seconds of its waits
    // done out of the total), so a visible window can say it is busy and
    // repaint. Called between stretches of the wait, never inside the two
    // bracketed readings the measurement rests on.
    using MeasureProgress = std::function<void(long double secondsDone, long double secondsTotal)>;

    // A clock on the program's current counter and system clock.
    TimeDate();
    // A clock on the given counter and system clock (they must outlive it).
    // The frequency is measured against CLOCK_MONOTONIC (the synchronised
    // system clock's rate) when the counter is the TSC or CLOCK_MONOTONIC_RAW,
    // else against the counter itself.
    TimeDate(platform::Counter& counter, platform::SystemClock& systemClock);
    // The same, with the counter to measure the frequency against.
    TimeDate(platform::Counter& counter, platform::SystemClock& systemClock,
             platform::Counter& performanceCounter);
    // A copy: everything but the stamps, which start fresh in arrays of the
    // source's capacity (the copy is not measured again).
    TimeDate(const TimeDate& source);
    // Takes the source's capacity with fresh arrays (no stamps), all other
    // values, texts and the counter the source runs on; keeps this clock's
    // TimingMode and progress hook.
    TimeDate& operator=(const TimeDate& source);
    ~TimeDate();

    // ---- reading the clock ----------------------------------------------
    long double GetCounterSeconds();
    long double GetJulianDay();
    long double JulianDayAtCounter(long double counterSeconds) const;
    long double GetSecondsSince1900();
    // The clock's time as a window-framework date value (days since
    // 1899-12-30).
    void GetTDateTime(double& value);
    // Fills `record` with the time now (display time fields) and returns the
    // Julian day now.
    long double GetTimeDateRecord(TimeDateRecord& record);
    long double GetFrequencyCPU() const { return FrequencyCPU; }
    long double GetMinutesAheadUT() const { return Reference.MinutesAheadUT; }
    long double GetMinutesAheadSystemTimer() const { return MinutesAheadSystemTimer; }
    int GetIsAtUT() const { return IsAtUT; }
    long double GetReferenceJulianDay() const { return Reference.JulianDay; }
    const TimeDateRecord& GetReference() const { return Reference; }
    // The clock's seconds at a counter reading, past or present: each
    // reading counts at the rate in force when it was made, so a moment kept
    // as ticks (a GPS edge) keeps its place across later changes of rate.
    long double CounterSecondsAtTicks(int64_t ticks) const;
    // The clock's time now as a window-framework date value, UT.
    long double GetUTDateTime();

    // ---- what the clock was last set from ------------------------------------
    // Written by every set and by every change of the minutes ahead that
    // moves UT; the time server, the image records and the windows read it.
    const ClockSetting& Setting() const { return setting_; }
    // The record as the windows and the image files give it now
    // (ClockSetting::Text at the clock's time): a sync only while its bound,
    // grown to now, is within its limit.
    std::string SettingText();
    // A time source found the clock right within its measurement: the clock
    // keeps its time and now follows that source (ReferenceTime 0: now).
    // `takenOn`: as for SetFromSource; a finding on another counter is none.
    void NoteSource(ClockSetting source, std::optional<uint64_t> takenOn = std::nullopt);
    // The record of the system clock taken as it is at `now` (TDateTime, UT):
    // a sync only while the system clock is synchronised and the clock's
    // minutes ahead turn its local time into UT.
    ClockSetting SystemClockSetting(long double now);

    // ---- holding the clock while an image is read ---------------------------
    // While `held` answers true (the main window: while an image is being
    // taken) every step of the clock or of its zone offsets is refused:
    // `text` is shown as a notice and nothing changes, so no line of the
    // image gets a time from before and after a step. Reading the clock,
    // measuring offsets and frequencies, and setting the system clock from
    // it go on. Copies of a clock are not held.
    void SetStepHold(std::function<bool()> held, std::string text);
    // True (after the hold's text) when a step is refused now.
    bool StepRefused() const;
    // The same without the text: for the program's own background steps.
    bool StepHeldNow() const;
    const std::string& StepHeldText() const { return stepHeldText_; }
    // Lets steps through for its lifetime: the image's own setting of the
    // clock before its first line is read (SNTP before a drift scan).
    class StepRelease {
    public:
        explicit StepRelease(TimeDate& clock) : clock_(clock) { ++clock_.stepReleases_; }
        ~StepRelease() { --clock_.stepReleases_; }
        StepRelease(const StepRelease&) = delete;
        StepRelease& operator=(const StepRelease&) = delete;

    private:
        TimeDate& clock_;
    };

    // ---- setting the clock ----------------------------------------------
    // Each step below is refused while the clock is held (see StepRefused):
    // the setters returning bool give false then.
    void InitFromSystemTimer();
    void SetToSystemTimer();
    // Sets the system clock from the program clock, in one call at full
    // resolution. Explicit requests (a user's button, a script command) always
    // set it; implicit ones (image end, program exit) only while
    // SystemClockFollowsProgramClock is on. A refusal is returned and shown
    // (quiet-flag rule) and noted in the clock's log.
    platform::ClockSetResult SetSystemTimer(
        platform::ClockSetRequest request = platform::ClockSetRequest::Explicit);
    platform::ClockSetResult SetSystemTimerFromRecord(
        const TimeDateRecord& record,
        platform::ClockSetRequest request = platform::ClockSetRequest::Explicit);
    void SetToUT();
    void SetToSystemTime();
    // Minutes ahead lie within a day either way (kMinutesAheadLimit); a
    // value beyond, or no finite number, is refused: false, nothing changes.
    static constexpr long double kMinutesAheadLimit = 1440.0L;
    static bool MinutesAheadInRange(long double minutes);
    bool SetMinutesAheadUT(long double minutes);
    bool SetMinutesAheadSystemTimer(long double minutes);
    // The time and date window's changes of the minutes ahead, in either UT
    // state: the shown time stays and UT moves by exactly the change (by
    // nothing when the minutes stay). A move of UT is a hand step.
    bool ChangeMinutesAheadUT(long double minutes);
    bool ChangeMinutesAheadSystemTimer(long double minutes);
    // The clock shows its time `minutes` ahead of UT from now on; UT stays
    // to the tick and so does what the clock was set from.
    bool ShowMinutesAheadUT(long double minutes);
    // Takes a new frequency from now on, without a step (see ChangeRateAt).
    // A value FrequencyRefusal refuses is not taken: false, nothing changes.
    // `origin` says who chose it; a calibration gives the seconds it was
    // worked out over. The clock's record holds its bound only at the rate
    // it was set with: a calibrated rate (worked out by a time source, far
    // within the record's rate tolerance) re-dates the record to now with
    // its bound grown so far; any other new rate ends its sync (the record
    // keeps its source and its bound grown to now, not synchronised).
    bool SetFrequencyCPU(long double hz, RateOrigin origin = RateOrigin::User, long double spanSeconds = 0);
    RateOrigin GetRateOrigin() const { return rateOrigin_; }
    // The band of rates the clock runs on: within kFrequencyBand (1 %) of the
    // rate its counter was measured at when the clock was made. A stored or
    // typed frequency is a measurement of the same counter, far closer than
    // that; one farther off would make the clock race or stand still. Every
    // source of a rate (a script, the settings file, a calibration, GPS, the
    // rate follow) passes this check. Empty when `hz` may be taken, else why
    // not ("lies outside 1023000 to 1025000 Hz").
    static constexpr long double kFrequencyBand = 0.01L;
    std::string FrequencyRefusal(long double hz) const;
    long double GetMeasuredRate() const { return MeasuredRate; }
    bool SetReferenceJulianDay(long double jd);
    bool AddSeconds(long double seconds);
    // offset: seconds by which the true time is ahead of the clock. Returns
    // FrequencyCPU * g / (g + offset), g being the counter seconds since the
    // reference; with apply not 0 takes that frequency (or `frequency` when
    // not 0) and moves the reference to now with Julian day + offset/86400
    // (unless the clock is held: then only the frequency is returned).
    // A frequency that would not be finite and positive is not taken (the
    // clock keeps its own; the time correction still applies).
    long double CorrectTimeAndFrequency(long double offset, long double frequency, int apply);
    bool SetFromSecondsSince1900(long double seconds);
    bool SetFromTDateTime(double value);
    bool SetTimeDateRecord(const TimeDateRecord& record);
    bool SetReferenceFromRecord(const TimeDateRecord& record);
    void AddLogLine(const std::string& text);
    void SetClockLog(core::StringList* log) { ClockLog = log; }
    core::StringList* GetClockLog() const { return ClockLog; }
    int GetNoMessages() const { return NoMessages; }
    void SetNoMessages(int value) { NoMessages = value; }

    // ---- sets by a time source and the calibration -----------------------
    // A time source (SNTP servers, GPS) found the true time `offset` seconds
    // ahead of the clock, within `bound` seconds. Such sets are the points a
    // rate is calibrated between: the rate is the counter's ticks between
    // the earlier point and this one over the true seconds between them, and
    // its error bound the two points' bounds over those seconds. A rate is
    // taken only when that bound is within kCalibrationLimit and it passes
    // FrequencyRefusal; so the first set after a start calibrates nothing,
    // nor does one a few seconds after another.
    static constexpr long double kCalibrationLimit = 1e-6L;
    struct SourceRate {
        bool set = false;            // the time was moved (SetFromSource)
        bool taken = false;          // the rate can be (or was) taken
        long double frequency = 0;   // the rate worked out; 0 without one
        long double relativeBound = 0;  // its error bound (1e-6: 1 ppm)
        long double span = 0;        // the true seconds it was worked out over
        std::string why;             // why no rate was taken
    };
    // The rate a set now would calibrate; changes nothing.
    SourceRate RateFromSource(long double offset, long double bound) const;
    // Moves the time by `offset` (and with `calibrate` takes the rate, when
    // RateFromSource can give one, as a new anchor at the same reading) and
    // records `source` as what the clock was set from (its ReferenceTime 0:
    // now, after the step). Refused while the clock is held: `why` says so,
    // nothing changes. The point becomes the base of later calibrations
    // when there was none or its rate was taken.
    // `takenOn` is the counter epoch (CounterEpoch) the measurement was
    // counted at; a measurement made on another counter is refused by name.
    // Without it the measurement is taken to be of now.
    SourceRate SetFromSource(long double offset, long double bound, bool calibrate, ClockSetting source,
                             std::optional<uint64_t> takenOn = std::nullopt);
    // The error bound of the base point, seconds; < 0 without one.
    long double GetCalibrationBaseBound() const { return CalibrationBase.valid ? CalibrationBase.bound : -1; }

    // ---- frequency measurement ------------------------------------------
    int HasPerformanceCounter() const { return 1; }
    // Measures the counter frequency over about `duration` counter seconds
    // at the guessed frequency; sets PerformanceFrequency. The wait sleeps
    // and then spins (it does not hold a core for seconds).
    long double MeasureFrequencyCPU(long double duration, long double guess);
    long double MeasureFrequencyStart();  // ~0.2 s
    long double MeasureFrequencyShort();  // ~5 s
    long double GetPerformanceFrequency() const { return PerformanceFrequency; }
    void SetMeasureProgress(MeasureProgress progress) { progress_ = std::move(progress); }
    const MeasureProgress& GetMeasureProgress() const { return progress_; }

    // ---- following the system clock's rate ---------------------------------
    // The start measures the counter's rate in a fraction of a second (or
    // takes the stored FrequencyCPU), which may be some ppm off, and every
    // ppm is 3.6 ms an hour. So the clock measures the counter against the
    // rate of the synchronised system clock (SystemRateCounterFor:
    // CLOCK_MONOTONIC, slewed by the time daemon, never stepped) from its
    // construction on, and FollowSystemRate takes that rate as FrequencyCPU
    // without a step: first after kFirstFollowSeconds, so the start's error
    // leaves microseconds, then each time the span has doubled, and from
    // kRateSpanSeconds on once per kRateSpanSeconds (over a minute a reading
    // error of a microsecond is hundredths of a ppm). It is called often (the
    // main window: every second) and decides itself. Only while the system
    // clock says it is synchronised; never over a rate a person or a script
    // set, nor over a calibration younger than the span it was worked out
    // over; not while AlwaysSameFrequency is set (the stored frequency
    // stands), nor while the clock is held (an image's lines take their
    // times from it). True when a new frequency was taken.
    static constexpr long double kFirstFollowSeconds = 2;
    static constexpr long double kRateSpanSeconds = 60;
    bool FollowSystemRate();
    // The counter the rate is measured against (tests); a new span starts.
    void SetRateReference(platform::Counter& reference);

    // ---- the counter checked against the kernel's monotonic clock ----------
    // A counter may step (a TSC across a suspend or a virtual machine's
    // pause) or run far off while the kernel's clocks stay continuous. The
    // clock compares its counter with the rate reference (CLOCK_MONOTONIC)
    // at every rate follow, before every set by a time source and, in the
    // waits of an image, once a second of the counter or at once when the
    // counter went back: the counter's seconds at its measured rate against
    // the reference's. A difference beyond kCounterRateLimit of the span
    // (and kCounterReadTolerance for the readings) at the check's rate (see
    // kCounterRateLearn) is a step: the clock's
    // seconds go on by the reference from the last comparison, its time is
    // taken anew from the system clock, hold or not (the time it would
    // serve otherwise is the step's), and its record says system clock, not
    // synchronised. The image's end names the line (CounterStepNote).
    static constexpr long double kCounterRateLimit = 500e-6L;
    static constexpr long double kCounterReadTolerance = 200e-6L;
    static constexpr long double kCounterCheckSeconds = 1;
    // Each comparison is made against the last and against every one of
    // the last kCounterCheckWindow seconds, so a rate a little beyond the
    // limit is found once it has run off for seconds. The check's rate
    // (counter ticks per second of the check reference) is the counter's
    // measured rate; it learns from whole windows in step, by at most
    // kCounterRateLearn a window, so a counter drifting off cannot carry it
    // along, and once the counter runs true again its checks pass and the
    // clock can be set again. What a counter running off within the limit
    // made the clock err, beyond the record's rate tolerance, is added to
    // the record's bound.
    static constexpr long double kCounterCheckWindow = 60;
    static constexpr long double kCounterRateLearn = 20e-6L;
    // Compares now; true when a step was found (and the clock anchored anew).
    // Tells the steps found so far, this one and those of an image's waits,
    // in the program's messages and a notice: for the GUI thread only.
    bool CheckCounter();
    // Compares when the counter reading `ticks` lies a second or more past
    // the last comparison or went back before it; true when a step was
    // found. The waits call it, on the read-out's thread: a step is kept for
    // the image's note and told by the next CheckCounter.
    bool CheckCounterDue(int64_t ticks);
    // The steps found since the run start, each naming the line the run was
    // at ("" none); and how many steps were found since the clock was made.
    const std::string& CounterStepNote() const { return counterStepNote_; }
    // A clock counting the TSC leaves it for CLOCK_MONOTONIC_RAW once the
    // kernel's clocksource (in the file named, by default the kernel's
    // own) is no longer `tsc`: the kernel found it unfit. The clock's
    // seconds go on from a new anchor on the new counter, at its nominal
    // rate until the rate follow measures it. The rate follow asks each
    // time; true when the clock changed its counter.
    bool FollowKernelClocksource();
    void SetClocksourceFile(std::string path) { clocksourceFile_ = std::move(path); }
    // Counts the counters the clock has run on: a change of counter and a
    // step found each begin a new epoch. A reading of the counter taken in
    // an earlier epoch (a GPS edge, an SNTP exchange) belongs to a counter
    // that is no longer where it was. Read from any thread.
    uint64_t CounterEpoch() const { return counterEpoch_.load(); }
    // "" while a measurement counted at `epoch` still holds, else why not.
    std::string CounterChangedSince(uint64_t epoch) const;
    int GetCounterStepCount() const { return counterSteps_; }

    // ---- calibration and the clock settings file -------------------------
    // The frequency worked out from the drift against the system clock since
    // the clock was last set from it; changes nothing. With no time passed by
    // the system clock the current frequency comes back.
    long double CalibrateFrequencyCPU();
    // Reads "set\SettingsTime.ini" (or the defaults when it cannot be read)
    // and sets the clock from the system clock. A value that is no number or
    // lies outside its range is refused by name (file, key, value) and its
    // key takes the default; a damaged file is kept aside as settings.ini
    // is. False when a value was refused or the file was damaged.
    bool LoadSettings(const std::string& name);
    // Until the settings file's zone is applied (LoadSettings) the clock's
    // day is the system clock's local time taken as UT: the program's start
    // marks it pending, and nothing serves the clock's time to another
    // machine meanwhile. A clock made elsewhere (a test, a copy) is not
    // pending.
    bool ZonePending() const { return zonePending_; }
    void SetZonePending(bool pending) { zonePending_ = pending; }
    // Writes the keys into the file, keeping its other lines; a key whose
    // default stood in for a refused value at the last load is not written
    // while it still holds that default. False (and a message) when it
    // cannot be written.
    bool SaveSettings(const std::string& name);
    static void WriteDefaultSettings(core::StringList& list);
    int GetAlwaysSameFrequency() const { return AlwaysSameFrequency; }
    void SetAlwaysSameFrequency(int value) { AlwaysSameFrequency = value; }
    int GetDLSaving() const { return DLSaving; }
    void SetDLSaving(int value) { DLSaving = value; }
    // Whether the implicit sets (image end, exit) move the system clock;
    // setting SystemClockFollowsProgramClock of the settings file, default 0.
    int GetSystemClockFollowsProgramClock() const { return SystemClockFollowsProgramClock; }
    void SetSystemClockFollowsProgramClock(int value);

    // ---- line timing and time-stamp store --------------------------------
    int SetStampCapacity(int n);
    int GetStampCapacity() const { return StampCapacity; }
    void StartRun();
    void StartRunWithInterval(long double interval);
    void SetLineInterval(long double seconds) { DifftimeWait = seconds; }
    long double GetLineInterval() const { return DifftimeWait; }
    void SetLineCount(long double count) { LineCount = count; }
    long double GetLineCount() const { return LineCount; }
    void SetLineTimingMode(int mode) { TimingMode = mode; }
    int GetLineTimingMode() const { return TimingMode; }
    // The line waits return false, counting no line and taking no stamp,
    // when the image's stop or the program's end came while the line was
    // more than kLineStopGraceSeconds from due (see platform::WaitStopScope):
    // the read-out then reads no line. A line nearer is still read.
    static constexpr long double kLineStopGraceSeconds = 0.1L;
    bool WaitNextLine(uint8_t kind);
    bool WaitNextLineAt(int index);
    // A line whose command went out well after its stamp (the thread was
    // held off its core in between, more than kHeldCommandSeconds): stamp
    // `index` moves to `commandTicks`, the counter's reading (GetCounter())
    // the read-out loop took just before the command, the instant the
    // camera began the line, however long the hold. `commandKernelTicks` is
    // the kernel's clock (KernelTicks()) read just after it: a gap the
    // kernel's clock did not see (beyond the counter check's limits) is no
    // hold but a counter that stepped, and the stamp stays.
    void MoveStampToCommand(int index, int64_t commandTicks, int64_t commandKernelTicks);
    // The kernel's clock the counter is checked against (the counter itself
    // where that is the kernel's own), read now.
    int64_t KernelTicks() const { return checkReference_->Ticks(); }
    static constexpr long double kHeldCommandSeconds = 4e-6L;
    // Run by the line waits shortly before each due instant (see
    // platform::WaitForDue): a read-out loop walks the path from the stamp
    // to the camera command here once, so that path is warm when the line
    // is due. Empty: nothing is run.
    std::function<void()> PrimeLineRead;
    bool WaitNextLineIndexed();
    // Waits `seconds` of the clock from now: the end is an instant of the
    // clock, which a change of rate during the wait does not move. It does
    // not take the stop: its callers wait in short slices and look at the
    // image's stop themselves.
    static constexpr long double kWaitStretchSeconds = 0.25L;
    void WaitSeconds(double seconds);
    void StampNow(uint8_t kind);
    void StampNowSecondArray();
    void ResetStampOffset();
    void MarkStampTime();
    long double GetLastStampElapsed() const { return LastStampTime - RunStart; }
    long double GetRunStart() const { return RunStart; }
    // (LastStampTimeKept - RunStart) / LineCount; 0 while no line was counted.
    long double GetMeanLineInterval() const;
    long double GetNextLineDue() const { return NextLineDue; }
    long double GetStampOffset() const { return StampOffset; }
    long double GetElapsedAtStamp() const { return ElapsedAtStamp; }
    long double GetLastStampTime() const { return LastStampTime; }
    // Stores skipped because the store was full (or had no arrays) since the
    // run start or the last ResetStampOffset, so the acquisition can say so.
    int GetDroppedStampCount() const { return DroppedStampCount; }
    void UpdateTimeStrings();
    // The same texts of the moment at `counterSeconds` (the stamps' origin,
    // so an image's start time and its stamps count from one reading).
    void UpdateTimeStringsAt(long double counterSeconds);
    // The moment the stamps count from (run start + stamp offset), UT,
    // "YYYY-MM-DDThh:mm:ss.ssssss": the line n of an image was at this
    // moment + its stamp n.
    std::string StampOriginIsoString();
    const std::string& GetUpdatedTimeString() const { return UpdatedTimeText; }
    const std::string& GetUpdatedTimeStringHundredths() const { return UpdatedTimeTextFine; }
    const std::string& GetUpdatedDateString() const { return UpdatedDateText; }
    void UpdateLastStampStrings();
    const std::string& GetLastStampTimeString() const { return LastStampTimeText; }
    const std::string& GetLastStampDateString() const { return LastStampDateText; }
    const std::string& GetRunStartTimeNumbers() const { return RunStartTimeNumbers; }
    const std::string& GetRunStartDateNumbers() const { return RunStartDateNumbers; }
    // The moment `seconds` after the run start as "YYYY-MM-DDThh:mm:ss.sss"
    // (UT, `Decimals` decimals): the line times of the ISO time-stamp file.
    std::string RunSecondsToIsoString(long double seconds);

    // ---- time texts -----------------------------------------------------
    std::string GetDateTimeString();          // "mm/dd/yy   hh:mm:ss"
    std::string GetDateString();              // "mm/dd/yy"
    std::string GetTimeString();              // "hh:mm:ss"
    std::string GetTimeStringHundredths();    // "hh:mm:ss.hh"
    std::string DateStringAt(long double counterSeconds);
    std::string TimeStringAt(long double counterSeconds);
    std::string TimeStringHundredthsAt(long double counterSeconds);
    // UT time of day "hh:mm:ss.sss" with `Decimals` decimals.
    std::string IsoStringAt(long double jd);
    std::string TimeNumbersAt(long double jd);  // "h m s" (UT)
    std::string DateNumbersAt(long double jd);  // "yyyy m d" (UT)
    std::string GetDateDirectoryName();         // "yymmdd" + "a"/"p"
    std::string GetWeekdayName();
    std::string GetSystemDateText();            // "m/d/yyyy"
    std::string GetSystemTimeTextRounded();     // "h:m:s"
    void SetDecimals(int n) { Decimals = n; }
    int GetDecimals() const { return Decimals; }

    // ---- conversions ------------------------------------------------------
    long double JulianDayOfRecord(const TimeDateRecord& record) const;
    void RecordOfJulianDay(long double jd, TimeDateRecord& record);
    static long double DayFraction(const TimeDateRecord& record);
    static void TimeOfDayFromFraction(long double fraction, TimeDateRecord& record);

    // ---- helpers of the texts --------------------------------------------
    long double TextsNow(const TimeDateRecord& reference, std::string& date, std::string& time);
    long double TextsNowHundredths(const TimeDateRecord& reference, std::string& date,
                                   std::string& time);
    long double TextsAtCounter(const TimeDateRecord& reference, long double counterSeconds,
                               std::string& date, std::string& time);
    long double TextsAtCounterHundredths(const TimeDateRecord& reference,
                                         long double counterSeconds, std::string& date,
                                         std::string& time);
    static void FormatRecordTexts(const TimeDateRecord& record, std::string& date,
                                  std::string& time);
    static void FormatRecordTextsHundredths(const TimeDateRecord& record, std::string& date,
                                            std::string& time);
    static std::string FormatDirectoryName(const TimeDateRecord& record);

    platform::Counter& GetCounter() const { return *counter_; }
    platform::SystemClock& GetSystemClock() const { return *systemClock_; }

    // The stamp store. The time-stamp window reads the arrays and counts
    // directly and refills them when it loads a time-stamp file; each array
    // holds StampCapacity + 5 entries (empty when the allocation failed).
    std::vector<double> LineStamps;
    std::vector<double> ReadoutStamps;
    int ReadoutStampCount = 0;
    std::vector<uint8_t> StampKinds;
    int StampCount = 0;

    // Julian day of 1900-01-01 0h.
    static constexpr long double JulianDay1900 = 2415020.5L;

private:
    void Construct();
    // Fine text of a moment: hh:mm:ss.hh of the display time while Decimals
    // is 2 or less, else the display time with Decimals decimals.
    std::string FineTextAtCounter(long double counterSeconds);
    void StartRunMembers();
    // Waits until the run's elapsed time reaches NextLineDue; sets
    // LastStampTime and ElapsedAtStamp from the reading that ended the wait.
    // False when the stop ended the wait first. `slot` is the stamp store's
    // entry the line will take (-1 none).
    bool WaitUntilLineDue(int slot);
    // The prime of a line wait (with PrimeLineRead set): reads what the
    // clock touches between the stamp and the caller's read, changing
    // nothing and reading no counter.
    void PrimeLineStamp(int slot);
    void StoreAppended(long double elapsed, uint8_t kind);
    void ReadSystemTimer(TimeDateRecord& record, long double& subHundredthSeconds);
    void AllocateStamps();
    // Takes a new frequency at the counter reading `ticks`: a new anchor at
    // that instant, so the clock's seconds (and with them its time, the
    // reference, run start, stamps and the ends of waits) go on from where
    // they were, only at the new rate.
    void ChangeRateAt(int64_t ticks, long double hz, RateOrigin origin, long double spanSeconds = 0);
    // A step a person or a script made: what the clock was set from is now
    // the hand, unsynchronised.
    void RecordHandStep();
    // A new rate the record's bound does not hold at: the sync ends (the
    // record keeps its source, its bound grown to now, not synchronised).
    void EndSync();
    // A rate a time source worked out: the record is dated now, its bound
    // grown so far.
    void RedateSync();
    // Moves UT by `minutes` (the Julian day by -minutes/1440) with the shown
    // time kept; nothing when 0.
    void MoveUTByMinutes(long double minutes);
    // The clock's seconds at a counter reading: the anchor's seconds plus the
    // ticks since the anchor over the rate.
    long double SecondsOfTicks(int64_t ticks) const
    {
        return AnchorSeconds + static_cast<long double>(ticks - AnchorTicks) / FrequencyCPU;
    }
    // The first counter reading whose seconds less `origin` reach `seconds`.
    int64_t FirstTickReaching(long double origin, long double seconds) const;
    // `due`, or, when it lies more than `reachSeconds` after `stamp`, the
    // reading that far: a wait never trusts a due instant far away (a
    // counter that stepped back puts it hours off), it wakes and asks again.
    int64_t TrustedDue(int64_t stamp, int64_t due, long double reachSeconds) const;
    // How many line times ahead a line wait trusts its due instant.
    static constexpr long double kTrustedLineTimes = 4;
    // The counter and the reference read as one pair now, and the clock's
    // seconds at that pair's counter reading: the base of the next check.
    void StartCounterCheck();
    // The comparison itself, with the check's lock held; touches nothing
    // but the clock.
    bool CompareCounterHeld();

    platform::Counter* counter_;
    platform::SystemClock* systemClock_;
    platform::Counter* performanceCounter_;
    platform::Counter* rateReference_;
    CounterPair rateBase_;
    // The kernel's clock the counter is checked against: CLOCK_MONOTONIC_RAW
    // for the TSC (never slewed, so a daemon's correction is no step), none
    // (the counter itself) for CLOCK_MONOTONIC_RAW, which is the kernel's
    // own; in tests the rate reference.
    platform::Counter* checkReference_;
    // The last comparison of the counter with the rate reference, the
    // clock's seconds then and the steps found.
    CounterPair checkBase_;
    long double checkSeconds_ = 0;
    // The counter's ticks per second of the check reference (at first the
    // measured rate; see kCounterRateLearn): the reference need not run at
    // the rate the clock follows.
    long double checkRate_ = 0;
    // The comparisons of the last kCounterCheckWindow before the last one,
    // oldest first, and the one the check's rate learns from.
    std::vector<CounterPair> checkHistory_;
    CounterPair checkLearnBase_;
    std::atomic<uint64_t> counterEpoch_{0};
    std::string counterStepNote_;
    std::vector<std::string> untoldSteps_;
    // Guards the check's base, rate and notes: a reader thread's waits and
    // the GUI thread's rate follow both check the counter.
    std::mutex checkMutex_;
    int counterSteps_ = 0;
    bool zonePending_ = false;
    std::string clocksourceFile_ = platform::kKernelClocksourceFile;
    MeasureProgress progress_;
    std::function<bool()> stepHeld_;
    std::string stepHeldText_;
    int stepReleases_ = 0;

    int DLSaving = 0;
    int NoMessages = 1;
    core::StringList* ClockLog = nullptr;
    TimeDateRecord Reference;
    long double FrequencyCPU = 0.0L;
    // The anchor of the clock's seconds: the counter reading at the last
    // change of rate and the clock's seconds then (0 at construction, so the
    // seconds count from the clock's start, never from the host's).
    int64_t AnchorTicks = 0;
    long double AnchorSeconds = 0.0L;
    // The anchors before it, oldest first, so a past reading counts at the
    // rate of its time (CounterSecondsAtTicks); the oldest go beyond
    // kKeptAnchors.
    struct Anchor {
        int64_t ticks;
        long double seconds;
        long double rate;
    };
    static constexpr std::size_t kKeptAnchors = 4096;
    std::vector<Anchor> PastAnchors;
    ClockSetting setting_;
    RateOrigin rateOrigin_ = RateOrigin::Measured;
    // The rate reference's ticks when a calibrated rate was taken, and the
    // seconds it was worked out over.
    int64_t calibratedAt_ = 0;
    long double calibrationSpan_ = 0;
    // The span of the rate reference the next follow waits for.
    long double nextFollowSpan_ = kFirstFollowSeconds;
    // The counter's rate as measured when the clock was made (its nominal
    // rate when that failed): the middle of the band of FrequencyRefusal.
    long double MeasuredRate = 0.0L;
    // The last set by a time source a rate is calibrated from.
    struct SourcePoint {
        bool valid = false;
        int64_t ticks = 0;
        long double julianDay = 0;  // the true time then, UT
        long double bound = 0;      // seconds
    };
    SourcePoint CalibrationBase;
    int AlwaysSameFrequency = 0;
    int SystemClockFollowsProgramClock = 0;
    long double RunStart = 0.0L;
    long double StampOffset = 0.0L;
    long double DifftimeWait = 0.1L;
    // The spin of a line wait (LineSpinNanoseconds) for the line interval
    // it was worked out for: the interval rarely changes, the wait comes
    // every line.
    long double spinInterval_ = -1.0L;
    int64_t spinNanoseconds_ = 0;
    int64_t LineSpin();
    long double ElapsedAtStamp = 0.0L;
    // The counter reading of the last line stamp, and the kernel's clock
    // read just after it.
    int64_t StampTicks = 0;
    int64_t StampKernelTicks = 0;
    long double LastStampTime = 0.0L;
    long double LastLineTime = 0.0L;
    long double NextLineDue = 0.0L;
    long double LineCount = 0.0L;
    long double PerformanceFrequency = 0.0L;
    long double MinutesAheadSystemTimer = 0.0L;
    int IsAtUT = 0;
    int StampCapacity = 0;
    int DroppedStampCount = 0;
    std::string RunStartTimeNumbers, RunStartDateNumbers;
    std::string UpdatedTimeText, UpdatedDateText, UpdatedTimeTextFine;
    std::string LastStampDateText, LastStampTimeText;
    long double LastStampTimeKept = 0.0L;
    int TimingMode = 0;
    int Decimals = 2;
    MyTimeDate Converter;
    // The settings file of the last load and, for each key whose value it
    // refused, the text of the default that stands in.
    std::string SettingsFileLoaded;
    std::vector<std::pair<std::string, std::string>> SettingsStandIns;
};

// The program clock of the main window; created and freed by it.
extern TimeDate* MainTimeDate;

} // namespace core
