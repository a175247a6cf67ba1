/*
 * Reads small frames from a guide CCD line by line, corrects them with dark frames, joins them
 * into whole-chip images, and locates, saves and draws the star. BuildDriverParameters turns the
 * sub-frame's place into driver structures, PrimeReadout brings the chip into read-out, and
 * ExposeAndReadTile then delivers frames until EndReadout. The pointers LineTarget, ChipTarget and
 * ChipDark decide where the lines go and what is subtracted, so the capture methods set them
 * before reading. Chip geometry is kept in the shared settings object Sett1. A driver error while
 * reading a tile's lines raises the shared StopFlag, which also ends a running mosaic.
 */
#include "liveview/sub_frame_g.h"

#include "core/whole_file.h"

#include <algorithm>
#include <cmath>

#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "core/bcd.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/ini_file.h"
#include "core/my_time_date.h"
#include "imagefiles/fits_file_info.h"
#include "liveview/guide1.h"
#include "liveview/view_line.h"
#include "platform/main_thread.h"
#include "platform/paths.h"

#include <cstdio>
#include <filesystem>

namespace {

int Round(long double v)
{
    return static_cast<int>(guide::RoundHalfEven(v));
}

// Drops the fraction and holds the value at the 16-bit limits, so a difference below 0 cannot wrap
// round to a bright pixel.
std::uint16_t Clamp16(long double v)
{
    if (v < 0)
        return 0;
    if (v > 65535)
        return 65535;
    return static_cast<std::uint16_t>(v);
}

// A mode outside the table falls back to entry 0 instead of reading past the array.
const sbig::ReadoutInfo& Entry(const sbig::GetCCDInfoResults0& block, int mode)
{
    return block.readoutInfo[mode >= 0 && mode < sbig::kMaxReadoutModes ? mode : 0];
}

bool VerticalBinningMode(int mode)
{
    return mode >= 3 && mode <= 5;
}

} // namespace

// Derives the Guide fields of the settings from the camera description and the chosen chip and
// mode. It works from Sett1 alone, so the mode in the settings must be right before the call. It
// is repeated before read-outs so that a change there takes effect.
void UpdateGuideChipGeometry()
{
    if (!Sett1)
        return;
    TSetting& s = *Sett1;
    const bool tracking = s.ImagingOrTrackingCCD_Guiding == 1;
    const auto& entry = Entry(tracking ? CCDInfoTracking : CCDInfoImaging, s.ReadOutMode_Guiding);
    if (entry.width == 0 || entry.height == 0)
        return;  // no camera description: keep what the settings hold
    s.GuideReadoutColumns = entry.width;
    s.GuideReadoutRows = entry.height;
    s.GuidePixelHeightMicrons = core::BcdToDouble(entry.pixelHeight);
    s.GuidePixelWidthMicrons = core::BcdToDouble(entry.pixelWidth);
    s.GuideCCDRows = tracking ? s.TrackingCCDRows : s.ImagingCCDRows;
    s.GuideCCDDumpExtra = tracking ? s.TrackingCCDDumpExtra : s.ImagingCCDDumpExtra;
    // The factor turns unbinned chip rows into rows as the mode counts them: 510 rows become 255
    // with factor 2 and 170 with factor 3.
    int factor = 1;
    switch (s.ReadOutMode_Guiding) {
    case 1: case 4: case 7: factor = 2; break;
    case 2: case 5: case 8: factor = 3; break;
    case 9: factor = 9; break;
    default: break;
    }
    s.GuideBinnedRows = s.GuideCCDRows / factor;
    s.GuideBinnedDumpExtra = s.GuideCCDDumpExtra / factor;
    // Modes 3 to 5 take their vertical binning from its own setting, so these lines replace the
    // heights and row counts worked out above. With 510 rows in mode 0 and a binning of 4, 127
    // rows remain. A setting below 1 counts as 1, which avoids a division by zero.
    if (VerticalBinningMode(s.ReadOutMode_Guiding)) {
        const int vb = s.VerticalBinning_Guiding < 1 ? 1 : s.VerticalBinning_Guiding;
        const auto& mode0 = CCDInfoImaging.readoutInfo[0];
        s.GuidePixelHeightMicrons = core::BcdToDouble(mode0.pixelHeight) * vb;
        s.GuideReadoutRows = static_cast<std::uint16_t>(mode0.height / vb);
        s.GuideBinnedRows = s.GuideCCDRows / vb;
        s.GuideBinnedDumpExtra = s.GuideCCDDumpExtra / vb;
    }
}

