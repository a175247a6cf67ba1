#pragma once
// The fast-scan image: the chip is read continuously, one line every
// ReadOutTimeSpeckle seconds, for NumberOfLinesSpeckle lines; each line is
// stamped before (first stamp array) and after (second array) its read.
// It is the speckle read-out with frames of one line and no pause. Strobe
// pauses at regular line numbers and X+ relay pulses mark times. An
// observer name beginning with "!" runs the read-out on a thread of
// time-critical priority (SCHED_FIFO; a refusal is reported and it runs at
// normal priority); that thread only reads and stores, the end of the
// image, events, messages and the next image of a series follow on the
// calling (GUI) thread after the join.
//
// Sound forms kept here: StrobeAtLineNr below 1 with the strobe on is
// refused before any file; HeightSubArray and ExposureTimePerSubArray come
// back on every path; cooler, fan, priority on every way out; each image
// ended once; a failed write ends it as stopped with its whole lines.

#include <string>

#include "app/speckle_image.h"

class TFastScanImage : public TSpeckleImage {
public:
    using TSpeckleImage::TSpeckleImage;

    // "Take Fast Scan Image" (menu), "Take fast scan image " (Button49),
    // script TakeFastScanImage.
    void TakeFastScanImage1Click();
    void Button49Click() { TakeFastScanImage1Click(); }
    bool StartFastScanImage();
    bool FinishFastScanImage();
    // The line loop; `threaded`: on the test thread (no window, no event
    // loop, messages kept for the GUI thread).
    void ReadFastScanImage(bool threaded);

    // The test mode is on for this image.
    int ThreadTest = 0;
    // Why the test thread ran at normal priority ("" when it did not).
    std::string ThreadPriorityRefusal;

private:
    void AfterFastScanLoop();
    short threadDriverError_ = 0;
};
