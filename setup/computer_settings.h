#pragma once
// The computer settings form's rules that need no window: typed port
// addresses, the driver's interrupt level, the control image's zoom list,
// the size of the time-stamp store and numbers held in a caption.

#include <optional>
#include <string>

namespace setup {

// A typed parallel-port address: decimal, or hexadecimal after "0x", "x"
// or "$"; nothing when it is not a number.
std::optional<int> ParsePortAddress(const std::string& text);
// "0x" and at least three upper-case hexadecimal digits: 956 -> "0x3BC".
std::string PortAddressHex(int address);

// The interrupt level typed into the form: 2..31 is taken; anything else
// (not a number, out of range) gives 30 and `valid` false.
struct IrqlCheck {
    int level = 30;
    bool valid = false;
};
IrqlCheck CheckIrql(const std::string& text);

// The zoom list's item for a horizontal zoom, -1 when none matches (the
// selection then stays); the factor of an item (1.0 for "1 : 1", no
// selection or any other index).
int ZoomItemFor(double zoomH);
double ZoomForItem(int item);

// The store's size in MB for a number of time stamps (8 bytes each),
// fixed with 6 decimals: 100000 -> "0.800000".
std::string TimeStampStoreMegabytes(int count);

// A caption "prompt: number" split after the character that follows the
// first ':' ("Ethern, read extra: 4" -> "Ethern, read extra: " and "4").
struct CaptionNumber {
    std::string prompt;
    std::string value;
};
CaptionNumber SplitCaptionNumber(const std::string& caption);
// A typed whole number, nothing when the text is not one ("750x").
std::optional<int> WholeNumber(const std::string& text);

} // namespace setup
