#pragma once
// The control image at the start of an image: the window prepared (for
// the first image of a run) and the line display started on the line
// buffer and the running line count.

#include <atomic>
#include <cstdint>

class TSetting;
class TForm_Image;
class TViewLine;

void StartControlImage(const TSetting& settings, TForm_Image& form, TViewLine& viewLine,
                       const std::uint16_t* lineBuffer, const std::atomic<std::int32_t>* runningLineCount);
