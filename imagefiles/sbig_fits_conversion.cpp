#include "imagefiles/sbig_fits_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/world_coordinates.h"

namespace {

constexpr const char* SbigModels[] = {"ST-7",      "ST-8",   "PixCel255", "ST-5",
                                      "TCE",       "PixCel237", "ST-237", "ST-K",
                                      "ST-9",      "ST-V",   "ST-10",     "ST-1K"};

// The explanatory COMMENT cards. Their texts begin with "," so that the
// cards carry "," in column 9 and read back under the same lettered names.
constexpr const char* TimeComment = ",The Time and Date in UT the first line of the image file ";
constexpr const char* ReadOutActiveArea = ",   was read out from the active image area of the CCD";
constexpr const char* ReadOutCcd = ",   was read out from the CCD";
constexpr const char* ShiftComment = ", SHIFTIME * CCDHEIGH, time to shift all lines from the CCD ";

struct LetteredComment {
    const char* name;
    const char* text;
};

constexpr LetteredComment RotationComments[] = {
    {"COMMENTD", ", CROTA1=90.0,CROTA2=90.0 so that axis 2 in  physical space"},
    {"COMMENTE", ", corresponds to axis 1 in pixel space and vice versa. "},
    {"COMMENTF", ", The most rapidly varying axis is axis 1 (in pixel space),"},
    {"COMMENTG", ", described by the values of NAXIS1 and CRPIX1."},
    {"COMMENTH", ", The corresponding physical axis is the one (y) "},
    {"COMMENTI", ", described by CTYPE2, CRVAL2, and CDELT2."},
};

constexpr int Unknown = -999;

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Cut toward zero and kept inside the header's 32-bit integers.
int TruncToInt(long double value) {
    if (std::isnan(value)) return 0;
    const long double cut = std::trunc(value);
    constexpr auto lo = static_cast<long double>(std::numeric_limits<int>::min());
    constexpr auto hi = static_cast<long double>(std::numeric_limits<int>::max());
    return static_cast<int>(std::clamp(cut, lo, hi));
}

// A keyword whose text could not be taken as the number the header needs.
class KeywordError : public std::runtime_error {
public:
    KeywordError(const std::string& keyword, const std::string& text)
        : std::runtime_error(" FITS keyword " + keyword + " is not a valid number: '" + text +
                             "' "),
          Keyword(keyword) {}
    std::string Keyword;
};

// ---- the FITS key list, as the conversion to FITS fills it ----

class KeyWriter {
public:
    explicit KeyWriter(TFitsFileInfo& fits) : Keys(fits.KeyList), Fits(fits) {}

    void Text(const char* name, const std::string& value) { Keys.SetValue(name, value); }
    void Int(const char* name, long long value) { Keys.SetValue(name, core::FormatInt(value)); }
    void Number(const char* name, long double value) {
        Keys.SetValue(name, FormatFitsNumber(value));
    }
    void Remove(const char* name) { Fits.RemoveKey(name); }
    // An integer key of the header, left out when unknown.
    void IntUnlessUnknown(const char* name, int value) {
        if (value == Unknown) Remove(name);
        else Int(name, value);
    }
    void NumberUnlessUnknown(const char* name, double value) {
        if (value == Unknown) Remove(name);
        else Number(name, value);
    }
    void NumberIf(bool known, const char* name, long double value) {
        if (known) Number(name, value);
        else Remove(name);
    }
    // A line that stays even with an empty text (a blank COMMENT card).
    void Keep(const std::string& name, const std::string& value) {
        const int index = Keys.IndexOfName(name);
        if (index >= 0) Keys[index] = name + "=" + value;
        else Keys.Add(name + "=" + value);
    }

