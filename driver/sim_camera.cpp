/*
 * Simulates a camera that carries out driver commands in simulated time. A command takes its start
 * from CommandStart, usually brings the shared state up to it with AdvanceTo, makes its change,
 * then passes its end time to time_.WaitUntil. AdvanceTo is the core: it cuts the elapsed time
 * into short steps, moves the mount and cooler through each and lets the chips in use integrate
 * it. The order matters, since the past has to be integrated under the old shutter, focus and
 * cooler settings before a command alters them. One shutter serves all chips, so exposures keep
 * track of which of them opened it.
 */
#include "driver/sim_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/sim_random.h"

namespace driver {

namespace {

constexpr double kPi = 3.14159265358979323846;
// 180 * 3600 / pi. Multiplied by a length over the focal length, it gives a small angle in
// arcseconds.
constexpr double kArcsecPerRadian = 206264.80624709636;
// The time END_EXPOSURE waits for the shutter to settle unless told not to.
constexpr double kEndExposureDelay = 0.1;
constexpr uint16_t kFirmwareVersion = 0x0100;

// Adds seeing and defocus in quadrature, so the sign of the focus offset does not matter: 3 arcsec
// of seeing and 4 of blur give 5, not 7.
double SeeingOf(const SkyConfig& sky)
{
    const double blur = sky.focusOffset * sky.focusBlurArcsecPerStep;
    return std::sqrt(sky.seeingFwhmArcsec * sky.seeingFwhmArcsec + blur * blur);
}

// Text that is too long is cut to size - 1 bytes. As the target is zeroed first, the result ends
// in a zero either way. size must be at least 1.
void CopyText(char* target, size_t size, const std::string& text)
{
    std::memset(target, 0, size);
    std::memcpy(target, text.data(), std::min(size - 1, text.size()));
}

} // namespace

// The index is mixed into the seeds, so cameras sharing one seed still differ, while the same seed
// and index repeat a run. mount_ is given seed_, so seed_ must be declared before it in the class:
// members are initialised in declaration order, not in the order of this list.
SimCamera::SimCamera(const CameraConfig& config, const CameraModel& model, int index, uint64_t seed, SimTime& time)
    : config_(config), model_(model), time_(time), seed_(Mix64(seed ^ Mix64(uint64_t(index) + 1))),
      stars_(config.sky, Mix64(seed ^ Mix64(uint64_t(index) + 101))),
      mount_(config.mount, config.sky.declinationDeg, seed_, time.Now()), cooler_(config.cooler, time.Now()),
      wheels_(config.wheelsSet ? config.wheels : model.wheels, config.timing.wheelStepTime), now_(time.Now())
{
    serial_ = config.serial.empty() ? "SIM" + std::to_string(100001 + index) : config.serial;
    SimRandom random(Mix64(seed_ ^ 0x6A6974ull));
    // Waves 0 to 2 move xi and 3 to 5 move eta in Pointing. The draws alternate between frequency
    // and phase, so an added or reordered draw changes the image motion for existing seeds.
    for (int k = 0; k < 6; ++k) {
        jitterFrequency_[k] = 0.3 + 2.7 * random.Uniform();
        jitterPhase_[k] = 2.0 * kPi * random.Uniform();
    }
    // Must come before the bright star is placed, because the chip's geometry is needed to turn
    // its pixel position into a sky position.
    BuildCcds();
    const SkyConfig& sky = config_.sky;
    // A negative coordinate on either axis means no extra star. Otherwise the star is put where
    // the mount points that pixel now, and from then on it is fixed to the sky, not to the chip.
    if (sky.brightStarX >= 0 && sky.brightStarY >= 0) {
        double xi = 0, eta = 0;
        Ccd(0).ChipToSky(sky.brightStarX, sky.brightStarY, mount_.Xi(), mount_.Eta(), xi, eta);
        stars_.Add({xi, eta, sky.brightStarMagnitude});
    }
}

SimCamera::~SimCamera() = default;

// Puts the imaging chip at index 0 and the tracking chip, if the model has one, at index 1.
// Commands use params.ccd as that index, and the per-chip vectors are sized to match. Each chip
// gets a seed of its own, so that the two do not share one random sequence.
void SimCamera::BuildCcds()
{
    const double f = config_.sky.focalLengthMm;
    auto opticsOf = [&](const CcdModel& ccd, double offsetXMm, double offsetYMm) {
        CcdOptics optics;
        // Pixel size in mm over focal length in mm is an angle in radians: 9 um at 2000 mm gives
        // 0.009 / 2000 * 206264.8, about 0.93 arcsec per pixel. The focal length must not be zero.
        optics.scaleX = ccd.pixelWidthUm * 1e-3 / f * kArcsecPerRadian;
        optics.scaleY = ccd.pixelHeightUm * 1e-3 / f * kArcsecPerRadian;
        optics.rotationDeg = config_.sky.rotationDeg;
        optics.mirror = config_.sky.mirror;
        // The focal-plane offset, turned into the sky frame the chip uses.
        optics.centreXArcsec = offsetXMm / f * kArcsecPerRadian;
        optics.centreYArcsec = offsetYMm / f * kArcsecPerRadian;
        optics.seeingFwhmArcsec = SeeingOf(config_.sky);
        optics.psf = config_.sky.psf;
        optics.moffatBeta = config_.sky.moffatBeta;
        return optics;
    };
    ccds_.push_back(std::make_unique<CcdSim>(model_.imaging, opticsOf(model_.imaging, 0.0, 0.0), config_.noise,
                                             config_.sky.skyBackground, stars_, Mix64(seed_ ^ 1)));
    if (model_.tracking)
        ccds_.push_back(std::make_unique<CcdSim>(
            *model_.tracking, opticsOf(*model_.tracking, config_.trackingOffsetXMm, config_.trackingOffsetYMm),
            config_.noise, config_.sky.skyBackground, stars_, Mix64(seed_ ^ 2)));
    exposures_.assign(ccds_.size(), Exposure{});
    // A chip gathers nothing in AdvanceTo until its first exposure, line readout or dump sets
    // this.
    inUse_.assign(ccds_.size(), false);
    linesRead_.assign(ccds_.size(), 0);
}

// The offset is absolute and replaces the last one. Update runs first so that light already fallen
// keeps the old focus; otherwise a change in mid-exposure would blur its past as well.
void SimCamera::SetFocusOffset(double steps)
{
    Update();
    config_.sky.focusOffset = steps;
    for (auto& ccd : ccds_)
        ccd->SetSeeing(SeeingOf(config_.sky));
}

// In Auto the mount tracks while an exposure is active. That lasts until EndExposure, not merely
// until the exposure is due.
bool SimCamera::Tracking() const
{
    switch (config_.mount.tracking) {
    case TrackingMode::On: return true;
    case TrackingMode::Off: return false;
    case TrackingMode::Auto: break;
    }
    return std::any_of(exposures_.begin(), exposures_.end(), [](const Exposure& e) { return e.active; });
}

// The shutter is common to all chips, so an exposure on one lights the other too, unless that
// other is interline, has no active exposure and tdi_ is off.
bool SimCamera::LightReaches(size_t ccd) const
{
    if (!shutterOpen_)
        return false;
    // An interline CCD keeps the charge of the last exposure in its masked
    // columns; light reaches moving charge only in TDI mode.
    const bool interline = (ccds_[ccd]->Model().capabilities & 2) != 0;
    return !interline || exposures_[ccd].active || tdi_;
}

// Only the jitter is computed for the given time; the mount's part is wherever mount_ stands now.
// The mount therefore has to be advanced to that time before this is called.
void SimCamera::Pointing(double seconds, double& xi, double& eta) const
{
    xi = mount_.Xi();
    eta = mount_.Eta();
    const double jitter = config_.sky.jitterArcsec;
    if (jitter <= 0.0)
        return;
    // Image motion of the seeing: a few slow waves, the same for every
    // seed-equal run whatever the commands' timing.
    const double amplitude = jitter * std::sqrt(2.0 / 3.0);
    // jitterArcsec is the rms on each axis. Three sines of amplitude a have a variance of 3 * a *
    // a / 2, hence a = jitter * sqrt(2/3): for 0.3 arcsec, about 0.245.
    for (int k = 0; k < 3; ++k) {
        xi += amplitude * std::sin(2.0 * kPi * jitterFrequency_[k] * seconds + jitterPhase_[k]);
        eta += amplitude * std::sin(2.0 * kPi * jitterFrequency_[k + 3] * seconds + jitterPhase_[k + 3]);
    }
}

// The factor is 1 at 0 degrees and doubles with every darkDoublingC: if that is 6, -12 gives 2^-2
// = 0.25. The exact comparison is enough, as any other temperature just causes a new calculation.
double SimCamera::DarkFactor(double temperature)
{
    // The cooler mostly holds its temperature: reuse the last factor then.
    if (temperature != darkTemperature_) {
        darkTemperature_ = temperature;
        darkFactor_ = std::exp2(temperature / config_.noise.darkDoublingC);
    }
    return darkFactor_;
}

// Steps end where the light or the motion changes, such as a shutter closing or a pulse ending, so
// that conditions can be treated as uniform within a step. A time at or before now_ does nothing,
// so time never runs backwards. The cooler's time constant must be above zero, or steps would have
// no length and the loop would not end.
void SimCamera::AdvanceTo(double seconds)
{
    while (now_ < seconds) {
        // Each limit below can only shorten the step. With jitter on, now_ at 10.0, a target of 12
        // and the shutter due to close at 10.3, the steps end at 10.25 and 10.3; the rest runs
        // dark, in steps limited by the cooler.
        double t1 = seconds;
        for (const Exposure& e : exposures_)
            if (e.active && e.ownsShutter && e.due > now_ && e.due < t1)
                t1 = e.due;
        // A pulse end that is not after now_ is ignored, since it would give a step of no length.
        const double pulseEnd = mount_.NextPulseEnd(now_);
        if (pulseEnd > now_ && pulseEnd < t1)
            t1 = pulseEnd;
        const bool tracking = Tracking();
        // Image motion and tracking errors are followed in steps short
        // enough to blur a star as they do.
        if (shutterOpen_ && config_.sky.jitterArcsec > 0.0)
            t1 = std::min(t1, now_ + 0.25);
        else if (shutterOpen_ && tracking)
            t1 = std::min(t1, now_ + 0.5);
        // The dark current follows the cooler; keep its steps short enough.
        t1 = std::min(t1, now_ + config_.cooler.timeConstantS / 20.0);

        IntegrationStep step{};
        step.t0 = now_;
        step.t1 = t1;
        // The end of the last step normally serves as the start of this one. The mount position is
        // compared as well as the time, so a mount moved without time passing is still noticed.
        if (pointingTime_ != now_ || pointingAt_[2] != mount_.Xi() || pointingAt_[3] != mount_.Eta())
            Pointing(now_, pointingAt_[0], pointingAt_[1]);
        step.xi0 = pointingAt_[0];
        step.eta0 = pointingAt_[1];
        // Taken before the cooler moves, because the step's dark factor uses the mean of both
        // ends: -10.0 and -10.4 count as -10.2.
        const double temperatureBefore = cooler_.CcdTemperature();
        mount_.AdvanceTo(t1, tracking);
        cooler_.AdvanceTo(t1);
        Pointing(t1, step.xi1, step.eta1);
        pointingTime_ = t1;
        pointingAt_[0] = step.xi1;
        pointingAt_[1] = step.eta1;
        pointingAt_[2] = mount_.Xi();
        pointingAt_[3] = mount_.Eta();
        step.darkFactor = DarkFactor(0.5 * (temperatureBefore + cooler_.CcdTemperature()));
        for (size_t ccd = 0; ccd < ccds_.size(); ++ccd) {
            if (!inUse_[ccd])
                continue;
            step.light = LightReaches(ccd);
            ccds_[ccd]->Integrate(step);
        }
        // now_ moves on before the due times are tested, so a step ending exactly at a due time
        // closes the shutter before the next step starts.
        now_ = t1;
        // A timed exposure that opened the shutter closes it when it is due.
        for (Exposure& e : exposures_)
            if (e.active && e.ownsShutter && e.due <= now_) {
                // The exposure stays active and merely gives up the shutter. Should a later
                // command open it again, this exposure will not close it.
                shutterOpen_ = false;
                e.ownsShutter = false;
            }
    }
}

// For calls that are not camera commands: catches up with the present without using CommandStart
// or WaitUntil.
void SimCamera::Update() { AdvanceTo(time_.Now()); }

// The call returns when the exposure starts, not when it ends; AdvanceTo closes the shutter later.
// A chip whose exposure is past its due time can be restarted without an EndExposure.
uint16_t SimCamera::StartExposure(const sbig::StartExposureParams& params)
{
    if (!ValidCcd(params.ccd) || params.openShutter > sbig::kShutterInitialize)
        return sbig::CE_BAD_PARAMETER;
    const double start = CommandStart();
    AdvanceTo(start);
    // Set after the advance, so a chip used for the first time does not integrate the time before
    // this command.
    inUse_[params.ccd] = true;
    Exposure& exposure = exposures_[params.ccd];
    if (exposure.active && start < exposure.due)
        return sbig::CE_EXPOSURE_IN_PROGRESS;
    // Must follow AdvanceTo, so that the charge gathered up to the start is thrown away and not
    // counted in the new exposure.
    ccds_[params.ccd]->Clear();
    exposure.active = true;
    // exposureTime is in hundredths of a second: 250 is due 2.5 s after the start.
    exposure.due = start + params.exposureTime / 100.0;
    exposure.ownsShutter = false;
    // Only an exposure that opens the shutter owns it. With a command that leaves the shutter as
    // it is, this exposure will not close it when due.
    if (params.openShutter == sbig::kShutterOpen) {
        shutterOpen_ = true;
        exposure.ownsShutter = true;
    } else if (params.openShutter == sbig::kShutterClose || params.openShutter == sbig::kShutterInitialize) {
        shutterOpen_ = false;
    }
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

uint16_t SimCamera::EndExposure(const sbig::EndExposureParams& params)
{
    // The skip-delay flag travels in the same word as the CCD number and has to be masked off
    // before the number is checked or used as an index.
    const uint16_t ccd = params.ccd & uint16_t(~sbig::kEndSkipDelay);
    if (!ValidCcd(ccd))
        return sbig::CE_BAD_PARAMETER;
    Exposure& exposure = exposures_[ccd];
    if (!exposure.active)
        return sbig::CE_NO_EXPOSURE_IN_PROGRESS;
    const double start = CommandStart();
    AdvanceTo(start);
    if (exposure.ownsShutter)
        shutterOpen_ = false;
    // Works before the due time too, as an abort. Only the exposure's record is reset; the charge
    // is left on the chip for ReadoutLine.
    exposure = Exposure{};
    const bool skipDelay = (params.ccd & sbig::kEndSkipDelay) != 0;
    time_.WaitUntil(start + (skipDelay ? 0.0 : kEndExposureDelay));
    return sbig::CE_NO_ERROR;
}

// Shifts one binned line out of the chip and digitises the wanted part. out may be null only if
// pixelLength is 0. An exposure past its due time can be read even if EndExposure was not called.
uint16_t SimCamera::ReadoutLine(const sbig::ReadoutLineParams& params, uint16_t* out, double lateSeconds)
{
    if (!ValidCcd(params.ccd))
        return sbig::CE_BAD_PARAMETER;
    CcdSim& ccd = *ccds_[params.ccd];
    const auto binning = BinningOfMode(params.readoutMode, ccd.Model().readoutModes);
    if (!binning || params.pixelLength > sbig::kMaxLinePixels)
        return sbig::CE_BAD_PARAMETER;
    // pixelStart and pixelLength count binned pixels. A 765 pixel wide chip binned by 2 has 382,
    // so a start of 300 allows a length of 82 but not 83.
    const int binnedWidth = ccd.Width() / binning->horizontal;
    if (int(params.pixelStart) + int(params.pixelLength) > binnedWidth || (params.pixelLength > 0 && !out))
        return sbig::CE_BAD_PARAMETER;
    const double start = CommandStart();
    const Exposure& exposure = exposures_[params.ccd];
    if (exposure.active && start < exposure.due)
        return sbig::CE_EXPOSURE_IN_PROGRESS;

    inUse_[params.ccd] = true;
    const TimingConfig& timing = config_.timing;
    // The line is complete only after all its vertical shifts, three of them for a vertical
    // binning of 3. Light is integrated up to that moment, so what falls during the shifts is
    // still in the data. A negative lateSeconds counts as zero.
    const double shift = start + std::max(0.0, lateSeconds) + binning->vertical * timing.rowShiftTime;
    AdvanceTo(shift);
    // Drops the oldest record when full, so memory stays bounded over long runs. The line number
    // in a record counts on per chip; a new exposure does not reset it.
    if (truth_.size() >= kLineTruthCapacity)
        truth_.pop_front();
    truth_.push_back({int(params.ccd), linesRead_[params.ccd]++, time_.TicksAt(shift), shift});
    ccd.ReadLine(*binning, params.pixelStart, params.pixelLength, out);
    const int digitised = params.pixelLength;
    // Pixels outside the wanted part still have to be clocked out, only faster. At a width of 765,
    // 100 pixels binned by 2 cover 200, leaving 565 at skipPixelTime.
    const int skipped = std::max(0, ccd.Width() - digitised * binning->horizontal);
    time_.WaitUntil(shift + skipped * timing.skipPixelTime + digitised / timing.pixelRate);
    return sbig::CE_NO_ERROR;
}

// Predicts a line's duration without touching the chip. Its checks and its sum mirror ReadoutLine,
// so a change to the timing there has to be made here too.
uint16_t SimCamera::LineReadTime(const sbig::ReadoutLineParams& params, sbig::GetCCDInfoResultsLineReadTime& results)
{
    if (!ValidCcd(params.ccd))
        return sbig::CE_BAD_PARAMETER;
    const CcdSim& ccd = *ccds_[params.ccd];
    const auto binning = BinningOfMode(params.readoutMode, ccd.Model().readoutModes);
    if (!binning || params.pixelLength > sbig::kMaxLinePixels ||
        int(params.pixelStart) + int(params.pixelLength) > ccd.Width() / binning->horizontal)
        return sbig::CE_BAD_PARAMETER;
    // As ReadoutLine spends it: the command, the vertical shifts, the
    // pixels skipped and those digitised.
    const TimingConfig& timing = config_.timing;
    const int digitised = params.pixelLength;
    const int skipped = std::max(0, ccd.Width() - digitised * binning->horizontal);
    const double seconds = timing.commandTime + binning->vertical * timing.rowShiftTime +
                           skipped * timing.skipPixelTime + digitised / timing.pixelRate;
    // Rounded up, so 12345.6 becomes 12346. The cap is needed because converting a double beyond
    // the range of uint32_t is undefined.
    results.microseconds = uint32_t(std::min(std::ceil(seconds * 1e6), 4294967295.0));
    const double start = CommandStart();
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

uint16_t SimCamera::DumpLines(const sbig::DumpLinesParams& params)
{
    if (!ValidCcd(params.ccd))
        return sbig::CE_BAD_PARAMETER;
    CcdSim& ccd = *ccds_[params.ccd];
    const auto binning = BinningOfMode(params.readoutMode, ccd.Model().readoutModes);
    if (!binning)
        return sbig::CE_BAD_PARAMETER;
    const double start = CommandStart();
    const Exposure& exposure = exposures_[params.ccd];
    if (exposure.active && start < exposure.due)
        return sbig::CE_EXPOSURE_IN_PROGRESS;
    AdvanceTo(start);
    inUse_[params.ccd] = true;
    // lineLength is a number of binned lines here: 100 lines at a vertical binning of 2 are 200
    // rows.
    const int64_t rows = int64_t(params.lineLength) * binning->vertical;
    // Dumped rows are shifted through the register and flushed, not
    // digitised, one after the other: light falling meanwhile (shutter open)
    // streaks evenly along the moving charge. Shifting them all at once and
    // letting the dump's time pass on the resting charge would pile that
    // light into one row under every star, a second image of each star that
    // a guide frame read after the dump takes for a star.
    const double perRow = config_.timing.rowShiftTime + ccd.Width() * config_.timing.skipPixelTime;
    // Charge that is on the chip before the last `height` shifts leaves it
    // by the end, so the shifts before those need no steps of their own.
    const int64_t leaving = std::max<int64_t>(0, rows - ccd.Height());
    // For 800 rows on a chip 500 high, 300 are dumped in one go with their time passed afterwards,
    // and rows 300 to 799 go one by one.
    if (leaving > 0) {
        ccd.Dump(leaving);
        AdvanceTo(start + double(leaving) * perRow);
    }
    // Time is advanced to each row's start before its shift, so the charge rests for perRow
    // between shifts. The time after the last shift is integrated by a later AdvanceTo.
    for (int64_t row = leaving; row < rows; ++row) {
        AdvanceTo(start + double(row) * perRow);
        ccd.Dump(1);
    }
    time_.WaitUntil(start + double(rows) * perRow);
    return sbig::CE_NO_ERROR;
}

// Lets time pass up to the command and changes nothing else; the charge and the exposure stay as
// they are.
uint16_t SimCamera::EndReadout(const sbig::EndReadoutParams& params)
{
    if (!ValidCcd(params.ccd))
        return sbig::CE_BAD_PARAMETER;
    const double start = CommandStart();
    AdvanceTo(start);
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

// The cooler is advanced first, so the time before the command runs under the old regulation and
// the new one takes effect from start.
uint16_t SimCamera::SetTemperatureRegulation(const sbig::SetTemperatureRegulationParams& params)
{
    const double start = CommandStart();
    AdvanceTo(start);
    if (!cooler_.SetRegulation(params.regulation, params.ccdSetpoint, start))
        return sbig::CE_BAD_PARAMETER;
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

uint16_t SimCamera::QueryTemperatureStatus(sbig::QueryTemperatureStatusResults& results)
{
    const double start = CommandStart();
    AdvanceTo(start);
    results = cooler_.Status(start);
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

// The mount has to be at start before the relay changes, or the new motion would also apply to
// time already past.
uint16_t SimCamera::ActivateRelay(const sbig::ActivateRelayParams& params)
{
    const double start = CommandStart();
    AdvanceTo(start);
    mount_.Relay(params, start);
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

// Requests 0 and 4 describe the imaging chip, 1 and 5 the tracking chip, 2 gives the serial number
// and 3 the converter size and filter type. results must have room for the structure belonging to
// the request. Each answer is built locally and copied as bytes. No AdvanceTo is needed, as none
// of this changes with time.
uint16_t SimCamera::GetCcdInfo(uint16_t request, void* results)
{
    const bool tracking = request == 1 || request == 5;
    if (request > 5 || (tracking && !HasTrackingCcd()))
        return sbig::CE_BAD_PARAMETER;
    const double start = CommandStart();
    switch (request) {
    case 0:
    case 1: {
        const CcdModel& ccd = tracking ? *model_.tracking : model_.imaging;
        sbig::GetCCDInfoResults0 info{};
        info.firmwareVersion = kFirmwareVersion;
        info.cameraType = model_.cameraType;
        CopyText(info.name, sizeof info.name, model_.name);
        const auto table = ReadoutTable(ccd);
        info.readoutModes = uint16_t(table.size());
        std::copy(table.begin(), table.end(), info.readoutInfo);
        std::memcpy(results, &info, sizeof info);
        break;
    }
    case 2: {
        sbig::GetCCDInfoResults2 info{};
        CopyText(info.serialNumber, sizeof info.serialNumber, serial_);
        std::memcpy(results, &info, sizeof info);
        break;
    }
    case 3: {
        sbig::GetCCDInfoResults3 info{model_.adSize, model_.filterType};
        std::memcpy(results, &info, sizeof info);
        break;
    }
    default: {
        const CcdModel& ccd = tracking ? *model_.tracking : model_.imaging;
        sbig::GetCCDInfoResults4 info{ccd.capabilities, ccd.dumpExtra};
        std::memcpy(results, &info, sizeof info);
        break;
    }
    }
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

uint16_t SimCamera::QueryCommandStatus(uint16_t command, sbig::QueryCommandStatusResults& results)
{
    const double start = CommandStart();
    AdvanceTo(start);
    uint16_t status = 0;
    switch (command) {
    case sbig::CC_START_EXPOSURE:
    case sbig::CC_END_EXPOSURE:
        // Two bits per CCD: 0 idle, 2 exposing, 3 exposure complete.
        for (size_t ccd = 0; ccd < exposures_.size(); ++ccd) {
            // An imaging chip that is complete and a tracking chip still exposing give 3 | 2 << 2
            // = 11. Complete is reported until EndExposure clears the exposure.
            const Exposure& e = exposures_[ccd];
            const uint16_t bits = !e.active ? 0 : (start < e.due ? 2 : 3);
            status |= uint16_t(bits << (2 * ccd));
        }
        break;
    case sbig::CC_SET_TEMPERATURE_REGULATION:
    case sbig::CC_QUERY_TEMPERATURE_STATUS:
        status = cooler_.Status(start).enabled;
        break;
    case sbig::CC_ACTIVATE_RELAY:
        status = mount_.RelayStatus(start);
        break;
    case sbig::CC_PULSE_OUT:
        status = wheels_.InternalStatus(start);
        break;
    // Other commands report a status of 0 and no error.
    default:
        break;
    }
    results.status = status;
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

uint16_t SimCamera::MiscellaneousControl(const sbig::MiscellaneousControlParams& params)
{
    if (params.shutterCommand > sbig::kShutterInitialize)
        return sbig::CE_BAD_PARAMETER;
    const double start = CommandStart();
    AdvanceTo(start);
    fan_ = params.fanEnable;
    led_ = params.ledState;
    // An explicit shutter command takes the shutter away from every exposure, so a due time no
    // longer closes it. Anything but open, including initialise, leaves it closed. With the leave
    // command, ownership and timed closing stay as they were.
    if (params.shutterCommand != sbig::kShutterLeave) {
        shutterOpen_ = params.shutterCommand == sbig::kShutterOpen;
        for (Exposure& e : exposures_)
            e.ownsShutter = false;
    }
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

// The wheel's own result is returned, and unlike in most commands the wait takes place even when
// that result is an error.
uint16_t SimCamera::Cfw(const sbig::CFWParams& params, sbig::CFWResults& results)
{
    const double start = CommandStart();
    AdvanceTo(start);
    const uint16_t result = wheels_.Command(params, results, start);
    time_.WaitUntil(start);
    return result;
}

uint16_t SimCamera::BitIo(const sbig::BitIOParams& params, sbig::BitIOResults& results)
{
    // This also bounds the shifts by bitName below.
    if (params.bitName >= sbig::kBitCount)
        return sbig::CE_BAD_PARAMETER;
    const double start = CommandStart();
    if (params.bitOperation == sbig::kBitRead) {
        results.bitIsSet = params.bitName == sbig::kBitPowerLow ? uint16_t(powerLow_ ? 1 : 0)
                                                                : uint16_t((outputBits_ >> params.bitName) & 1);
    } else if (params.bitOperation == sbig::kBitWrite && params.bitName != sbig::kBitPowerLow) {
        // Only the named bit changes: bit 3 has the mask 8, and the others keep their state. The
        // power-low bit can be read but not written, so writing it ends in the error branch.
        const uint16_t mask = uint16_t(1u << params.bitName);
        outputBits_ = params.setBit ? uint16_t(outputBits_ | mask) : uint16_t(outputBits_ & ~mask);
        results.bitIsSet = params.setBit ? 1 : 0;
    } else {
        return sbig::CE_BAD_PARAMETER;
    }
    time_.WaitUntil(start);
    return sbig::CE_NO_ERROR;
}

// Update runs first so that the pixel is converted with the mount's present position. Jitter is
// not included, so with jitter on the star moves about the given point.
void SimCamera::AddStarAtChip(int ccd, double x, double y, double magnitude)
{
    Update();
    double xi = 0, eta = 0;
    Ccd(ccd).ChipToSky(x, y, mount_.Xi(), mount_.Eta(), xi, eta);
    stars_.Add({xi, eta, magnitude});
}

} // namespace driver
