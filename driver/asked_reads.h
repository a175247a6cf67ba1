#pragma once
// The reads others ask of the camera while an image owns it.
//
// While an image owns the camera, only the image's own threads (and the
// main thread doing work they handed to it) enter the driver: a line's read
// never waits for another thread's command. A read anyone else asks for
// meanwhile is handed to the image, whose thread answers it after a command
// of its own (between lines) or in a wait of its exposure; the asker waits
// for the answer (at most kAskedReadWaitSeconds, after which it is carried
// out where it was asked: an image that has not called the driver that long
// holds no line at that moment).
namespace driver {

constexpr double kAskedReadWaitSeconds = 0.25;
// Answers the reads handed to the image so far (on the image's threads;
// elsewhere, and with nothing asked, it does nothing).
void AnswerAskedReads();
// Reads handed to the image and not yet taken up by it.
int AskedReadsWaiting();

} // namespace driver
