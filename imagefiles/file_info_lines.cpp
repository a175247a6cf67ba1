// Time and sky position of every line and column of an image, and the
// headers of cut-out parts of it.

#include <cmath>
#include <numbers>

#include "core/messages.h"
#include "imagefiles/file_info.h"

namespace {

// Degrees of right ascension that pass in one hour of time.
constexpr long double SiderealDegreesPerHour = 15.04108444L;
// Markers of an unknown position (1000) lie at or above this.
constexpr long double UnknownAngleLimit = 740;
// Below this a header has no line time.
constexpr long double NoLineTime = 1e-8L;

// The negated comparison makes a NaN count as unknown too; a plain angle >= limit would let it
// through.
bool IsUnknownAngle(long double angle) { return !(angle < UnknownAngleLimit); }

} // namespace

// At 0.24 seconds per line this gives 0.24 / 3600 * 15.04108444, about 0.0010027 degrees a line.
long double TFileInfo::LineDriftDegrees() const {
    return GetSecondsPerLine() / 3600.0L * SiderealDegreesPerHour;
}

// Lines from the start of the image to the middle of line x's exposure:
// x minus half the lines one exposure spans.
long double TFileInfo::MidExposureOffsetLines(long double line) const {
    // A positive ExposureSeconds wins; otherwise GetExposure() is taken as hundredths of a second.
    const long double exposure =
        ExposureSeconds > 0 ? ExposureSeconds : GetExposure() / 100.0L;
    const long double perLine = GetSecondsPerLine();
    const long double q = exposure / perLine;
    long double k = std::floor(q);
    if (q - k > 0.5L) k += 1;
    return line - k / 2;
}

void TFileInfo::GetLineDateTime(std::string& date, std::string& time, int line) {
    date = GetDate();
    time = GetTime();
    Calc.AddSecondsChecked(date, time, line * static_cast<long double>(GetSecondsPerLine()));
}

// Counts from GetTimeObs() instead of GetTime() and adds through the hundredths routine. The copy
// functions below use this variant because they store the result with SetTimeObs.
void TFileInfo::GetLineDateTimeObs(std::string& date, std::string& time, int line) {
    date = GetDate();
    time = GetTimeObs();
    Calc.AddSecondsHundredths(date, time, line * static_cast<long double>(GetSecondsPerLine()));
}

void TFileInfo::GetLineMidExposureDateTime(std::string& date, std::string& time, int line) {
    date = GetDate();
    time = GetTime();
    const long double s = GetSecondsPerLine();
    const long double offset = s <= NoLineTime ? 0 : MidExposureOffsetLines(line) * s;
    Calc.AddSecondsChecked(date, time, offset);
}

void TFileInfo::GetLineMidExposureDateTimeObs(std::string& date, std::string& time,
                                              long double line) {
    date = GetDate();
    time = GetTimeObs();
    const long double s = GetSecondsPerLine();
    const long double offset = s <= NoLineTime ? 0 : MidExposureOffsetLines(line) * s;
    Calc.AddSecondsHundredths(date, time, offset);
}

// The header's right ascension belongs to the middle line, so lines before height / 2 get smaller
// values and later ones larger. The result is not reduced to 0..360.
long double TFileInfo::GetRightAscensionOfLine(long double line) const {
    const long double ra = GetRightAscension();
    // An unknown right ascension stays unknown for every line.
    if (IsUnknownAngle(ra)) return ra;
    return ra + (line - GetHeight() / 2.0L) * LineDriftDegrees();
}

long double TFileInfo::GetDeclinationOfColumn(long double column) const {
    const long double dec = GetDeclination();
    if (IsUnknownAngle(dec)) return dec;
    // Distance from the middle column over focal length, both in the same unit once 25.4 has
    // turned inches into millimetres. With pixels of 0.009 mm and 40 inches, 1000 columns are 9 /
    // 1016, an angle of about 0.508 degrees. Declination falls as the column number grows.
    const long double offset = (column - GetWidth() / 2.0L) * GetXPixelSize() /
                               (static_cast<long double>(GetFocalLength()) * 25.4L);
    return dec - std::atan(offset) * 180.0L / std::numbers::pi_v<long double>;
}