// The bitmap's side of 62 is 2 * 30 + 2, the size Display makes for a frame of 30 by 30, whose 900
// pixels the two images hold.
TSubFrameG::TSubFrameG()
    : DisplayBitmap(62 * 62, 0), Image(900, 0), ShortImage(900, 0)
{
    for (Pixels* p : {&ChipDarkLong, &ChipDarkLongRaw, &ChipShortDark, &SearchDarkLong, &SearchDarkLongRaw,
                      &SearchShortDark, &SearchLight, &SearchShortLight})
        p->assign(static_cast<size_t>(ChipPixels), 0);
    LoadFileNumber();
    UpdateGuideChipGeometry();
}

TSubFrameG::~TSubFrameG()
{
    // The number is written back once, at the end, and only when SaveFits has advanced it.
    if (fileNumberChanged_)
        SaveFileNumber();
}

std::string TSubFrameG::GuidingFolder()
{
    return platform::ProgramFolder() + "GuidingImages/";
}

void TSubFrameG::LoadFileNumber()
{
    core::IniFile ini(GuidingFolder() + "number.ini");
    FileNumber = ini.ReadInteger("Number", "NrFileName", 0);
}

void TSubFrameG::SaveFileNumber()
{
    std::error_code error;
    std::filesystem::create_directories(GuidingFolder(), error);
    core::IniFile ini(GuidingFolder() + "number.ini");
    ini.WriteInteger("Number", "NrFileName", FileNumber);
    ini.UpdateFile();  // a write error costs only the numbering
}

std::string TSubFrameG::SaveFits(const std::string& name)
{
    std::string number = std::to_string(FileNumber);
    // Pads to at least three digits: 7 becomes 007, while 1234 stays as it is.
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    // The number advances before anything can fail, so a failed save uses one up and no later
    // frame reuses it.
    ++FileNumber;
    fileNumberChanged_ = true;
    if (!ShownImage)
        return "";
    std::error_code error;
    std::filesystem::create_directories(GuidingFolder(), error);
    const std::string path = GuidingFolder() + number + "_" + FilePrefix + name;

    TFitsFileInfo fits;
    // The conversion works on this copy, so the shown buffer keeps its pixel values. The length is
    // limited to what the buffer really holds.
    std::vector<std::uint16_t> data(ShownImage->begin(),
                                    ShownImage->begin() + std::min<std::ptrdiff_t>(
                                        static_cast<std::ptrdiff_t>(ShownImage->size()),
                                        static_cast<std::ptrdiff_t>(ShownWidth) * ShownHeight));
    fits.DataToFits(data.data(), data.size() * 2);
    // The frame is made whole under a hidden name beside its own (room for
    // the header, the data, then the header in its room) and only then takes
    // its name: a kill or a full disk never leaves a frame of data under a
    // blank header, nor an older file's tail behind a new frame.
    const std::string temp = GuidingFolder() + "." + number + "_" + FilePrefix + name;
    std::string bytes(static_cast<size_t>(fits.GetHeaderSize()), ' ');
    bytes.append(reinterpret_cast<const char*>(data.data()), data.size() * 2);
    if (!core::WriteFileWhole(temp, bytes))
        return "";
    // The frame's own UT; a header without a valid date is refused by readers.
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0;
    long double seconds = 0;
    if (FrameJulianDay > 0)
        core::TimeUtility::CalendarOfJulianDay(FrameJulianDay, year, month, day, hour, minute, seconds);
    char date[32];
    // Seconds are cut to whole numbers, and the limit of 59 keeps a rounded-up 60 out of the date.
    // Without a frame time the date stays at the start of 2000.
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                  std::min(59, static_cast<int>(seconds)));
    core::StringList& keys = fits.KeyList;
    keys.SetValue("SIMPLE", "T");
    keys.SetValue("BITPIX", "16");
    keys.SetValue("NAXIS", "2");
    keys.SetValue("NAXIS1", std::to_string(ShownWidth));
    keys.SetValue("NAXIS2", std::to_string(ShownHeight));
    // FITS stores 16-bit pixels as signed numbers; this offset tells readers to add 32768, so a
    // stored -32768 means 0.
    keys.SetValue("BZERO", "32768.0");
    keys.SetValue("BSCALE", "1.0");
    keys.SetValue("COMMENT5", "Only for Tests ");
    keys.SetValue("DATE-OBS", date);
    keys.Add("END= ");
    // The header goes in before the rename, so the final name appears only on a complete file. If
    // either step fails the temporary file is removed.
    if (fits.SaveFileInfo(temp) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return "";
    }
    return path;
}

std::int32_t TSubFrameG::ChipWidth() const
{
    return Sett1 ? Sett1->GuideReadoutColumns : 765;
}

