#pragma once
// TGuideMenu: the handlers of the main window's "Guiding" menu and of the
// guiding items of its hidden test menu, and Timer10's guide cycle. The
// window only creates the items and the timer and forwards to these; what
// the handlers need of the window (popups, the timer, Label23, check marks,
// the settings dialog, the guiding-parameter dialog) reaches back through
// hooks, so tests run the handlers without a window.
//
// TGuideDriftGuider: the autoguider as the drift scan uses it (TDriftGuider).

#include <cstdint>
#include <functional>
#include <string>

#include "app/drift_scan.h"

class TGuide1;
class TSetting;

struct TGuideMenuHooks {
    // The " Wait " and " Ready " popups (ShowHelpPopupAt over the window).
    std::function<void(const std::string& text)> Popup;
    // Timer10: on or off; an interval >= 0 is set first.
    std::function<void(bool on, int intervalMs)> SetTimer10;
    std::function<void(bool visible)> ShowLabel23;
    std::function<void(const std::string& item, bool checked)> SetChecked;
    std::function<bool(const std::string& item)> IsChecked;
    // One turn of the event loop.
    std::function<void()> ProcessMessages;
    // The settings dialog (as the window's Settings button).
    std::function<void()> OpenSettings;
    // Shows the control-image window (normal state when asked).
    std::function<void(bool normal)> ShowControlImage;
    // The guiding-parameter dialog, modal; on OK it has stored its values.
    std::function<void()> EditGuidingParameters;
    // A TimerTrace line (text and clock time).
    std::function<void(const std::string& text)> Trace;
};

class TGuideMenu {
public:
    TGuideMenu(TGuide1& guide, TSetting& settings, std::int32_t& driftGuidingInitialised);

    TGuideMenuHooks Hooks;
    std::int32_t GuideTimerBusy = 0;

    // Timer10's interval for "Start Guiding": exposure x 1000 + 2000 ms
    // (rounded) above 1 s, else 3000 ms.
    static int GuideTimerInterval(long double exposureSeconds);

    // "Guiding"
    void Guiding1Click();
    void InitGuiding1Click();
    void StartGuiding1Click();
    void StopGuiding1Click();
    void ViewLogFiles1Click();
    void InitGuidingforZivorOrod1Click();
    // "Low Level "
    void TakeDarkFrames2Click();
    void TakeDarkFrames1Click();
    void TakeFlatFrames1Click();
    void TakeDarkFramesforGuideStarSearch1Click();
    void SearchGuideStar1Click();
    void InitGuiding2Click();
    void Calibrate1Click();
    void StartGuiding2Click();
    void SearchGuideStarforZivorOrod1Click();
    void InitGuidingforZivorOrod2Click();
    void Guideonce1Click();
    void Guide100timestest1Click();
    void Changeexposuretime1Click();
    // " Goto"
    void Pixeldiff1Click();
    void GotoRaDec1Click();
    void Pulsout1Click();
    void Pulsoutcompensatebacklash1Click();
    // "Settings"
    void SaveImagestotestguiding1Click();
    void SaveImagesShowHelpFileNames1Click();
    void ViewImages1Click();
    void DrawdirectonScreen1Click();
    void TestOnly1Click();
    void UseVirtualTestCamera1Click();
    // "Test" and the hidden test menu
    void TestA1Click();
    void TestB1Click();
    void TestC1Click();
    void Test1Guiding1Click();
    void Test2Guiding1Click();
    void Test3Guiding1Click();
    void Test4Guiding1Click();
    void Test5Guiding1Click();

    // One tick of Timer10.
    void Timer10Timer();
    // Timer10 off, Label23 hidden, "Start Guiding" unchecked.
    void StopGuideTimer();

private:
    // The guider's frames (`steps`) read on the read-out thread
    // (app/frame_reader.h), `after` on the main thread once they are read;
    // false, with a notice, when another live view's frame has the camera.
    bool ReadFrames(std::function<void()> steps, std::function<void()> after = {});
    // " Wait ", the steps read, then " Ready ".
    void WaitReady(std::function<void()> steps);
    void StartTimer(int intervalMs);
    void Pulse(int regardBacklash);
    bool Toggle(const std::string& item);

    TGuide1& Guide;
    TSetting& Settings;
    std::int32_t& DriftGuidingInitialised;
};

// The guider behind the drift scan's interface; StopGuideTimer stops Timer10.
class TGuideDriftGuider final : public TDriftGuider {
public:
    TGuideDriftGuider(TGuide1& guide, TGuideMenu& menu) : Guide(guide), Menu(menu) {}
    void StopGuideTimer() override;
    void InitVariables() override;
    void SearchGuideStar() override;
    void InitGuiding() override;
    void TakeSearchDarkFrames() override;
    int SearchDarksTaken() const override;
    void ShiftReferenceAndPulse() override;
    void ShiftReference() override;
    void GuideOnce() override;
    long double GetGain() const override;
    void SetGain(long double gain) override;
    int StarYPx() const override;
    int SubFrameHeight() const override;

private:
    TGuide1& Guide;
    TGuideMenu& Menu;
};