long double TFileInfo::GetRightAscensionOfFirstLine() const {
    if (!IsValid()) return -1;
    return GetRightAscensionOfLine(0);
}

void TFileInfo::SetRightAscensionOfFirstLine(long double ra) {
    SetRightAscension(static_cast<double>(ra));
    SetRightAscension(static_cast<double>(GetRightAscensionOfLine(GetHeight())));
}

namespace {

bool BothValid(const TFileInfo& source, const TFileInfo& target) {
    if (!source.IsValid()) {
        core::ShowMessage(" Not valid int Copy Part (begin/ende)");
        return false;
    }
    if (!target.IsValid()) {
        core::ShowMessage(" Not (FileInfoCopyed) valid int Copy Part (begin/ende)");
        return false;
    }
    return true;
}

int NotNegative(int value) { return value < 0 ? 0 : value; }

} // namespace

// The part holds the lines from begin up to but not including ende.
void CopyPartFileInfo(TFileInfo& source, int begin, int ende, TFileInfo& target) {
    if (!BothValid(source, target)) return;
    if (ende < begin) core::ShowMessage(" begin>ende in CopyPartFileInfo");
    const int height = source.GetHeight();
    if (begin < 0 || ende > height) core::ShowMessage(" ((begin+ende)>height) in CopyPartFileInfo");

    // Everything is taken from the source before the target changes, so a
    // header may be cut down in place.
    std::string date, time;
    source.GetLineDateTimeObs(date, time, begin);
    // Each ramp loses the lines cut off at its own side. With 1000 lines, both ramps 50 and a cut
    // from 20 to 980, 30 remain at either end.
    const int rampStart = source.GetRampStart() - begin;
    const int rampEnd = source.GetRampEnd() - (height - ende);
    // The header needs the value of its middle line, and this must be worked out while the source
    // still has its full height.
    const long double ra = source.GetRightAscensionOfLine(begin + (ende - begin) / 2);

    *target.HeaderLines = *source.HeaderLines;
    target.SetDate(date);
    target.SetTimeObs(time);
    target.SetHeight(ende - begin);
    // A cut deeper than the ramp gives a negative rest, such as 50 - 80, which means no ramp is
    // left.
    target.SetRampStart(NotNegative(rampStart));
    target.SetRampEnd(NotNegative(rampEnd));
    target.SetRightAscension(static_cast<double>(ra));
}

void CopyRectFileInfo(TFileInfo& source, int left, int top, int right, int bottom,
                      TFileInfo& target) {
    if (!BothValid(source, target)) return;
    // After the swaps left <= right and bottom <= top. Here top is the higher line number, so
    // bottom is the first line of the part and supplies its start time.
    if (left > right) std::swap(left, right);
    if (bottom > top) std::swap(bottom, top);

    std::string date, time;
    source.GetLineDateTimeObs(date, time, bottom);
    const long double ra = source.GetRightAscensionOfLine(bottom + (top - bottom) / 2);
    // The middle column of the part becomes its new declination reference, read before SetWidth
    // can move the middle of a header that is cut in place.
    const long double dec = source.GetDeclinationOfColumn(left + (right - left) / 2);
    const int rampStart = source.GetRampStart() - bottom;
    const int rampEnd = source.GetRampEnd() - (source.GetHeight() - top);

    *target.HeaderLines = *source.HeaderLines;
    target.SetDate(date);
    target.SetTimeObs(time);
    target.SetHeight(top - bottom);
    target.SetWidth(right - left);
    target.SetRightAscension(static_cast<double>(ra));
    target.SetDeclination(static_cast<double>(dec));
    target.SetRampStart(NotNegative(rampStart));
    target.SetRampEnd(NotNegative(rampEnd));
}