std::int32_t TSubFrameG::ChipHeight() const
{
    return Sett1 ? Sett1->GuideReadoutRows : 510;
}

void TSubFrameG::SetWidth_Height(int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    SubWidth = w;
    SubHeight = h;
    // The buffers are renewed only when the pixel count changes. Going from 20 by 30 to 30 by 20
    // keeps the old 600 values, now read in the new shape, until the next frame overwrites them.
    if (w * h != SubSize) {
        SubSize = w * h;
        Image.assign(static_cast<size_t>(SubSize), 0);
        ShortImage.assign(static_cast<size_t>(SubSize), 0);
    }
}

// Stores the values only; BuildDriverParameters or PrimeReadout must follow before the driver
// structures carry them.
void TSubFrameG::SetReadoutParameters(int ccd, int mode, int binning, int pixelStart, int yStart,
                                      long double exposure)
{
    GuideCcd = ccd;
    GuideReadoutMode = mode;
    GuideBinning = binning;
    PixelStart = pixelStart;
    YStart = yStart;
    Exposure = exposure;
    UpdateGuideChipGeometry();
}

// The size is limited before the place, because the clamp needs an upper bound that is not
// negative. A frame 30 wide on a chip of 765 columns can start at column 735 at most.
void TSubFrameG::ClampToChip()
{
    const int w = std::max(ChipWidth(), 1);
    const int h = std::max(ChipHeight(), 1);
    if (SubWidth > w || SubHeight > h)
        SetWidth_Height(std::min(SubWidth, w), std::min(SubHeight, h));
    PixelStart = std::clamp(PixelStart, 0, w - SubWidth);
    YStart = std::clamp(YStart, 0, h - SubHeight);
}

void TSubFrameG::BuildDriverParameters()
{
    UpdateGuideChipGeometry();
    ClampToChip();
    // The vertical binning travels in the high byte of the mode: binning 4 in mode 3 gives 4 * 256
    // + 3 = 1027.
    const std::uint16_t mode = static_cast<std::uint16_t>(
        VerticalBinningMode(GuideReadoutMode) ? GuideBinning * 256 + GuideReadoutMode : GuideReadoutMode);
    ReadoutLineParams = {static_cast<std::uint16_t>(GuideCcd), mode, static_cast<std::uint16_t>(PixelStart),
                         static_cast<std::uint16_t>(SubWidth)};
    // The line count is left at 0 here; ExposeAndReadTile fills it in its own copy for each dump.
    DumpLinesParams = {static_cast<std::uint16_t>(GuideCcd), mode, 0};
    EndReadoutParams = {static_cast<std::uint16_t>(GuideCcd)};
}

void TSubFrameG::CentreOnStar()
{
    // A star at 100.4 in a frame 30 wide gives 85.4, so the frame starts at column 85. The new
    // YStart is used by the next frame directly, but the new column reaches the driver only after
    // BuildDriverParameters.
    PixelStart = Round(StarX - SubWidth / 2);
    YStart = Round(StarY - SubHeight / 2);
    ClampToChip();
}

// Starts and ends one exposure so that the chip is ready for line reads. The later frames start no
// exposure of their own: their light is collected during the wait between clearing the rows and
// reading them.
void TSubFrameG::PrimeReadout()
{
    UpdateGuideChipGeometry();
    BuildDriverParameters();
    sbig::StartExposureParams start{};
    start.ccd = static_cast<std::uint16_t>(GuideCcd);
    start.exposureTime = 12;
    start.abgState = 0;
    start.openShutter = 0;
    ShowDriverErrorContext(SBIGUnivDrvCommand(sbig::CC_START_EXPOSURE, &start, nullptr), "Start exposure");
    sbig::EndExposureParams end{static_cast<std::uint16_t>(GuideCcd + sbig::kEndSkipDelay)};
    LastDriverResult = static_cast<std::uint16_t>(SBIGUnivDrvCommand(sbig::CC_END_EXPOSURE, &end, nullptr));
    ShowDriverErrorContext(static_cast<short>(LastDriverResult), " At End Exposure ");
    LastDriverResult = static_cast<std::uint16_t>(SBIGUnivDrvCommand(sbig::CC_READOUT_LINE, &ReadoutLineParams, Line));
    LineCounter = 0;
}

