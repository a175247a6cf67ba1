/*
 * Converts the two axis texts to numbers, tests them against their minimums and then against the
 * bytes available, and returns the message of the first test that fails.
 */
#include "imagefiles/image_size.h"

#include <string_view>

#include "core/number_format.h"

namespace {

// Cuts only the space character, so a tab stays; blanks alone give an empty string, which Shown
// prints as "(missing)".
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string Shown(const std::string& key, const std::string& text) {
    return key + "=" + (text.empty() ? std::string("(missing)") : text);
}

} // namespace

std::string ImageSizeProblem(const std::string& fileName, const std::string& firstKey,
                             const std::string& firstText, const std::string& secondKey,
                             const std::string& secondText, std::int64_t dataBytes, int linesAxis) {
    const std::string first = Trim(firstText);
    const std::string second = Trim(secondText);
    // Not a number, or beyond 32 bits, counts as 0.
    const std::int64_t a = core::TextToIntDef(first, 0);
    const std::int64_t b = core::TextToIntDef(second, 0);
    const std::int64_t aLeast = linesAxis == 1 ? 0 : 1;
    const std::int64_t bLeast = linesAxis == 2 ? 0 : 1;
    // Must come before the product: -5 x 10 would need -100 bytes and pass the size test below.
    if (a < aLeast || b < bLeast)
        return " Image size out of range in " + fileName + ": " + Shown(firstKey, first) + ", " +
               Shown(secondKey, second) + ", an image needs at least 1 pixel on each axis ";
    // Below 2^31 each, so the product of both and 2 stays inside 63 bits.
    const std::int64_t needed = a * b * 2;
    // A negative length counts as no data, so an image of 0 lines still passes.
    const std::int64_t held = dataBytes < 0 ? 0 : dataBytes;
    // Extra bytes are accepted: 765 x 510 needs 780300, so 780299 fails and 780300 or more passes.
    if (needed > held)
        return " Image larger than its file " + fileName + ": " + Shown(firstKey, first) + " x " +
               Shown(secondKey, second) + " need " + std::to_string(needed) +
               " bytes of pixel rows, the file holds " + std::to_string(held) +
               " behind its header ";
    return std::string();
}
