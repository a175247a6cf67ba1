#pragma once
// The sub-frame image: NrOfFrames short exposures of a band of
// HeightSubArray lines from line Y_Start_Pos. Each frame clears the chip
// by shifting it out, exposes on the program clock, shifts out the lines
// below the band and reads the band into the image file. The start and
// end of every exposure are stamped (two entries per frame from index 0).
//
// Sound forms kept here: HeightSubArray below 1 is refused before any
// file; the settings file gets the lines stored (not the row counter of
// the band, which is -1 after complete frames); cooler and fan come back
// on every way out; a failed write ends the image with its whole lines.

#include "app/image_kind.h"

class TSubFrameImage : public TImageKind {
public:
    using TImageKind::TImageKind;

    // " Take sub frame image": disables the FIFO, then TakeSubFrameImage.
    void Takesubframeimage1Click();
    void TakeSubFrameImage();
    void StartSubFrameImage();
    void FinishSubFrameImage();
    void ReadSubFrames();
    void ShowSubFrameResult(const std::string& text);

    int StopReported = 0;
};