// Makes one frame: clear the chip, wait for the exposure time, skip the rows above the frame, then
// read, correct and store its lines. The order matters, because charge collected before the
// clearing dump must not reach the frame.
void TSubFrameG::ExposeAndReadTile()
{
    UpdateGuideChipGeometry();
    const TSetting* s = Sett1;
    const int chipW = ChipWidth();
    const int rows = s ? s->GuideBinnedRows : ChipHeight();
    const int extra = s ? s->GuideBinnedDumpExtra : 0;

    DriverCommand(sbig::CC_READOUT_LINE, &ReadoutLineParams, Line);
    sbig::DumpLinesParams dump = DumpLinesParams;
    // All binned rows and the extra ones are shifted out, which empties the whole chip and not
    // just the sub-frame.
    dump.lineLength = static_cast<std::uint16_t>(rows + extra);
    SBIGUnivDrvCommand(sbig::CC_DUMP_LINES, &dump, nullptr);
    if (FlushFirst) {
        for (int i = 0; i < 10; ++i)
            DriverCommand(sbig::CC_READOUT_LINE, &ReadoutLineParams, Line);
        SBIGUnivDrvCommand(sbig::CC_DUMP_LINES, &dump, nullptr);
    }
    if (core::MainTimeDate) {
        core::MainTimeDate->WaitSeconds(static_cast<double>(Exposure));
        // Read straight after the wait, so the time that SaveFits writes is that of the exposure's
        // end.
        FrameJulianDay = core::MainTimeDate->GetJulianDay();
    }
    // With 10 extra rows and YStart 200, 210 rows are dumped and the next line read is the frame's
    // first. This dump goes through DriverCommand, unlike the clearing ones, so the simulation
    // counts its rows from here.
    dump.lineLength = static_cast<std::uint16_t>(extra + YStart);
    DriverCommand(sbig::CC_DUMP_LINES, &dump, nullptr);

    // Taken from the driver structure and not from PixelStart, because the mosaic moves only the
    // structure from tile to tile.
    const int pixelStart = ReadoutLineParams.pixelStart;
    const int width = std::min<int>(SubWidth, ReadoutLineParams.pixelLength);
    for (int r = 0; r < SubHeight; ++r) {
        LineCounter = (LineCounter + 1) % SubHeight;
        LastDriverResult = static_cast<std::uint16_t>(DriverCommand(sbig::CC_READOUT_LINE, &ReadoutLineParams, Line));
        if (LastDriverResult != 0) {
            ShowDriverErrorContext(static_cast<short>(LastDriverResult), " In readline1  ");
            core::StopFlag = 1;
            return;
        }
        const long chipRow = static_cast<long>(chipW) * (YStart + r);
        // The dark covers the whole chip and is indexed by chip position, while the short image
        // below is indexed by position in the frame. Each subtraction adds 100 so that noise below
        // the dark is not cut off at 0: 1100 against a dark of 1150 gives 50.
        if (SubtractChipDark && ChipDark) {
            for (int k = 0; k < width; ++k) {
                long idx = chipRow + pixelStart + k;
                if (idx >= 0 && idx < static_cast<long>(ChipDark->size()))
                    Line[k] = Clamp16(static_cast<long double>(Line[k]) - (*ChipDark)[size_t(idx)] + 100);
            }
        }
        if (SubtractShortImage) {
            for (int k = 0; k < width; ++k) {
                size_t idx = size_t(r) * size_t(SubWidth) + size_t(k);
                if (idx < ShortImage.size())
                    Line[k] = Clamp16(static_cast<long double>(Line[k]) - ShortImage[idx] + 100);
            }
        }
        if (LineTarget) {
            size_t base = size_t(r) * size_t(SubWidth);
            for (int k = 0; k < width && base + size_t(k) < LineTarget->size(); ++k)
                (*LineTarget)[base + size_t(k)] = Line[k];
        }
        // Copies the corrected line to its chip position. Outside a mosaic MosaicActive is 0, so
        // guide frames leave the chip buffer alone.
        if (MosaicActive && ChipTarget) {
            for (int k = 0; k < width; ++k) {
                long idx = chipRow + pixelStart + k;
                if (idx >= 0 && idx < static_cast<long>(ChipTarget->size()))
                    (*ChipTarget)[size_t(idx)] = Line[k];
            }
        }
    }
}

void TSubFrameG::TakeImage()
{
    LineTarget = &Image;
    ExposeAndReadTile();
    ShowBuffer(Image, SubWidth, SubHeight);
}

