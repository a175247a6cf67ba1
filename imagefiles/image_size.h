#pragma once
// The image size a header states, checked against the file that holds it:
// both axes at least 1 pixel (the axis of lines may hold 0: a scan that
// ended before its first line is an image of 0 lines), and the pixel rows (2 bytes a pixel) within
// the bytes behind the header. Readers refuse a file that fails, so nothing
// is ever read past its data.

#include <cstdint>
#include <string>

// The message that names the file and the bad size, or "" when the size is
// sound. The axis texts are the header's values as read (blanks around
// them ignored); `dataBytes` is the file's length behind its header;
// `linesAxis` (1 or 2) names the axis that counts lines, 0 none.
std::string ImageSizeProblem(const std::string& fileName, const std::string& firstKey,
                             const std::string& firstText, const std::string& secondKey,
                             const std::string& secondText, std::int64_t dataBytes, int linesAxis = 0);
