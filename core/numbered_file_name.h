#pragma once
// The file names of an image series: the number of the image goes between
// the base name and the extension, zero-padded to the width of the series
// length, so the files sort in the order they were taken.

#include <string>

namespace core {

// name image.fit, number 7, model 1000 -> image0007.fit; model 10 ->
// image07.fit. The digit count is the length of the decimal text of `model`;
// a longer number is never cut (12345 with model 100 -> image12345.fit).
// The folder is kept; a name without extension gets none.
void MakeNumberedFileName(std::string& name, int number, int model);

} // namespace core