void TSubFrameG::TakeShortImage()
{
    const long double exposure = Exposure;
    const int subtractShort = SubtractShortImage;
    Pixels* chipDark = ChipDark;
    Pixels* lineTarget = LineTarget;
    Exposure = 1e-5L;
    // ShortImage is being filled here, so subtracting it would take its old contents from the new
    // lines. The changed settings are put back afterwards, since the next long frame depends on
    // them.
    SubtractShortImage = 0;
    ChipDark = &ChipShortDark;
    LineTarget = &ShortImage;
    ExposeAndReadTile();
    Exposure = exposure;
    SubtractShortImage = subtractShort;
    ChipDark = chipDark;
    LineTarget = lineTarget;
    ShowBuffer(ShortImage, SubWidth, SubHeight);
}

// Covers the chip with sub-frame tiles, row of tiles by row of tiles, and lets ExposeAndReadTile
// copy them into ChipTarget. A raised StopFlag ends it early and leaves the remaining part of that
// buffer as it was.
void TSubFrameG::ReadWholeCCD()
{
    const int chipW = ChipWidth();
    const int chipH = ChipHeight();
    // The sub-frame keeps its place whatever way the mosaic ends (a stop
    // included), so later guide frames are not copied into the chip buffer.
    struct Restore {
        TSubFrameG& f;
        int yStart;
        sbig::ReadoutLineParams params;
        ~Restore()
        {
            f.MosaicActive = 0;
            f.YStart = yStart;
            f.ReadoutLineParams = params;
        }
    } restore{*this, YStart, ReadoutLineParams};

    // The frame must not exceed the chip, or the start of the last tile would be negative. A size
    // reduced here stays reduced; the guard restores only the place.
    if (SubWidth > chipW || SubHeight > chipH)
        SetWidth_Height(std::min(SubWidth, chipW), std::min(SubHeight, chipH));
    MosaicActive = 1;
    ReadoutLineParams.pixelLength = static_cast<std::uint16_t>(SubWidth);
    if (FlushFirst) {
        YStart = 0;
        ReadoutLineParams.pixelStart = 0;
        ExposeAndReadTile();
    }
    for (int s = 0; s < chipH; s += SubHeight) {
        // The last tile is moved back to end at the chip's edge. With 510 rows and tiles of 200
        // the starts are 0, 200 and 310, so rows 310 to 399 are read twice and the later values
        // stay.
        YStart = s + SubHeight >= chipH ? chipH - SubHeight : s;
        for (int t = 0; t < chipW; t += SubWidth) {
            ReadoutLineParams.pixelStart = static_cast<std::uint16_t>(t + SubWidth >= chipW ? chipW - SubWidth : t);
            // Pending events are handled before the flag is tested, so a stop raised by one of
            // them takes effect before the next tile.
            if (Sett1 && Sett1->EnableBreak && ProcessMessages)
                ProcessMessages();
            if (core::StopFlag)
                return;
            ExposeAndReadTile();
        }
    }
}

// Takes no picture: it matches the chip buffers to the current geometry and returns true when it
// had to. Only the pixel count is compared, and a change discards all darks, which must then be
// taken again.
bool TSubFrameG::GetDarkFrameWholeCCD()
{
    const int size = ChipWidth() * ChipHeight();
    if (size == ChipPixels)
        return false;
    ChipPixels = size;
    // New contents are zeros, never stale data of another geometry.
    for (Pixels* p : {&ChipDarkLong, &ChipDarkLongRaw, &ChipShortDark, &SearchDarkLong, &SearchDarkLongRaw,
                      &SearchShortDark, &SearchLight, &SearchShortLight})
        p->assign(static_cast<size_t>(size), 0);
    if (ChipBuffersResized)
        ChipBuffersResized();
    return true;
}

// Shared by the dark and search captures: fills receives the mosaic and subtracts is the dark for
// it, used when SubtractChipDark is set. Exposure and the short-image setting come back
// afterwards, while the dark and target pointers end on the long guide dark, which later guide
// frames need.
void TSubFrameG::WholeChipCapture(long double exposure, Pixels& fills, Pixels& subtracts)
{
    GetDarkFrameWholeCCD();
    const long double keptExposure = Exposure;
    const int subtractShort = SubtractShortImage;
    Exposure = exposure;
    SubtractShortImage = 0;
    ChipTarget = &fills;
    ChipDark = &subtracts;
    LineTarget = &Image;
    ReadWholeCCD();
    Exposure = keptExposure;
    SubtractShortImage = subtractShort;
    ShowBuffer(fills, ChipWidth(), ChipHeight());
    ChipDark = &ChipDarkLong;
    ChipTarget = &ChipDarkLong;
}

void TSubFrameG::TakeLongDarkWholeCCD()
{
    WholeChipCapture(Exposure, ChipDarkLong, ChipDarkLong);
    // The untouched copy and its exposure time are the basis from which SetExposure works out
    // darks for other times.
    ChipDarkLongRaw = ChipDarkLong;
    RefExposure = Exposure;
}

