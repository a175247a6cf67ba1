/*
 * These are pure conversions between what the form's fields hold and the numbers behind them, with
 * no state kept between calls. The typed-number functions share WholeNumber as their decimal
 * parser, and text that fails to parse comes back as an empty optional or as a marked fallback.
 */
#include "setup/computer_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/number_format.h"

namespace setup {

std::optional<int> WholeNumber(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    std::size_t end = text.size();
    while (end > start && text[end - 1] == ' ')
        --end;
    if (start == end)
        return std::nullopt;
    // from_chars takes no leading '+', so one is stepped over first; the end check then refuses
    // leftovers such as the "x" in "750x", and an overflow comes back as an error code.
    int value = 0;
    const char* first = text.data() + start;
    if (*first == '+')
        ++first;
    const auto [ptr, ec] = std::from_chars(first, text.data() + end, value);
    if (ec != std::errc() || ptr != text.data() + end)
        return std::nullopt;
    return value;
}

std::optional<int> ParsePortAddress(const std::string& text)
{
    std::string hex;
    // The length tests demand a character after the prefix, so a bare "0x" or "$" falls through to
    // WholeNumber and is refused there. "$378" gives 888.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        hex = text.substr(2);
    else if (text.size() > 1 && (text[0] == 'x' || text[0] == 'X' || text[0] == '$'))
        hex = text.substr(1);
    else
        return WholeNumber(text);
    int value = 0;
    const auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (ec != std::errc() || ptr != hex.data() + hex.size())
        return std::nullopt;
    return value;
}

std::string PortAddressHex(int address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(address));
    return text;
}

IrqlCheck CheckIrql(const std::string& text)
{
    // 39 lies outside 2..31, so text that is no number takes the same path as a level out of
    // range.
    const int n = WholeNumber(text).value_or(39);
    if (n >= 2 && n <= 31)
        return {n, true};
    return {30, false};
}

int ZoomItemFor(double zoomH)
{
    int item = -1;
    if (zoomH == 4) item = 0;
    if (zoomH == 3) item = 1;
    if (zoomH == 2) item = 2;
    if (zoomH == 1) item = 3;
    if (zoomH == 0.5) item = 4;
    // One third has no exact double, so it is matched within a narrow window that also holds the
    // 0.333333333 of ZoomForItem; the other factors are exact in binary and compare directly.
    if (zoomH >= 0.33332333 && zoomH <= 0.33334333) item = 5;
    if (zoomH == 0.25) item = 6;
    return item;
}

double ZoomForItem(int item)
{
    switch (item) {
    case 0: return 4.0;
    case 1: return 3.0;
    case 2: return 2.0;
    case 4: return 0.5;
    case 5: return 0.333333333;
    case 6: return 0.25;
    default: return 1.0;
    }
}

std::string TimeStampStoreMegabytes(int count)
{
    // The cast comes before the multiplication, so a large count cannot overflow int.
    return core::FormatFixed(static_cast<long double>(count) * 8 * 1e-6L, 18, 6);
}

CaptionNumber SplitCaptionNumber(const std::string& caption)
{
    const std::size_t colon = caption.find(':');
    if (colon == std::string::npos)
        return {caption, ""};
    // The limit matters when the caption ends in ':': for "Rate:" colon + 2 is 6 but the size is
    // 5, and substr(6) would throw.
    const std::size_t cut = std::min(caption.size(), colon + 2);
    return {caption.substr(0, cut), caption.substr(cut)};
}

} // namespace setup