    core::StringList& Keys;
    TFitsFileInfo& Fits;
};

// The camera model as the FITS instrument name.
std::string InstrumentName(const TFileInfo& info) {
    const std::string model = info.GetCameraModel();
    if (IsSbigCameraModel(model)) return "SBIG " + model;
    // "xxx" marks a header read from a foreign FITS file: its own
    // instrument name goes back unchanged.
    if (model == "xxx") return info.GetInstrument();
    return model;
}

void FillKeys(TFileInfo& info, TFitsFileInfo& fits, TCxx& cxx) {
    KeyWriter w(fits);
    const bool newHeader = fits.State != 3;
    // The header's own kind of image decides the cards, so a header
    // converted later (an older image, a header read from a file) gets the
    // cards of its image, not those of whatever the settings hold now.
    const std::string kind = info.GetKindImg();
    const bool stareImage = kind == "Standard" || kind == "SubArray";
    const bool driftScan = kind == "ZivorOrod";
    const bool conditionA = newHeader && !stareImage;
    const double crota1 = info.GetCROTA1();
    const bool conditionB = newHeader && crota1 > 80 && crota1 < 100 && driftScan;

    w.Text("SIMPLE", fits.Simple == 1 ? "T" : "F");
    w.Int("BITPIX", 16);
    w.Int("NAXIS", 2);
    w.Int("NAXIS1", info.GetWidth());
    w.Int("NAXIS2", info.GetHeight());
    w.Number("BZERO", fits.BZERO);
    w.Number("BSCALE", fits.BSCALE);
    w.Text("OBJECT", info.GetObject());
    const std::string date = SbigDateToFitsDate(info.GetDate());
    const std::string timeObs = info.GetTimeObs();
    w.Text("DATE", date);
    w.Text("DATE-OBS", date + "T" + timeObs);
    w.Text("TIME-OBS", timeObs);
    if (conditionA && driftScan && Sett1 != nullptr && info.GetHeight() > 0) {
        // What the drift scan's start time is, exactly (the end of the image
        // puts it ExtraLines line times before the start of the scan proper,
        // unless the scan is read as a fast scan), and the due time of every
        // line of the file from it.
        const int extra = Sett1->AsFastScan != 0 ? 0 : Sett1->BinnedDumpExtra;
        w.Text("COMMENTA", ",DATE-OBS/TIME-OBS: start of scan proper - " + std::to_string(extra) +
                               "*SHIFTIME, UT to 0.01 s");
        w.Text("COMMENTB", ",file line n (0 first) was due at DATE-OBS+(" + std::to_string(extra + 1) +
                               "+n)*SHIFTIME UT, see .tsf");
        // DATE-OBS + extra * SHIFTIME is the stamps' origin cut to 0.01 s;
        // here it stands to the microsecond.
        if (!Sett1->StampOrigin.empty())
            w.Text("COMMENTJ", ",UT of line n = " + Sett1->StampOrigin + " + stamp n of .tsf");
        else
            w.Remove("COMMENTJ");
    } else if (conditionA) {
        w.Text("COMMENTA", TimeComment);
        w.Text("COMMENTB", Sett1 != nullptr ? ReadOutActiveArea : ReadOutCcd);
    }
    w.Text("INSTRUME", InstrumentName(info));
    w.Text("TELESCOP", info.GetTelescope());
    w.Text("OBSERVER", info.GetObserver());
    w.Text("ORIGIN", info.GetUser1());

    const int exposure = info.GetExposure();
    if (exposure == Unknown) {
        w.Remove("EXPTIME");
    } else {
        long double seconds = exposure > 0 ? exposure * 0.01L : 0;
        if (info.GetExposureSeconds() != 0) seconds = info.GetExposureSeconds();
        w.Number("EXPTIME", seconds);
        w.Number("EXPOSURE", seconds);
        if (conditionA) w.Text("COMMENTC", ShiftComment);
    }
    w.IntUnlessUnknown("SNAPSHOT", info.GetNumberExposures());
    const int each = info.GetEachExposure();
    if (each == Unknown) {
        w.Remove("EACHSNAP");
    } else {
        long double seconds = each > 0 ? each * 0.01L : 0;
        if (info.GetEachExposureSeconds() != 0) seconds = info.GetEachExposureSeconds();
        w.Number("EACHSNAP", seconds);
    }
    w.NumberUnlessUnknown("PIXWIDTH", info.GetXPixelSize());
    w.NumberUnlessUnknown("PIXHEIGH", info.GetYPixelSize());
    w.NumberUnlessUnknown("CCD-TEMP", info.GetTemperature());
    w.NumberUnlessUnknown("RESPONSE", info.GetResponseFactor());
    w.NumberUnlessUnknown("GAIN", info.GetEGain());
    const double focal = info.GetFocalLength();
    if (focal == Unknown) {
        w.Remove("FOCALLEN");
        w.Remove("FL");
    } else {
        w.Number("FOCALLEN", focal);
        // FL (in mm) always stands directly after FOCALLEN.
        w.Remove("FL");
        w.Keys.Insert(w.Keys.IndexOfName("FOCALLEN") + 1, "FL=-999.0");
        w.Number("FL", static_cast<long double>(focal) * 25.4L);
    }
    w.NumberUnlessUnknown("APERTURE", info.GetAperture());
    w.Text("FILTER", info.GetFilter());
    w.Int("BACKGRND", info.GetBackground());
    w.Int("RANGE", info.GetRange());
    w.Text("HISTORY1", info.GetHistory());
    w.IntUnlessUnknown("PEDESTAL", info.GetPedestal());
    // TRAKTIME holds Track_time x 100, as every file the program wrote
    // has it; the reader divides by the same factor.
    const int track = info.GetTrackTime();
    if (track == Unknown) w.Remove("TRAKTIME");
    else w.Int("TRAKTIME", static_cast<long long>(track) * 100);
    w.Int("DATAMAX", info.GetSatLevel());
    w.Text("DRIFTSCN", info.GetDRIFTSCN());
    const double shiftime = info.GetShiftime();
    w.NumberUnlessUnknown("SHIFTIME", shiftime);
    const double declination = info.GetDeclination();
    const double rightAscension = info.GetRightAscension();
    // The header's mark of an unknown place (1000) is no place on the sky:
    // the cards that would state it as one are left out, and the reader
    // takes their absence back as the mark.
    const bool decKnown = TCxx::IsKnownAngle(declination);
    const bool raKnown = TCxx::IsKnownAngle(rightAscension);
    w.NumberIf(decKnown, "DECLINAT", declination);
    w.NumberIf(raKnown, "RIGHTACE", rightAscension);

    cxx.SetGeometry(info.GetXPixelSize(), info.GetYPixelSize(), focal, info.GetHeight(),
                    info.GetWidth());
    cxx.SetPointing(shiftime, rightAscension, declination);
    cxx.ComputeWcs();
    cxx.CROTA1 = crota1;
    cxx.CROTA2 = info.GetCROTA2();
    // The projection needs both axes: with either unknown there is no
    // celestial system, so the whole world-coordinate set is left out (a
    // partial set makes every FITS reader warn, and a reader must not take
    // CRVAL 0 for a place). The known half stays in DECLINAT or RIGHTACE.
    if (raKnown && decKnown) {
        w.Text("CTYPE1", cxx.CTYPE1);
        w.Text("CTYPE2", cxx.CTYPE2);
        w.Number("CRVAL1", cxx.CRVAL1);
        w.Number("CRVAL2", cxx.CRVAL2);
        w.Number("CRPIX1", cxx.CRPIX1);
        w.Number("CRPIX2", cxx.CRPIX2);
        w.Number("CDELT1", cxx.CDELT1);
        w.Number("CDELT2", cxx.CDELT2);
        w.Number("CROTA1", cxx.CROTA1);
        w.Number("CROTA2", cxx.CROTA2);
    } else {
        for (const char* name : {"CTYPE1", "CTYPE2", "CRVAL1", "CRVAL2", "CRPIX1", "CRPIX2",
                                 "CDELT1", "CDELT2", "CROTA1", "CROTA2"})
            w.Remove(name);
    }
    w.Number("EQUINOX", 2000);
    if (conditionB)
        for (const auto& comment : RotationComments) w.Text(comment.name, comment.text);
    if (raKnown) w.Text("OBJCTRA", FormatSexagesimal(rightAscension / 15.0L));
    else w.Remove("OBJCTRA");
    if (decKnown) w.Text("OBJCTDEC", FormatSexagesimal(declination));
    else w.Remove("OBJCTDEC");
    w.Text("KINDIMG", kind);
    w.IntUnlessUnknown("CCDHEIGH", info.GetCCDHeight());
    w.IntUnlessUnknown("RAMPSTAR", info.GetRampStart());
    w.IntUnlessUnknown("RAMPEND", info.GetRampEnd());

    // The reader numbers COMMENT cards by their position, so an empty text
    // before a later one is written as a blank card: it keeps the later
    // notes on their own keys.
    const long double minutes = info.GetMinutesAheadUT();
    const std::string notes[] = {
        info.GetNote(),     info.GetUser1(),    info.GetUser2(),
        info.GetUser3(),    info.GetUser4(),    info.GetComment6(),
        info.GetAnOtherNote(),
        minutes != 0 ? "MinutesAheadUT=" + core::FormatFixed(minutes, 12, 4) : std::string()};
    int last = -1;
    for (int i = 0; i < 8; ++i)
        if (!notes[i].empty()) last = i;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "COMMENT" + std::to_string(i + 1);
        if (i <= last) w.Keep(name, notes[i]);
        else w.Keys.SetValue(name, "");
    }