void TSubFrameG::TakeShortDarkWholeCCD()
{
    WholeChipCapture(1e-5L, ChipShortDark, ChipShortDark);
}

void TSubFrameG::TakeLongSearchDark()
{
    WholeChipCapture(Exposure, SearchDarkLong, SearchDarkLong);
    SearchDarkLongRaw = SearchDarkLong;
}

void TSubFrameG::TakeShortSearchDark()
{
    WholeChipCapture(1e-5L, SearchShortDark, SearchShortDark);
}

void TSubFrameG::TakeLongSearchLight()
{
    WholeChipCapture(Exposure, SearchLight, SearchDarkLong);
}

void TSubFrameG::TakeShortSearchLight()
{
    WholeChipCapture(1e-5L, SearchShortLight, SearchShortDark);
}

void TSubFrameG::SubtractShortSearchLight()
{
    const size_t n = std::min(SearchLight.size(), SearchShortLight.size());
    for (size_t i = 0; i < n; ++i) {
        long v = long(SearchLight[i]) - long(SearchShortLight[i]) + 100;
        // A result outside 16 bits becomes 0 at both ends, unlike in Clamp16. A pixel of 65500
        // against 20 gives 65580 and is stored as 0, so FindBrightestStar cannot pick it.
        SearchLight[i] = (v < 0 || v > 65535) ? 0 : static_cast<std::uint16_t>(v);
    }
}

// Adapts the long darks to a new exposure time by scaling the part above the short dark, which
// does not grow with time. Raw 300, short dark 100 and a reference of 10 s give 5 * 200 / 10 + 100
// = 200 for 5 s. Starting from the raw copy keeps repeated changes from adding up rounding errors.
// RefExposure must not be 0, so a long dark has to come first.
void TSubFrameG::SetExposure(long double x)
{
    auto scale = [&](Pixels& out, const Pixels& raw, const Pixels& bias) {
        const size_t n = std::min({out.size(), raw.size(), bias.size()});
        for (size_t i = 0; i < n; ++i) {
            long double thermal = std::max(0.0L, static_cast<long double>(raw[i]) - bias[i]);
            long double v = guide::RoundHalfEven(x * thermal / RefExposure) + bias[i];
            out[i] = v < 0 ? 0 : (v > 65535 ? 65535 : static_cast<std::uint16_t>(v));
        }
    };
    scale(ChipDarkLong, ChipDarkLongRaw, ChipShortDark);
    scale(SearchDarkLong, SearchDarkLongRaw, SearchShortDark);
    Exposure = x;
}

void TSubFrameG::EndReadout()
{
    short result = SBIGUnivDrvCommand(sbig::CC_END_READOUT, &EndReadoutParams, nullptr);
    if (result != 0) {
        ShowDriverErrorContext(result, " In readline1, End Readout  ");
        core::StopFlag = 1;
    }
}

// Searches SearchLight for its highest pixel inside the search window, whose limits are themselves
// excluded. The outer columns and the last rows are skipped as well. If nothing qualifies, the
// star's place and peak keep their earlier values.
void TSubFrameG::FindBrightestStar()
{
    const int chipW = ChipWidth();
    const int chipH = ChipHeight();
    long m = 0, n = 0, sum = 0;
    for (int i = 0; i < chipH; ++i) {
        if (!(SearchRowMin < i && i < SearchRowMax && i < chipH - 10))
            continue;
        for (int j = 0; j < chipW; ++j) {
            size_t idx = size_t(i) * size_t(chipW) + size_t(j);
            if (idx >= SearchLight.size())
                break;
            long v = SearchLight[idx];
            if (v > m && SearchColMin < j && j < SearchColMax && 10 < j && j < chipW - 10) {
                StarX = j;
                StarY = i;
                StarPeak = static_cast<std::int32_t>(v);
                m = v;
                ++n;
                // Only pixels that set a new maximum are summed, so the background is the mean of
                // those steps and not of the whole window. Values 100, 150, 120, 400 give 650 / 3
                // = 216.
                sum += v;
            }
        }
    }
    // No pixel above 0 in the window: no background either.
    StarBackground = n > 0 ? static_cast<std::int32_t>(sum / n) : 0;
}

void TSubFrameG::FindMaxPixel(int& col, int& line) const
{
    col = 0;
    line = 0;
    long best = -1;
    for (int r = 0; r < SubHeight; ++r)
        for (int c = 0; c < SubWidth; ++c) {
            size_t idx = size_t(r) * size_t(SubWidth) + size_t(c);
            if (idx < Image.size() && long(Image[idx]) > best) {
                best = Image[idx];
                col = c;
                line = r;
            }
        }
}

