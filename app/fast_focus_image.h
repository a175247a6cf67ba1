#pragma once
// Fast search and fast focus: focusing on a bright star with the fast-focus
// window. The search (TFastSearchImage, on SettFastSearch) reads the whole
// chip once, adds every column up over all lines and finds the brightest
// column. The focus (TFastFocusImage, on SettFastFocus) then reads a narrow
// window of columns around it line after line at the fast line rate and
// hands the 20 pixels around each line's brightest pixel to the focus
// window until it is stopped. Neither writes an image file or draws into
// the control image. The window reaches them through TDriftScanHooks, as
// the other kinds, and the focus window through TFastFocusHooks.
//
// Sound forms kept here:
//  - a focus window shorter than 20 pixels is refused by the readiness
//    check (the profile would be read before the start of the line);
//  - a brightest column less than half a window from the chip's first
//    column gives the focus start 0, not a negative start;
//  - with EnableBreak 0 the Esc watcher is armed for the focus read-out
//    whatever UseEscBreak says and ends it (and the search) at the next line;
//  - the focus read-out starts only after a search that ran to its end
//    (not after a refused, stopped or failed search);
//  - the profile is cut from the line width fixed at the start of the
//    read-out, whatever a handler between lines does to the settings;
//  - cooler, fan and priority come back on every way out.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/image_kind.h"

// What the fast-focus read-out needs of the focus window.
struct TFastFocusHooks {
    // TFocusForm1::AnalyseProfile with the 20 values; once per line, on the
    // read-out thread (the window's part is handed to the main thread).
    std::function<int(const int* profile)> AnalyseProfile;
    // Shows the focus window maximized and runs its "Init".
    std::function<void()> ShowFocusWindow;
};

// What the search and the focus share: one row per line at the fast line
// rate, the line width fixed at the start, Esc or a stop ends the loop.
class TFastLineImage : public TImageKind {
public:
    TFastLineImage(TSetting& settings, TSetting& main, core::TimeDate& clock, TFileInfo& fileInfo,
                   TAcquisitionFrame& frame, TTimeStampFiles& timeStamps);

    int SpeckleWaitLines = 0;
    std::int64_t SpeckleCycleLines = 0;

protected:
    // The run of kind `kind` named `name` ("FastSearch": the events
    // StartFastSearchImage and EndFastSearchImage): readiness, cooler and
    // fan, the sub-array keys, the read-out parameters, the chip cleared and
    // (interline) `dumpLines` dumped, the shutter, the clock; `read` reads
    // the lines. False when the kind was not ready.
    bool RunLines(int kind, const std::string& name, int dumpLines, std::int64_t cycleLines,
                  const std::function<void()>& read);
    // Reads up to `limit` lines (SpeckleCycleLines ends it earlier); `onLine`
    // takes each line read. Shutter, end of read-out, cooler and fan after.
    void ReadLines(std::int64_t limit, const std::string& name, const std::function<void()>& onLine);

    TSetting& Main;
    int length_ = 0;  // pixels per line, fixed at the start
};

class TFastSearchImage : public TFastLineImage {
public:
    // `main` is Sett1 (Interline, ReadoutRows, DumpExtra); `settings` the
    // search settings.
    TFastSearchImage(TSetting& settings, TSetting& main, core::TimeDate& clock, TFileInfo& fileInfo,
                     TAcquisitionFrame& frame, TTimeStampFiles& timeStamps);

    // False when the search did not run to its end (refused, stopped, a
    // driver error).
    bool StartFastSearch();
    void FastSearchRead();
    void ReadFastSearchImage();
    void ClearColumnSums();
    void AddLineToColumnSums();
    void FindBrightestColumn();

    // One sum per column of the search window.
    std::array<std::int32_t, 4100> ColumnSums{};
    // Index in the search window, and the column's place as a fraction of
    // the read-out width.
    int BrightestColumn = 0;
    double BrightestColumnFraction = 0;
};

class TFastFocusImage : public TFastLineImage {
public:
    static constexpr int kProfileLength = 20;
    static constexpr std::int64_t kFocusLines = 10000000;

    TFastFocusImage(TSetting& focus, TSetting& search, TSetting& main, core::TimeDate& clock, TFileInfo& fileInfo,
                    TAcquisitionFrame& frame, TTimeStampFiles& timeStamps);

    // The main window's "Fast Focus": FIFO off, the settings guard, the
    // focus window shown and initialised, the system clock from the
    // program clock.
    void FastFocus1Click();
    // The focus window's "Start": search, focus window placed on the
    // brightest column, focus read-out until stopped.
    // The lines are read on the read-out thread (app/frame_reader.h); the
    // window's end hook runs on the main thread afterwards.
    void FastSearchAndFocus();
    // The search and the focus read-out (the read-out thread's part).
    void SearchAndFocus();
    // The focus window's start from the search (also clamped to the chip).
    void PlaceFocusWindow();
    void StartFastFocus();
    void FinishFastFocus();
    void ReadFastFocusImage();
    void ExtractFocusProfile();

    TFastFocusHooks Window;
    TFastSearchImage Search;
    // The program's fast-focus and fast-search settings, when the two this
    // focus is built on are copies of them: each read takes them at its
    // start (app/frame_reader.h), so windows and commands that change them
    // meanwhile never reach a running read. None: the read works on what it
    // was built on.
    TSetting* ProgramFocusSettings = nullptr;
    TSetting* ProgramSearchSettings = nullptr;
    // The profile handed to the focus window (20 of 30 used).
    std::array<int, 30> FocusProfile{};
    int SpeckleFrames = 0;

private:
    void ArmFocusEscWatcher();
    TSetting& searchSettings_;
};
