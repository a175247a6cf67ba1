#pragma once
// The frames of the live views and of the guider, read on the read-out
// thread: the fast focus's lines, a focus-mode frame (its exposure's wait
// and its read), the guider's frames with their files and corrections. A
// live view shows what it read; whatever holds the main thread meanwhile (a
// handler that waits, a modal window) holds no read.
//
// A frame read is the image's read-out thread in small (app/image_run.h):
// it owns the camera while it reads, works on a copy of the program's
// settings taken at its start (Sett1 on its thread; what the read itself
// changes is carried back at its end, a change made meanwhile applies from
// the next frame), and hands what it shows to the main thread
// (platform/main_thread.h). One frame read runs at a time.

#include <functional>
#include <vector>

class TSetting;

// Starts `read` on the frame reads' read-out thread (one thread, kept from
// the first read to the program's end), which never turns the event loop;
// `shown` runs afterwards on the main thread, from its event loop, once the
// camera is given back and the settings carried back. Without an event loop
// (model tests), or on an image's own read-out thread (the guider of a
// drift scan), both run at once on the calling thread. False, and nothing
// done, while another frame read runs.
//
// `own` are settings beside the main ones that the read's objects are built
// on (the fast focus's and its search's): each `copy` is set from its
// `program` settings at the read's start, so the read works on the start's
// values whatever a window or command changes meanwhile, and what the read
// itself changes in it is carried back at its end.
struct TFrameSettings {
    TSetting* program;
    TSetting* copy;
};
bool StartFrameRead(std::function<void()> read, std::function<void()> shown, std::vector<TFrameSettings> own = {});
// True from a frame read's start until its `shown` has run.
bool FrameReadRunning();
// True on the main thread while a frame read's thread is reading.
bool FrameReadReading();
// Ends a frame read that still reads (core::StopFlag is raised for it, the
// flag every read looks at, and put back afterwards) and waits for its
// thread; its `shown` follows from the event loop. An image's start calls it
// so that the image finds the camera free, the program's end so that no
// read outlives the windows.
void EndFrameRead();
// The program's end: EndFrameRead, then the frame reads' thread ends and is
// waited for, so that nothing it does (its end handed over to the main
// thread) outlives the windows and what carries their wake-up.
void EndFrameReads();
// True while an end was asked of the frame read (a read's waits look at it
// beside core::StopFlag).
bool FrameReadEnding();
