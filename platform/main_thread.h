#pragma once
// The program's main thread and the work other threads hand to it.
//
// An image is read on a read-out thread of its own (app/image_run.h); the
// windows, the script and the automation server live on the main thread.
// What the read-out needs of them (a line shown, a progress text, a box,
// a script event) is handed over here:
//  - PostToMain: runs later on the main thread (at once when called there);
//    the caller goes on (a line shown, a label: nothing the read-out waits
//    for);
//  - RunOnMain: runs on the main thread and returns when it has run (a
//    start event, a question at the image's start). While it runs, the main
//    thread acts for the thread that asked, so the camera steps it takes are
//    that thread's own (CameraOwnedByOther).
// Without a poster (model tests, a program with no event loop) both run the
// work at once on the calling thread.
//
// The camera owner: from an image's start to its end the read-out thread
// owns the camera. The driver entry point asks CameraOwnedByOther before it
// carries out a command that changes the camera.

#include <functional>
#include <type_traits>

namespace platform {

// The calling thread is the main thread from now on (main(), a test's
// fixture).
void MarkMainThread();
// True on the main thread, and whenever no main thread was marked.
bool OnMainThread();

// Work handed over waits in one queue of its own (so what a thread put in
// it before handing it over is seen by the main thread, whatever event loop
// carries the wake-up). The app installs how the main thread's event loop
// is woken to run it (RunPostedWork); empty: none, work runs at once. The
// waker runs under the queue's lock (it only signals: it must not post);
// once an empty one is set, no thread runs the old one any more.
void SetMainThreadWaker(std::function<void()> waker);
bool HasMainThreadPoster();
// Runs the work handed over so far, in its order (the main thread, when
// woken).
void RunPostedWork();
// Runs only what an image's threads handed over so far (its lines shown,
// its start questions and events), in its order; the rest (a client's call
// handed over by the bus's thread) keeps its place for RunPostedWork. For a
// wait on the main thread that serves the read-out and no other caller.
void RunImageHandedWork();

void PostToMain(std::function<void()> work);
void RunOnMain(const std::function<void()>& work);
// RunOnMain for work that gives an answer (or none).
template <typename Work>
auto AnswerOnMain(Work work) -> decltype(work())
{
    if constexpr (std::is_void_v<decltype(work())>) {
        RunOnMain(work);
    } else {
        decltype(work()) answer{};
        RunOnMain([&] { answer = work(); });
        return answer;
    }
}

// An image owns the camera from its start to its end; its read-out thread
// (and a thread the read-out starts for its lines) marks itself for as long
// as it works for the image.
void SetCameraOwned(bool owned);
class TImageThreadMark {
public:
    TImageThreadMark();
    ~TImageThreadMark();
    TImageThreadMark(const TImageThreadMark&) = delete;
    TImageThreadMark& operator=(const TImageThreadMark&) = delete;
};
// True on a thread marked for the image.
bool OnImageThread();
// True on the main thread while it runs work an image's thread handed over
// with RunOnMain (its start and end events, its start questions).
bool ActingForImage();
// True when an image owns the camera and the calling thread is neither one
// of its threads nor the main thread running work they handed over.
bool CameraOwnedByOther();

} // namespace platform