    if (stareImage) {
        w.Remove("SHIFTIME");
        w.Remove("DRIFTSCN");
        w.Remove("RAMPSTAR");
    }
    if (!driftScan) w.Remove("RAMPEND");
}

// ---- the FITS key list, as the conversion from FITS reads it ----

class KeyReader {
public:
    explicit KeyReader(const core::StringList& keys) : Keys(keys) {}

    std::string Text(const char* name) const { return Trim(Keys.Values(name)); }
    // A number the header cannot do without.
    long double Number(const char* name) const {
        const std::string text = Text(name);
        const auto value = core::TextToFloat(text);
        if (!value) throw KeywordError(name, text);
        return *value;
    }
    long double Number(const char* name, long double missing) const {
        return Text(name).empty() ? missing : Number(name);
    }
    int Int(const char* name) const {
        const std::string text = Text(name);
        const auto value = core::TextToInt(text);
        if (!value) throw KeywordError(name, text);
        return *value;
    }
    int Int(const char* name, int fallback) const {
        return core::TextToIntDef(Text(name), fallback);
    }

    const core::StringList& Keys;
};

// EXPTIME as seconds: a plain number, or a string some writers put a note
// into ("'120/ note'").
long double ExposureSeconds(const std::string& text) {
    if (const auto value = core::TextToFloat(text)) return *value;
    std::string rest = text;
    if (!rest.empty() && rest.front() == '\'') rest.erase(0, 1);
    rest = Trim(rest.substr(0, rest.find('/')));
    return core::TextToFloatDef(rest, Unknown);
}

