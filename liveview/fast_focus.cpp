#include "liveview/fast_focus.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "core/settings.h"
#include "core/string_list.h"
#include "core/whole_file.h"
#include "platform/paths.h"

namespace {

int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

std::uint32_t ReadLe32(const char* p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void WriteLe32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

TFastFocusDisplay::TFastFocusDisplay(TCanvas* canvas) : canvas_(canvas)
{
    FWHMNumber = std::make_unique<TSeg7s>(canvas);
    MomentNumber = std::make_unique<TSeg7s>(canvas);
    PeakNumber = std::make_unique<TSeg7s>(canvas);
    SpareBar = std::make_unique<TProfile>(canvas, 4, 1.0, 20, 200, 100);
    ProfileBars = std::make_unique<TProfiles>(canvas, 36, 200.0 / 65535, 20, 200, 65535);
    Spline = std::make_unique<TSpline1>();
    SettingsFileName = platform::ProgramFile("set\\SettFocusForm.ini");
    LoadSettings();
}

void TFastFocusDisplay::Fill(const TRect& rect, TColor color)
{
    if (canvas_ != nullptr) canvas_->FillRect(rect, color);
}

void TFastFocusDisplay::Init()
{
    Initialized = 1;
    FWHMNumber->SetFormColor(FormColor);
    const int h = ClientHeight - 30;
    Fill(Rect(0, 0, ClientWidth, ClientHeight), FormColor);
    for (int label = 0; label < 3; ++label)
        if (PlaceLabel) PlaceLabel(label, 0, 0, false);

    const int r = static_cast<int>(std::count(Views.begin(), Views.end(), true));
    static const double kFactors[5] = {0, 2.0, 1.7, 1.3, 0.9};
    if (r == 0) {
        if (Changed) Changed();
        return;
    }
    LayoutFactor = kFactors[r];
    const double f = LayoutFactor;

    int y = 0;
    TSeg7s* numbers[3] = {FWHMNumber.get(), MomentNumber.get(), PeakNumber.get()};
    for (int k = 0; k < 3; ++k) {
        if (!Views[static_cast<std::size_t>(k)]) continue;
        TSeg7s& number = *numbers[k];
        if (k > 0) {
            number.SetFormColor(FormColor);
            number.SetTop(y);
        }
        number.SetSize(Trunc(h / (50 / f)));
        const TRect area = number.GetArea();
        y = area.Bottom;
        if (PlaceLabel) PlaceLabel(k, area.Right + 20, area.Top + 10, true);
    }
    if (Views[3]) {
        ProfileBars->SetFormColor(FormColor);
        ProfileBars->Erase();
    }
    // Until a profile has been measured the numbers show nothing: a value
    // seen now would be taken for the star's.
    for (int k = 0; k < 3; ++k)
        if (Views[static_cast<std::size_t>(k)]) numbers[k]->Blank();
    ForgetMeasurements();
    ProfileBars->SetTop(y);
    ProfileBars->SetLeft(0);
    ProfileBars->SetWidth((ClientWidth - 10) / 24);
    ProfileBars->SetMax(65536);
    ProfileBars->SetScale((ClientHeight - 20) * f / 65535 * 10 / 43);
    if (Changed) Changed();
}

void TFastFocusDisplay::ForgetMeasurements()
{
    FWHMSum = MomentSum = PeakSum = 0;
    FWHMCount = MomentCount = PeakCount = 0;
    FWHMShown = MomentShown = PeakShown = ProfileShown = 0;
}

void TFastFocusDisplay::FeedSynthetic(double offset)
{
    for (int i = 0; i < kProfileLength; ++i)
        ProfileBuffer[static_cast<std::size_t>(i)] = Trunc(std::pow(std::sin(i / 6.0), 4) * 10000 + offset);
    AnalyseProfile(ProfileBuffer.data());
}

void TFastFocusDisplay::Test()
{
    if (Initialized == 0) Init();
    for (int b = 0; b < 45000; b += 60) FeedSynthetic(0.2 * b);
}

void TFastFocusDisplay::ShowLevel(TSeg7s& number, double value, double fullScale)
{
    const TRect strip = number.GetStrip();
    Fill(strip, number.FormColor());
    // The bar's length is its share of the strip's width, from the strip's
    // left; a value beyond full scale fills the strip and stops at its end
    // (the strip is all that is erased before the next bar).
    const double width = strip.Right - strip.Left;
    const double part = std::isfinite(value) && fullScale > 0 ? value / fullScale * width : 0;
    LevelBar = Rect(strip.Left, strip.Top + 1, strip.Left + Trunc(std::clamp(part, 0.0, width)), strip.Bottom - 1);
    Fill(LevelBar, number.SegmentColor());
}

int TFastFocusDisplay::AnalyseProfile(const int profile[kProfileLength])
{
    const int peak = std::max(0, *std::max_element(profile, profile + kProfileLength)) + 10;
    ProfileBars->SetMax(peak);
    ProfileBars->SetScale((ClientHeight - 20) * LayoutFactor / peak * 10 / 43);

    Spline->SetDataInt(kProfileLength, profile);
    Spline->ComputeCoefficients();
    Centroid = static_cast<double>(Spline->Centroid());
    Moment = static_cast<double>(Spline->SecondMoment(Centroid));
    FWHM = static_cast<double>(Spline->FwhmAroundDataPeak());

    ClockTime = CounterSeconds ? CounterSeconds() : 0.0L;
    Tick = static_cast<int>(static_cast<long long>(std::trunc(ClockTime * 16)) & 0x7FFFFFFF);
    const int q = Tick % 4;

    struct Display {
        TSeg7s* number;
        double value;
        double fullScale;
        double* sum;
        int* count;
        int* shown;
    };
    const Display displays[3] = {
        {FWHMNumber.get(), FWHM, 10, &FWHMSum, &FWHMCount, &FWHMShown},
        {MomentNumber.get(), Moment, 40, &MomentSum, &MomentCount, &MomentShown},
        {PeakNumber.get(), static_cast<double>(peak), 40000, &PeakSum, &PeakCount, &PeakShown},
    };
    bool drew = false;
    for (int k = 0; k < 3; ++k) {
        const Display& d = displays[k];
        if (q == k && *d.shown == 0) {
            if (Views[static_cast<std::size_t>(k)]) {
                // Nothing collected yet (the first profile after Init): this one.
                const double average = *d.count != 0 ? *d.sum / *d.count : d.value;
                ShowLevel(*d.number, average, d.fullScale);
                d.number->ShowNumber(average);
                *d.shown = 1;
                *d.sum = d.value;
                *d.count = 1;
                drew = true;
            }
        } else {
            *d.shown = 0;
            *d.sum += d.value;
            *d.count += 1;
        }
    }
    if (q == 3 && ProfileShown == 0) {
        if (Views[3]) {
            ProfileBars->SetValues(profile);
            ProfileShown = 1;
            drew = true;
        }
    } else {
        ProfileShown = 0;
    }
    if (drew && Changed) Changed();
    return 1;
}

void TFastFocusDisplay::SetBackground(TColor color)
{
    BackgroundColor = color;
    for (TSeg7s* number : {FWHMNumber.get(), MomentNumber.get(), PeakNumber.get()})
        number->SetBackgroundColor(color);
    ProfileBars->SetBackgroundColor(color);
}

void TFastFocusDisplay::SetSegments(TColor color)
{
    SegmentColor = color;
    for (TSeg7s* number : {FWHMNumber.get(), MomentNumber.get(), PeakNumber.get()}) number->SetSegmentColor(color);
    ProfileBars->SetBarColor(color);
}

void TFastFocusDisplay::SetForm(TColor color) { FormColor = color; }

void TFastFocusDisplay::ResetColors()
{
    SetBackground(kClWhite);
    SetSegments(kClBlack);
    SetForm(kClBtnFace);
}

void TFastFocusDisplay::ApplyColors()
{
    SetBackground(BackgroundColor);
    SetSegments(SegmentColor);
    SetForm(FormColor);
}

void TFastFocusDisplay::ToggleView(int view)
{
    if (view < 0 || view > 3) return;
    Views[static_cast<std::size_t>(view)] = !Views[static_cast<std::size_t>(view)];
    Init();
}

namespace {

// The 28 bytes of the settings file: three colours, then the four views.
std::string FocusSettingsBytes(const std::array<TColor, 3>& colors, const std::array<bool, 4>& views)
{
    std::string bytes;
    for (TColor c : colors) WriteLe32(bytes, static_cast<std::uint32_t>(c));
    for (bool view : views) WriteLe32(bytes, view ? 1u : 0u);
    return bytes;
}

} // namespace

void TFastFocusDisplay::LoadSettings()
{
    SettingsLoaded = 0;
    DamagedFileValues.clear();
    std::string bytes;
    std::string reason;
    TSettingLoadProblem problem;
    problem.path = SettingsFileName;
    const core::FileRead read = core::ReadWholeFile(SettingsFileName, bytes, &reason);
    if (read == core::FileRead::Missing)
        return;
    if (read == core::FileRead::Refused) {
        problem.damage = reason + "; none of its values was used";
        ReportSettingsLikeFile(problem);
        DamagedFileValues = FocusSettingsBytes({BackgroundColor, SegmentColor, FormColor}, Views);
        return;
    }
    TColor* colors[3] = {&BackgroundColor, &SegmentColor, &FormColor};
    static const char* const kNames[7] = {"BackgroundColor", "SegmentColor", "FormColor", "View FWHM",
                                          "View Moment", "View Peak", "View Profile"};
    for (int i = 0; i < 7; ++i) {
        if (bytes.size() < std::size_t(4 * (i + 1))) {
            problem.damage = "ends in the middle of its values (cut off)";
            for (int j = i; j < 7; ++j) problem.keys.push_back(kNames[j]);
            break;
        }
        const auto value = static_cast<std::int32_t>(ReadLe32(bytes.data() + 4 * i));
        if (i < 3) {
            *colors[i] = value;
        } else if (value == 0 || value == 1) {
            Views[static_cast<std::size_t>(i - 3)] = value != 0;
        } else {
            // A view is on or off: anything else is a damaged value.
            problem.keys.push_back(std::string(kNames[i]) + "=" + std::to_string(value) + " (is neither 0 nor 1)");
        }
    }
    if (!problem.damage.empty() || !problem.keys.empty()) {
        problem.copiedTo = KeepDamagedSettingsFile(SettingsFileName);
        ReportSettingsLikeFile(problem);
        DamagedFileValues = FocusSettingsBytes({BackgroundColor, SegmentColor, FormColor}, Views);
    }
    // A cut-off file gave what it held, but is not applied as a whole one.
    if (!problem.damage.empty())
        return;
    SettingsLoaded = 1;
    ApplyColors();
}

bool TFastFocusDisplay::SaveSettings() const
{
    try {
        std::string bytes = FocusSettingsBytes({BackgroundColor, SegmentColor, FormColor}, Views);
        // A damaged file keeps its bytes unless the observer changed a value.
        if (!DamagedFileValues.empty() && bytes == DamagedFileValues)
            return true;
        // The 28 bytes take the place of an older file's start; what follows
        // them stays. What is no file (a folder, a FIFO) is not replaced.
        std::string before;
        const core::FileRead read = core::ReadWholeFile(SettingsFileName, before);
        if (read == core::FileRead::Refused)
            return false;
        if (read == core::FileRead::Read && before.size() > bytes.size()) bytes += before.substr(bytes.size());
        return core::SaveBytesAtomically(SettingsFileName, bytes);
    } catch (...) {
        // Saving at the end of the program never ends it.
        return false;
    }
}
