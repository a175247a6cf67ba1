#pragma once
// The speckle image: the chip is read continuously at the line rate
// ReadOutTimeSpeckle; the first HeightSubArray (H) lines after a pause
// form one frame, then the read-out pauses W line periods (the chip
// integrates meanwhile) and the next frame is read. Every read line is
// stamped. Lines gather in memory (MemStore) and go to the file a few
// times a second as they come, or frame by frame in the pause after each
// frame (W 0: each line at once): whatever MemStore says, a kill keeps
// every line written by the last flush, with its stamps in the journal.
//
// Sound forms kept here: HeightSubArray below 1 is refused before any
// file; an image not stopped ends as complete with the lines stored, also
// when the line count is no multiple of H; with W 0 a stop takes effect
// at the next frame; sizes are 64-bit; cooler, fan and priority come back
// on every way out and each image is ended once; a failed write ends the
// image as stopped with its whole lines, the stamps cut to them.

#include <cstdint>
#include <memory>

#include "app/image_kind.h"

class TSpeckleImage : public TImageKind {
public:
    using TImageKind::TImageKind;

    // "Take Speckle Image" and script TakeSpeckleImage.
    void TakeSpeckleImage1Click();
    // One image (true: the next of the series follows).
    bool StartSpeckleImage();
    bool ReadCCDForSpeckleImage();
    void ReadSpeckleImage();

    // The line buffer of the image (pixels), kept between images; not
    // cleared when made (every pixel is written before it is stored).
    std::unique_ptr<std::uint16_t[]> SpeckleBuffer;
    std::int64_t SpeckleBufferCapacity = 0;
    int SpeckleWaitLines = 0;
    std::int64_t SpeckleCycleLines = 0;
    int SpeckleFrames = 0;
    // The lines the image is to store (a speckle image's frames of sub-array
    // rows, a fast scan's lines): the N of a stopped image's "n of N".
    std::int64_t LinesToStore = 0;

protected:
    // Sets the buffer to at least `pixels`; false (with `message`, MemStore
    // off) when the memory is not there.
    bool EnsureBuffer(std::int64_t pixels, const char* message);
    // Stamp capacity for the lines of the image; false after the message.
    bool StampCapacity();
    // The end of one image, complete or stopped: status, header, files,
    // event `endEvent`, message; true when the series goes on.
    bool EndSpeckleKind(const std::string& endEvent);
    // Writes the lines kept in memory (MemStore) that are not in the file yet.
    void WriteMemory();
    // The lines kept in memory (MemStore) that are not in the file yet go
    // there, with their stamps to the journal: at most every
    // kJournalSeconds while lines come, all of them when `now`. The memory
    // is a cache of the file, never the only place of a line for longer.
    // False when the write failed (the image then ends with the lines the
    // file holds, and nothing more is written).
    bool FlushMemory(bool now);
    void StartMemoryFlushes();
    int Width() const;

private:
    long double lastFlush_ = 0;
    bool flushFailed_ = false;
};