void ReadKeys(const TFitsFileInfo& fits, TCxx& cxx, TFileInfo& info) {
    const KeyReader r(fits.KeyList);
    info.SetWidth(r.Int("NAXIS1"));
    info.SetHeight(r.Int("NAXIS2"));

    const std::string dateObs = r.Text("DATE-OBS");
    if (dateObs.empty()) {
        core::ShowMessage(" Can not find DATE-OBS , set it to 2000-01-01 ");
        info.SetDate("01/01/00");
    } else {
        info.SetDate(FitsDateToSbigDate(dateObs));
    }
    std::string timeObs = r.Text("TIME-OBS");
    if (timeObs.empty()) timeObs = r.Text("UT-START");
    if (timeObs.empty() && dateObs.size() > 11 && dateObs[10] == 'T') timeObs = dateObs.substr(11);
    if (timeObs.empty()) {
        core::ShowMessage(" Can not find TIME-OBS , set it to 00:00:00 ");
        timeObs = "00:00:00";
    }
    info.SetTimeObs(timeObs);
    info.SetUser1(r.Text("ORIGIN"));

    std::string instrument = r.Text("INSTRUME");
    if (instrument.empty()) instrument = "unknown";
    info.SetInstrument(instrument);
    const std::string model = instrument.size() > 5 ? instrument.substr(5) : std::string();
    info.SetCameraModel(IsSbigCameraModel(model) ? model : "xxx");

    info.SetObserver(r.Text("OBSERVER"));
    const std::string exptime = r.Text("EXPTIME");
    if (exptime.empty()) {
        info.SetExposure(Unknown);
    } else {
        const long double seconds = ExposureSeconds(exptime);
        info.SetExposureSeconds(seconds);
        info.SetExposure(TruncToInt(seconds * 100));
    }
    info.SetNumberExposures(r.Int("SNAPSHOT", Unknown));
    if (r.Text("EACHSNAP").empty()) {
        const int exposure = info.GetExposure();
        info.SetEachExposure(exposure != 0 ? exposure : Unknown);
    } else {
        const long double seconds = r.Number("EACHSNAP");
        info.SetEachExposureSeconds(seconds);
        info.SetEachExposure(TruncToInt(seconds * 100));
    }
    info.SetXPixelSize(r.Number("PIXWIDTH", Unknown));
    info.SetYPixelSize(r.Number("PIXHEIGH", Unknown));
    info.SetTemperature(r.Number("CCD-TEMP", Unknown));
    info.SetResponseFactor(r.Number("RESPONSE", Unknown));
    info.SetEGain(r.Number("GAIN", Unknown));
    info.SetDeclination(r.Number("DECLINAT", 1000));
    info.SetRightAscension(r.Number("RIGHTACE", 1000));
    info.SetFocalLength(r.Number("FOCALLEN", Unknown));
    info.SetAperture(r.Number("APERTURE", Unknown));
    info.SetFilter(r.Text("FILTER"));
    info.SetBackground(r.Int("BACKGRND", 99));
    info.SetRange(r.Int("RANGE", 999));
    info.SetHistory(r.Text("HISTORY1"));
    info.SetPedestal(r.Int("PEDESTAL", Unknown));
    // The writer stores Track_time x 100; one scale both ways keeps the
    // value from growing on every round trip.
    const long double track = r.Number("TRAKTIME", Unknown * 100);
    info.SetTrackTime(TruncToInt(track / 100));
    info.SetSatLevel(r.Int("DATAMAX", 65499));
    info.SetDRIFTSCN(r.Text("DRIFTSCN"));
    info.SetSecondsPerLine(r.Number("SHIFTIME", Unknown));
    info.SetKindImg(r.Text("KINDIMG"));
    info.SetCCDHeight(r.Int("CCDHEIGH", Unknown));
    info.SetRampStart(r.Int("RAMPSTAR", Unknown));
    info.SetRampEnd(r.Int("RAMPEND", Unknown));

    const std::string ctype1 = fits.KeyList.Values("CTYPE1");
    const std::string ctype2 = fits.KeyList.Values("CTYPE2");
    const long double crval1 = r.Number("CRVAL1", info.GetRightAscension());
    const long double crval2 = r.Number("CRVAL2", info.GetDeclination());
    const long double crpix1 = r.Number("CRPIX1", info.GetWidth() * 0.5L);
    const long double crpix2 = r.Number("CRPIX2", info.GetHeight() * 0.5L);
    const long double cdelt1 =
        r.Number("CDELT1", cxx.SecondsToDegrees(info.GetSecondsPerLine(), crval2));
    const long double cdelt2 =
        r.Number("CDELT2", cxx.PixelAngleX(info.GetFocalLength(), info.GetXPixelSize()));
    info.SetCROTA1(r.Number("CROTA1", 90.009L));
    info.SetCROTA2(r.Number("CROTA2", 90.009L));

    cxx.SetGeometry(info.GetXPixelSize(), info.GetYPixelSize(), info.GetFocalLength(),
                    info.GetHeight(), info.GetWidth());
    cxx.SetAll(ctype1, ctype2, crval1, crval2, crpix1, crpix2, cdelt1, cdelt2, info.GetCROTA1(),
               info.GetCROTA2());
    cxx.ComputeCentre();
    info.SetRightAscension(static_cast<double>(cxx.RightAscension));
    info.SetDeclination(static_cast<double>(cxx.Declination));
    if (info.GetSecondsPerLine() == Unknown)
        info.SetSecondsPerLine(static_cast<double>(cxx.LineTime));

    info.SetObject(r.Text("OBJECT"));
    info.SetTelescope(r.Text("TELESCOP"));
    info.SetAnOtherNote(r.Text("COMMENT7"));
    info.SetComment6(r.Text("COMMENT6"));
    info.SetNote(r.Text("COMMENT1"));
    info.SetUser1(r.Text("COMMENT2"));
    info.SetUser2(r.Text("COMMENT3"));
    info.SetUser3(r.Text("COMMENT4"));
    info.SetUser4(r.Text("COMMENT5"));
}

} // namespace

