#pragma once
// While an image is being taken, nothing else may hold its read-out. The
// read-out turns the event loop once per line; whatever runs in such a turn
// runs beside the image, on the same thread, and every moment it takes is a
// moment the next line waits. This is the one place that decides what may
// run then:
//
//  - work that takes no time (reading the time, a temperature, a Variant,
//    the state) runs at once;
//  - work that waits or asks (a wait, a measurement, a question box, a
//    script line that goes on after a timer, a call that starts such work)
//    waits its turn until the image has ended (AfterImage), or is refused
//    at once with the one notice (RefusedDuringImage), before it begins;
//  - what would change what the image is or how its header describes it
//    (settings, filters, clock steps) is refused until the image has ended.
//
// Two states, because the image's own steps (its start questions, its
// start and end events) run with the image and must not be refused:
//  - ImageBeingTaken: from an image's start to its end (the image token);
//  - InsideImageReadout: inside a turn of the event loop that an image
//    gives while it is being taken (TImageTurn), so what runs there is
//    not the image's own.
//
// GUI thread, but for ImageBeingTaken and LastImageEndMs, which any thread
// may read (the automation server's thread times its queued calls by them).

#include <cstdint>
#include <functional>
#include <string>

namespace core {

// The text of every refusal (the image's own notice).
inline constexpr char kImageBeingTakenText[] = " An image is being taken, \n wait until it has ended ";

// Set by the one-image-at-a-time token (ImageInProgress): the image starts
// or ends. The end runs the work queued with AfterImage (through the poster,
// so it runs from the event loop, not nested in the image's handler) and
// tells the end listeners.
void SetImageBeingTaken(bool on);
bool ImageBeingTaken();
// Milliseconds of a steady clock at the last image's end (0 before any).
std::int64_t LastImageEndMs();
std::int64_t SteadyMs();

// A turn of the event loop the image gives (its read-out's pump, its Esc
// watcher's poll): what runs inside runs beside the image.
class TImageTurn {
public:
    TImageTurn();
    ~TImageTurn();
    TImageTurn(const TImageTurn&) = delete;
    TImageTurn& operator=(const TImageTurn&) = delete;
};
bool InsideImageReadout();

// True (after the notice naming `what`) while an image is being taken: the
// step is refused before it begins. `what` names the step ("Calibrate",
// "SetFilterCFW_Red"); empty gives the plain notice.
bool RefusedDuringImage(const std::string& what = {});
// The notice text naming `what`.
std::string ImageBeingTakenNotice(const std::string& what);

// The step this thread is taking, named as the person who asked for it
// knows it ("Establish Link", "Change active Camera"), for the scope of one
// object: a refusal met deeper down (the driver's, while an image owns the
// camera) names the step rather than saying only that something was refused.
// Steps nest; the outermost names what was asked.
class TNamedStep {
public:
    explicit TNamedStep(std::string what);
    ~TNamedStep();
    TNamedStep(const TNamedStep&) = delete;
    TNamedStep& operator=(const TNamedStep&) = delete;
};
// The outermost named step of this thread; "" when none.
std::string CurrentStepName();

// Runs `work` now when no image is being taken, else once the image has
// ended, in the order queued.
void AfterImage(std::function<void()> work);
// How work queued for the image's end is started from the event loop; the
// app installs a poster (a zero timer). Without one it runs at once.
void SetAfterImagePoster(std::function<void(std::function<void()>)> poster);
// Told on the GUI thread when an image has ended (after the queued work was
// posted). Returns an id for RemoveImageEndListener.
int AddImageEndListener(std::function<void()> listener);
void RemoveImageEndListener(int id);

} // namespace core
