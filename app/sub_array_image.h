#pragma once
// The sub-array image: with the shutter open the chip is shifted by
// HeightSubArray lines every ExposureTimePerSubArray seconds without being
// read, so each shift starts a new strip; after enough shifts to fill the
// chip the shutter closes and the chip is read once into the image file.
// The time of every shift is stored as the image's time stamps.
//
// Sound forms kept here: entry 0 of the stamps is the start of the
// shifting (0), and each shift's wait stores nothing, so the entries
// 2i and 2i+1 bracket strip i; HeightSubArray below 1 is refused before any
// file; the fan comes back on every way out; the images of a series follow
// one another in a loop; a failed write ends the image with its whole
// lines; a stop during the shifting (Esc, a signal) ends the exposure and
// the whole sub-array is read, as the stare's Stop button does.

#include "app/image_kind.h"

class TSubArrayImage : public TImageKind {
public:
    using TImageKind::TImageKind;

    // "Take SubArray Image" and script TakeSubArrayImage.
    void TakeSubArrayImage1Click();
    // One image (true: the next of the series follows).
    bool StartSubArrayImage();
    // `stoppedExposure`: a stop ended the shifting; the whole sub-array is
    // read all the same and the image then ends as stopped.
    bool FinishSubArrayImage(bool stoppedExposure = false);
    void ReadSubArray1();
    // One strip's exposure of `seconds`; false when a stop ended it early.
    bool ExposeStrip(long double seconds);

    // Shifts of the last image.
    int Shifts = 0;

private:
    // What the last strip was exposed (seconds): less than asked for when a
    // stop ended it.
    long double exposed_ = 0;
};