bool IsSbigCameraModel(const std::string& model) {
    return std::any_of(std::begin(SbigModels), std::end(SbigModels),
                       [&](const char* m) { return model == m; });
}

int SbigToFits(TFileInfo& info, TFitsFileInfo& fits, TCxx& cxx) {
    if (fits.State != 3) {
        info.SetDRIFTSCN("+Y");
        fits.KeyList.Clear();
        fits.BZERO = 32768.0;
        fits.BSCALE = 1.0;
        fits.Simple = 1;
    }
    int result = 0;
    try {
        FillKeys(info, fits, cxx);
    } catch (const HeaderNumberError& error) {
        // The key list holds what came before the bad key; the header is
        // incomplete and the caller learns it.
        if (fits.Quiet == 0)
            core::ShowMessage(std::string(" FITS header incomplete: ") + error.what() + " ");
        result = -1;
    }
    fits.RemoveKey("END");
    fits.KeyList.Add("END= ");
    return result;
}

int FitsToSbig(const TFitsFileInfo& fits, TCxx& cxx, TFileInfo& info) {
    int result = 0;
    try {
        ReadKeys(fits, cxx, info);
    } catch (const KeywordError& error) {
        core::ShowMessage(error.what());
        result = -1;
    } catch (const HeaderNumberError& error) {
        core::ShowMessage(std::string(" FITS header not converted: ") + error.what() + " ");
        result = -1;
    }
    // Whatever stopped the conversion, the header keeps every key it needs.
    info.AddMissingKeys();
    return result;
}

