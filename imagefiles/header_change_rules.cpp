/*
 * Changes single items of an image file's header under a fixed table of rules, and supplies the
 * selection and hints that go with such a change. SelectHeaderLine turns a clicked line into a
 * name and value, HintsForItem finds the texts for them, and ChangeHeaderItem looks up the rule,
 * checks the typed value, asks the questions and calls the setter. The setter comes last, so an
 * early return leaves the header as it was. Raw changes, seconds per line and the time shift
 * bypass the table. No state is kept between calls: what is edited lives in the TFileInfo passed
 * in.
 */
#include "imagefiles/header_change_rules.h"

#include <charconv>
#include <cstdint>
#include <iterator>

#include "core/calc_time_date.h"
#include "core/number_format.h"

namespace imagefiles {

namespace {

using K = ChangeKind;
using A = AskWhen;
using F = TFileInfo;

constexpr const char* DestroyFile =
    " Do you really want to change the File_version in the file info? This may destroy the file "
    "(it can not be accessed) ?";
constexpr const char* DestroyData =
    " Do you really want to change the Data_version in the file info? This may destroy the file "
    "(it can not be accessed) ?";
// Shared by the X_pixel_size and Y_pixel_size rows.
constexpr const char* PixelSize =
    " Do you really want to change the pixel size ? This information may be needed by astrometry "
    "programs ? ";

// The three builders fill the rule by position, so their order must follow the fields of
// HeaderChangeRule. Each puts its setter into the slot of its own kind and nullptr into the other
// two; ChangeHeaderItem picks the slot by kind and calls it without a null test.
constexpr HeaderChangeRule I(const char* item, long double hmin, long double hmax, bool zero,
                             long double smin, long double smax, void (F::*setter)(int),
                             A ask = A::Never, const char* question = "",
                             const char* second = "")
{
    return {item, K::Int, hmin, hmax, zero, smin, smax, ask, question, second, setter, nullptr,
            nullptr};
}
// Takes no second question: the field becomes "", which ChangeHeaderItem reads as none.
constexpr HeaderChangeRule R(const char* item, long double hmin, long double hmax, bool zero,
                             long double smin, long double smax, void (F::*setter)(double),
                             A ask = A::Never, const char* question = "")
{
    return {item, K::Real, hmin, hmax, zero, smin, smax, ask, question, "", nullptr, setter,
            nullptr};
}
// The hard limits carry text lengths here. The zero flag and the soft limits are only fillers,
// since the text check is given the two lengths alone.
constexpr HeaderChangeRule T(const char* item, long double shortest, long double longest,
                             void (F::*setter)(const std::string&), A ask = A::Never,
                             const char* question = "")
{
    return {item, K::Text, shortest, longest, true, 0, 0, ask, question, "", nullptr, nullptr,
            setter};
}

// Rows are compared from the top and the first matching name wins, so a name should stand here
// once. The integer limits go up to 2000000000, below the 2147483647 a 32-bit int can hold, so a
// checked value reaches its setter without overflow. A pixel size of 0.009 lies in both the hard
// range 0 to 100 and the soft range 0 to 0.1, while 9 lies in the hard range only.
const HeaderChangeRule Rules[] = {
    T("CameraTyp", 1, 20, &F::SetCameraModel),
    I("File_version", -10000, 16777716, true, 0, 6480000, &F::SetFileVersion, A::Always,
      DestroyFile),
    I("Data_version", -10000, 16777716, true, 0, 6480000, &F::SetDataVersion, A::Always,
      DestroyData),
    I("Exposure", 11, 16777716, false, 0, 6480000, &F::SetExposure, A::DriftScan,
      " Do you really want to change this ? This is an drift scan image, so Exposure is calculated "
      "by SecPerLine*LinesOfTheCCD. Some astrometry programs may need this information. "),
    R("Focal_length", 0, 1000000000, false, 0, 50000, &F::SetFocalLength),
    R("Aperture", 0, 1000000000, false, 0, 50000, &F::SetAperture),
    R("Response_factor", 0, 1000000000, false, 0, 50000, &F::SetResponseFactor),
    T("Note", 1, 50, &F::SetNote, A::NoteHasSekunden,
      " Do you really want to change this, ist contains information about the readout speed in "
      "seconds, which may be accessed by astrometry programs ? "),
    I("Background", 0, 65534, true, 0, 65500, &F::SetBackground),
    I("Range", 1, 65535, false, 16, 65535, &F::SetRange),
    I("Height", 0, 2000000000, true, 1, 1000000, &F::SetHeight, A::Always,
      " Do you really want to change the Height in the file info? This may destroy the file "
      "(lines > height can not be accessed) ?"),
    I("Width", 0, 2000000000, true, 0, 1000000, &F::SetWidth, A::Always,
      " Do you really want to change the Width in the file info? This will destroy the file (it "
      "can not be accessed / the pixels are not shown at the correct place) ?",
      " Are you sure ????????"),
    T("Date", 5, 15, &F::SetDate),
    T("Time", 5, 15, &F::SetTime),
    I("Exposure_state", 0, 2000000000, true, 0, 2000000000, &F::SetExposureState),
    R("Temperature", -274, 300, true, -70, 50, &F::SetTemperature),
    I("Number_exposures", 1, 2000000000, false, 0, 100000, &F::SetNumberExposures),
    I("Each_exposure", 1, 2000000000, false, 0, 100000, &F::SetEachExposure),
    T("History", 1, 90, &F::SetHistory),
    T("Observer", 1, 90, &F::SetObserver),
    R("X_pixel_size", 0, 100, true, 0, 0.1L, &F::SetXPixelSize, A::Always, PixelSize),
    R("Y_pixel_size", 0, 100, true, 0, 0.1L, &F::SetYPixelSize, A::Always, PixelSize),
    I("Pedestal", 1, 2000000000, false, 0, 100000, &F::SetPedestal),
    R("E_gain", 0, 10000, true, 0.1L, 10, &F::SetEGain),
    T("User_1", 1, 90, &F::SetUser1),
    T("User_2", 1, 90, &F::SetUser2),
    T("User_3", 1, 90, &F::SetUser3),
    T("User_4", 1, 90, &F::SetUser4),
    T("Filter", 1, 30, &F::SetFilter),
    I("Readout_mode", 0, 2000000000, true, 0, 8, &F::SetReadoutMode, A::Always,
      " Do you really want to change the Readout_mode ? This information is stored by the CCD "
      "control program. "),
    I("Track_time", 0, 2000000000, true, 1, 4000, &F::SetTrackTime, A::Always,
      " Do you really want to change the track time ?"),
    I("Sat_level", 0, 2000000000, true, 1024, 65535, &F::SetSatLevel, A::Always,
      " Do you really want to change the Sat_level ?"),
    T("An_other_note", 1, 90, &F::SetAnOtherNote),
    R("Shiftime", 0, 1000000000, true, 0, 2, &F::SetShiftime, A::Always,
      " Do you really want to change Shiftime (lines per second)? This information may be needed "
      "by astrometry programs. Both informations, Note=Sekunden je Reihe    and Shiftime may be "
      "needed. "),
    R("Declination", -91, 1001, true, -90, 90, &F::SetDeclination),
    R("Right_ascension", -600, 1001, true, 0, 360, &F::SetRightAscension),
};

// The two texts go unchanged into the label4 and label5 of HeaderItemHints; "" leaves a label
// blank.
struct Hint {
    const char* item;
    const char* label4;
    const char* label5;
};

constexpr const char* NotedBy = "It may be needed by astrometry programs like Charon ";

// An item with no row here simply gets blank labels. Note has none because its hint depends on its
// value, which HintsForItem tests before it reads this table.
const Hint Hints[] = {
    {"CameraTyp", "", " The ST-? will be ST-4X, ST-5, ST-6, ST-7, ST-8 or ST-9 "},
    {"File_version", " Should not be changed ",
     " This field should be 3 to indicate the file is Type 3."},
    {"Data_version", " Should not be changed ",
     " This field describes the version of the image data and will be 1. "},
    {"Exposure", " in 1/100 second ", ""},
    {"Focal_length", " in inch  ", ""},
    {"Aperture", " in inch^2  ", ""},
    {"Response_factor", " the CCDs response calibration factor. ", ""},
    {"Background", "Should be >0  AND <20000 (max 65535)  ",
     " the Background parameter used to display the image "},
    {"Range", "Should be  >16 (min 1)  AND <65535  ",
     "  the Range parameter used to display the image "},
    {"Height", " Should not be changed, may destroy the file ",
     " This is the height of the image in pixels. "},
    {"Width", " Should not be changed, may destroy the file ",
     " This is the width of the image in pixels. "},
    {"Date", " Use the same format ", ""},
    {"Time", " Use the same format ", " Time at the begin of the exposure "},
    {"Exposure_state", "", " Indicates AGB, Double Correlated Sampling, DC Restore  "},
    {"Number_exposures", "",
     "Indicates how many images were co-added to produce a composite image"},
    {"Each_exposure", " in 1/100 sec ", ""},
    {"History", "", " Indicating image processing "},
    {"X_pixel_size", "",
     " This field indicates the width in millimeters of the pixels in the image"},
    {"Y_pixel_size", "",
     " This field indicates the height in millimeters of the pixels in the image"},
    {"Pedestal", "",
     "Indicates any pedestal (constant value) that has been subtracted from each pixel in the "
     "image."},
    {"E_gain", "",
     "This field gives the conversion factor between pixel values and electrons of charge in "
     "the CCD. The units are e-/count"},
    {"Shiftime", " You should not change this item. It is made by Tarvelo or KELD", NotedBy},
    {"Track_time",
     " Indicates the exposure used for the Tracking CCD in Self-Guided images.", ""},
    {"Sat_level", " Feld indicates the maximum level you should expect in the pixel data", ""},
    {"Declination", " Declination of the middle of the image in degree ", ""},
    {"Right_ascension", " Right ascension of the middle of the image in degree ", ""},
};

// Only Yes counts as agreement; No, Cancel and any other answer give false, and the callers then
// stop without writing.
bool Ask(platform::Notifier& notifier, const char* question)
{
    return notifier.Question(question, "Confirm", platform::DialogButtons::YesNoCancel,
                             platform::DialogKind::Warning) == platform::IDYES;
}

// Decides from the header as it stands before the change, not from the typed value. Replacing a
// Note that holds "Sekunden" therefore asks, while typing that word into a Note without it does
// not.
bool Wanted(const HeaderChangeRule& rule, const TFileInfo& header)
{
    switch (rule.ask) {
    case A::Never: return false;
    case A::Always: return true;
    case A::DriftScan: return header.GetSecondsPerLine() != 0;
    case A::NoteHasSekunden: return header.GetNote().find("Sekunden") != std::string::npos;
    }
    // Reached only if the rule holds a value outside the enum; such a rule asks nothing.
    return false;
}

// Reads the whole text as one number, ignoring blanks at both ends. The decimal sign is a point
// whatever the locale, since std::from_chars does not consult it. After a false result the value
// must not be used: "0.12s" already stores 0.12 before the leftover "s" makes the parse fail.
bool ParseReal(const std::string& text, double& value)
{
    std::size_t from = text.find_first_not_of(' ');
    std::size_t to = text.find_last_not_of(' ');
    if (from == std::string::npos)
        return false;
    // std::from_chars does not accept a leading plus sign, so it is stepped over here. For " +0.12
    // " the range handed on is "0.12".
    if (text[from] == '+')
        ++from;
    const char* first = text.data() + from;
    const char* last = text.data() + to + 1;
    const auto [end, ec] = std::from_chars(first, last, value);
    // A lone "+" leaves first equal to last and is refused; end == last refuses text after the
    // number.
    return first < last && ec == std::errc() && end == last;
}

} // namespace

// The pointer refers to the static table, so it stays valid for the whole run and must not be
// freed; valid indexes go from 0 to count - 1.
const HeaderChangeRule* HeaderChangeRules(std::size_t& count)
{
    count = std::size(Rules);
    return Rules;
}

// The result points into the static table and is not owned by the caller. A name in other case,
// such as "exposure", finds no rule and is then treated by ChangeHeaderItem as an unknown item.
const HeaderChangeRule* FindHeaderChangeRule(const std::string& item)
{
    for (const HeaderChangeRule& rule : Rules)
        if (item == rule.item)
            return &rule;
    return nullptr;
}

HeaderItemHints HintsForItem(const std::string& item, const std::string& value)
{
    HeaderItemHints hints;
    // A Note with the read-out speed is the one case where the value decides the hint. It offers
    // the seconds-per-line command just as Shiftime does; any other Note falls through and ends
    // with blank labels and no command.
    if (item == "Note" && value.find("Sekunden") != std::string::npos) {
        hints.label4 = " You should not change this note. It is made by Tarvelo or KELD";
        hints.label5 = NotedBy;
        hints.secondsPerLineCommand = true;
        return hints;
    }
    // The loop runs on after a match, which is harmless while each name has one row. With a
    // repeated name the last row would win here, unlike in FindHeaderChangeRule, where the first
    // does.
    for (const Hint& hint : Hints)
        if (item == hint.item) {
            hints.label4 = hint.label4;
            hints.label5 = hint.label5;
        }
    hints.secondsPerLineCommand = item == "Shiftime";
    return hints;
}

// An index outside the list gives an empty name and value. Other lines than the first are split
// for their name only; the value is then looked up in the list by that name.
SelectedItem SelectHeaderLine(const TFileInfo& header, int lineIndex)
{
    const core::StringList& lines = header.Lines();
    if (lineIndex < 0 || lineIndex >= lines.Count())
        return {};
    if (lineIndex == 0)
        return {CameraTypItem, header.GetCameraModel()};
    const std::string& line = lines[lineIndex];
    // The first '=' ends the name, so later ones belong to the value: "Note=a=b" gives the name
    // "Note".
    const auto eq = line.find('=');
    SelectedItem selected;
    selected.name = eq == std::string::npos ? "" : line.substr(0, eq);
    // A line without '=' or starting with it has no name, and the value stays empty too.
    if (!selected.name.empty())
        selected.value = lines.Values(selected.name);
    return selected;
}

ChangeOutcome ChangeHeaderItem(TFileInfo& header, const std::string& item,
                               core::EditControl& value, platform::Notifier& notifier)
{
    const HeaderChangeRule* rule = FindHeaderChangeRule(item);
    if (!rule) {
        if (!Ask(notifier, " This is an unknown item, are your sure, that you want to change it ?"))
            return ChangeOutcome::NotAgreed;
        // GetValue returning an empty text counts as the item being absent, so an item present
        // with an empty value is turned away as well.
        if (item.empty() || header.GetValue(item).empty()) {
            notifier.Message(" No item of File Info, you may use the >> Insert Item << function",
                             "");
            return ChangeOutcome::NoSuchItem;
        }
        // With no rule there is no check of kind or range; the text is written as typed.
        header.SetValue(item, value.GetText());
        return ChangeOutcome::Changed;
    }

    core::EditConfirm check(1);
    // Only the variable of the rule's kind is filled by the check and read by the setter below;
    // text is taken from the edit control itself.
    std::int32_t integer = 0;
    double real = 0;
    int passed = 0;
    switch (rule->kind) {
    case K::Int:
        passed = check.ConfirmInt(value, &integer, rule->hardMinimum, rule->hardMaximum,
                                  rule->zeroAllowed, rule->softMinimum, rule->softMaximum);
        break;
    case K::Real:
        passed = check.ConfirmDouble(value, &real, rule->hardMinimum, rule->hardMaximum,
                                     rule->zeroAllowed, rule->softMinimum, rule->softMaximum);
        break;
    case K::Text:
        passed = check.ConfirmTextLength(value, nullptr, rule->hardMinimum, rule->hardMaximum);
        break;
    }
    if (!passed)
        return ChangeOutcome::Refused;
    // The questions come after the check, so nobody is asked to agree to a value that would be
    // refused anyway.
    if (Wanted(*rule, header)) {
        if (!Ask(notifier, rule->confirmation))
            return ChangeOutcome::NotAgreed;
        // The field is "" rather than nullptr when unused, so testing its first character is
        // enough. Width has both texts and needs two Yes answers; a No to the second also leaves
        // the header unchanged.
        if (*rule->secondConfirmation && !Ask(notifier, rule->secondConfirmation))
            return ChangeOutcome::NotAgreed;
    }
    // The setter is a member pointer from the rule, called on this header; the builders guarantee
    // that the slot matching the kind is the one filled.
    switch (rule->kind) {
    case K::Int: (header.*rule->intSetter)(integer); break;
    case K::Real: (header.*rule->realSetter)(real); break;
    case K::Text: (header.*rule->textSetter)(value.GetText()); break;
    }
    return ChangeOutcome::Changed;
}

// The question is the only gate here: the rule table is not consulted, so neither limits nor the
// item's own warning apply, and the name need not exist in the header.
ChangeOutcome SetHeaderItemRaw(TFileInfo& header, const std::string& name,
                               const std::string& value, platform::Notifier& notifier)
{
    if (!Ask(notifier, " Do you really want to change this ? "))
        return ChangeOutcome::NotAgreed;
    header.SetValue(name, value);
    return ChangeOutcome::Changed;
}

ChangeOutcome ChangeSecondsPerLine(TFileInfo& header, platform::Notifier& notifier)
{
    const std::string current = core::FormatGeneral(header.GetSecondsPerLine());
    const platform::InputAnswer answer =
        notifier.Input("Change sec per line", " Put in sec per line like 0.12", current);
    // A cancelled input box stands for the current value, which then passes through the same
    // parsing and question as typed text.
    const std::string text = answer.ok ? answer.value : current;
    double seconds = 0;
    if (!ParseReal(text, seconds)) {
        notifier.Message(NotANumberMessage(text), "", platform::DialogKind::Error);
        return ChangeOutcome::Refused;
    }
    if (!Ask(notifier,
             " Do you really want change this ? This information is needed by astrometry "
             "programs like charon. You also must change the effective exposure time. "))
        return ChangeOutcome::NotAgreed;
    header.SetSecondsPerLine(seconds);
    return ChangeOutcome::Changed;
}

// The old values are all read before the first setter runs, so each shift starts from the
// unshifted date. Adding 20 seconds to 23:59:50 gives 00:00:10 on the next day, and a TIME_OBS of
// 23:59:50.25 becomes 00:00:10.25. A negative number of seconds is passed on as it is.
void ShiftHeaderTime(TFileInfo& header, long double seconds)
{
    const std::string oldDate = header.GetDate();
    const std::string timeObs = header.GetValue("TIME_OBS");
    std::string date = oldDate;
    std::string time = header.GetTime();
    core::TCalcTimeDate calc;
    calc.AddSecondsChecked(date, time, seconds);
    header.SetDate(date);
    header.SetTime(time);
    // DATE-OBS is built from Date and TIME_OBS: both move, or the image
    // gets the new date with the old time of day.
    if (!timeObs.empty()) {
        // The calculation needs a date to carry into, so it gets a copy of the old one. The copy
        // is dropped afterwards, because Date has already been written from the shift of Time;
        // storing it as well would give the header two sources for one date.
        std::string obsDate = oldDate;
        std::string obsTime = timeObs;
        calc.AddSecondsHundredths(obsDate, obsTime, seconds);
        header.SetTimeObs(obsTime);
    }
}

// The text is quoted as it was entered, including blanks that ParseReal skips.
std::string NotANumberMessage(const std::string& text)
{
    return "'" + text + "' is not a valid floating point value";
}

} // namespace imagefiles