void TSubFrameG::FindMaxPixelOnChip(int& col, int& line) const
{
    FindMaxPixel(col, line);
    col += PixelStart;
    line += YStart;
}

void TSubFrameG::ComputeMinMax()
{
    ImageMin = 70000;
    ImageMax = 0;
    for (std::uint16_t v : Image) {
        ImageMin = std::min<std::int32_t>(ImageMin, v);
        ImageMax = std::max<std::int32_t>(ImageMax, v);
    }
}

// Finds the star to a fraction of a pixel as the centre of weight in a box round the brightest
// pixel. It returns chip positions in micrometres and pixels, and updates StarX and StarY, from
// which CentreOnStar places the next frame.
void TSubFrameG::MeasureStar(long double& xUm, long double& yUm, long double& xPx, long double& yPx)
{
    int col, line;
    FindMaxPixel(col, line);
    const int b = std::max(1, std::min({CentroidBox, SubWidth, SubHeight}));
    // Near an edge the box is shifted inwards and keeps its size: in a frame 30 wide, a box of 9
    // round column 28 starts at 21 instead of 24.
    int x0 = std::clamp(col - b / 2, 0, SubWidth - b);
    int y0 = std::clamp(line - b / 2, 0, SubHeight - b);
    auto at = [&](int c, int r) -> long double { return Image[size_t(r) * size_t(SubWidth) + size_t(c)]; };
    long double mn = 70000;
    for (int r = y0; r < y0 + b; ++r)
        for (int c = x0; c < x0 + b; ++c)
            mn = std::min(mn, at(c, r));
    long double sx = 0, sy = 0, sw = 0, peak = 0;
    for (int r = y0; r < y0 + b; ++r)
        for (int c = x0; c < x0 + b; ++c) {
            // Taking off the box minimum stops an even background from pulling the result towards
            // the box centre. Weights of 100 at column 10 and 300 at column 11 give 10.75.
            long double w = at(c, r) - mn;
            sx += w * c;
            sy += w * r;
            sw += w;
            peak = std::max(peak, at(c, r));
        }
    long double cx = 0, cy = 0;
    // In a flat box all weights are 0; the result is then the corner of the sub-frame.
    if (sw > 0) {
        cx = sx / sw;
        cy = sy / sw;
    }
    StarPeak = Round(peak);
    xPx = PixelStart + cx;
    yPx = YStart + cy;
    StarX = xPx;
    StarY = yPx;
    xUm = PixelWidth * xPx;
    yUm = PixelHeight * yPx;
}

// Passes the command to the driver and, in simulation, paints an artificial star over the line
// that came back. The caller sees the driver's own result in both cases.
short TSubFrameG::DriverCommand(short command, void* params, void* results)
{
    short result = SBIGUnivDrvCommand(command, params, results);
    if (!Simulate)
        return result;
    if (command == sbig::CC_DUMP_LINES) {
        SimLinesDumped = static_cast<const sbig::DumpLinesParams*>(params)->lineLength;
        SimLinesRead = 0;
    } else if (command == sbig::CC_READOUT_LINE) {
        ++SimLinesRead;
        const int lineNumber = SimLinesDumped + SimLinesRead;
        const auto* p = static_cast<const sbig::ReadoutLineParams*>(params);
        auto* line = static_cast<std::uint16_t*>(results);
        if (line && ShutterOpen && std::abs(lineNumber - SimStarY) <= 1) {
            // Brightness follows the exposure up to 0.01 s. The short frames of 1e-5 s give 0.1,
            // rounded to 0, so they contain no star, as a short dark or short image should.
            const int value = Exposure > 0.01L ? 10000 : Round(Exposure * 10000);
            const int centre = SimStarX - p->pixelStart;
            const int length = std::min<int>(p->pixelLength, 4100);
            auto put = [&](int c, int v) {
                if (c >= 0 && c < length)
                    line[c] = static_cast<std::uint16_t>(v);
            };
            put(centre, 2 * value);
            put(centre - 1, value);
            put(centre + 1, value);
        }
    }
    return result;
}

void TSubFrameG::MoveSimulatedStar(int xPlus, int xMinus, int yPlus, int yMinus)
{
    // Each argument is divided by 10 as an integer before the difference is taken, so 19 moves one
    // pixel and 9 none.
    SimStarY += yPlus / 10 - yMinus / 10;
    SimStarX = std::max(0, SimStarX + xPlus / 10 - xMinus / 10);
}