std::string FormatFitsNumber(long double value) {
    std::string text = core::FormatGeneral(value, 15);
    int decimals = std::clamp(static_cast<int>(text.size()), 2, 18);
    int precision = 18;
    for (int tries = 1;; ++tries) {
        text = core::FormatFixed(value, precision, decimals);
        if (--decimals < 1) {
            decimals = 1;
            --precision;
        }
        if (precision < 4 || text.size() <= 18 || tries >= 45) break;
    }
    return text;
}

std::string FormatSexagesimal(long double value) {
    std::string text;
    if (value < 0) {
        text = "-";
        value = -value;
    }
    const long double degrees = std::floor(value);
    const long double minutes = std::floor((value - degrees) * 60);
    const long double seconds = ((value - degrees) * 60 - minutes) * 60;
    auto field = [](long double v, const std::string& digits) {
        return (v < 10 ? " " : "") + digits + " ";
    };
    // A damaged header can hold a position no angle has (2e113, inf):
    // it keeps its number form rather than overflowing the integer.
    auto whole = [](long double v) {
        return std::fabs(v) < 9.0e18L ? core::FormatInt(static_cast<std::int64_t>(v))
                                      : core::FormatGeneral(v);
    };
    text += field(degrees, whole(degrees));
    text += field(minutes, whole(minutes));
    text += field(seconds, core::FormatFixed(seconds, 6, 3));
    return text;
}