// Keeps a pointer and no copy, so the buffer must outlive its display, and later changes to it
// appear in the next drawing or saved file.
void TSubFrameG::ShowBuffer(const Pixels& buffer, int width, int height)
{
    ShownImage = &buffer;
    ShownWidth = width;
    ShownHeight = height;
}

namespace {

// Palette indices of the drawing: the grey levels 0 to 249 and the frame.
constexpr int kTopLevel = 249;
constexpr std::uint8_t kFrameIndex = 253;

} // namespace

// Draws the shown buffer with 2 by 2 dots per pixel inside a border one dot wide, then hands a
// copy to the main thread, which puts it on the control image.
void TSubFrameG::Display()
{
    ComputeMinMax();
    const int w = std::max(ShownWidth, 0);
    const int h = std::max(ShownHeight, 0);
    DisplayBitmapWidth = 2 * w + 2;
    DisplayBitmapHeight = 2 * h + 2;
    DisplayBitmap.assign(size_t(DisplayBitmapWidth) * size_t(DisplayBitmapHeight), kFrameIndex);

    // Spreads the range from minimum to maximum over 249 grey steps. With 100 and 598 one step is
    // 2, so a pixel of 300 gets level 100. The substitute for 0 avoids dividing by it when the
    // image is flat.
    long double s = (ImageMax - ImageMin) * (1.0L / kTopLevel);
    if (s == 0)
        s = 0.01L;
    const bool shown = ShownImage && ShownImage->size() >= size_t(w) * size_t(h);
    for (int r = 0; r < h && shown; ++r)
        for (int c = 0; c < w; ++c) {
            const long double level = guide::RoundHalfEven(((*ShownImage)[size_t(r) * size_t(w) + size_t(c)] - ImageMin) / s);
            // The limits come from Image, while the shown buffer may be another one, so levels can
            // fall outside the palette range and are clamped.
            const std::uint8_t index = static_cast<std::uint8_t>(std::clamp<long double>(level, 0, kTopLevel));
            for (int dy = 1; dy <= 2; ++dy) {
                std::uint8_t* row = &DisplayBitmap[size_t(2 * r + dy) * size_t(DisplayBitmapWidth)];
                row[2 * c + 1] = index;
                row[2 * c + 2] = index;
            }
        }

    // The frames may be read on the read-out thread: the window's part
    // (its state, its bytes, the status line) is the main thread's, handed
    // over with a copy of the drawing.
    std::string status;
    if (!DrawDirect) {
        status = StatusText1 + " " + StatusText2;
        StatusText1 = std::string(40, ' ');
    }
    // Everything is captured by value, so the reading thread may go on to the next frame at once.
    // The control image is captured as a pointer and must still exist when the main thread runs
    // this.
    platform::PostToMain([bitmap = DisplayBitmap, bw = DisplayBitmapWidth, bh = DisplayBitmapHeight, x = DisplayX,
                          y = DisplayY, direct = DrawDirect != 0, target = ControlImage, show = ShowControlWindow,
                          draw = DrawText, status] {
        if (!direct && show)
            show();
        if (target && target->ImageWidth > 0) {
            // Clipped to the control image, which may be smaller than a
            // drawing of the whole chip.
            const int x0 = std::max(x, 0);
            const int y0 = std::max(y, 0);
            const int x1 = std::min(x + bw, target->ImageWidth);
            const int y1 = std::min(y + bh, target->ImageHeight);
            for (int row = y0; row < y1 && x0 < x1; ++row)
                std::copy_n(&bitmap[size_t(row - y) * size_t(bw) + size_t(x0 - x)], x1 - x0,
                            &target->ImageBitmap[size_t(row) * size_t(target->ImageWidth) + size_t(x0)]);
            if (y1 > y0 && target->Invalidate)
                target->Invalidate(y0, y1 - y0);
        }
        if (!direct && draw)
            draw(status, x, y + bh + 5);
    });
}

void TSubFrameG::ShowText(const std::string& text, int x, int y)
{
    platform::PostToMain([text, x, y, target = ControlImage, show = ShowControlWindow, draw = DrawText]() mutable {
        if (show)
            show();
        // An x of 0 asks for the default place: the left edge at half the window's height. The
        // lambda is mutable because it changes its own copies of x and y.
        if (x == 0) {
            x = 1;
            y = std::max(2, target ? target->WindowHeight / 2 : 2);
        }
        if (draw)
            draw(text + std::string(10, ' '), x, y);
    });
}

void TSubFrameG::ArmEscBreak()
{
    if (ReadyForImage && ReadyForImage() && ArmEscWatcher)
        ArmEscWatcher();
}
