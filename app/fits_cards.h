#pragma once
// The cards of a FITS header as the growing image and its mends read and
// write them: 80 bytes each, integers right-aligned in columns 11 to 30.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "imagefiles/fits_file_info.h"

constexpr int kCard = TFitsFileInfo::CardBytes;

// The card with `value` right-aligned in columns 11 to 30, its keyword and
// comment kept.
inline std::string CardWithInteger(std::string card, long long value)
{
    std::string number = std::to_string(value);
    if (number.size() < 20) number.insert(0, 20 - number.size(), ' ');
    card.replace(10, 20, number);
    return card;
}

// The header at the start of a FITS file's bytes: `visit` sees each card
// (with its offset) up to and with the END card; the header ends where the
// END card's block ends (-1 without an END card among the bytes).
inline std::int64_t VisitHeaderCards(const std::string& bytes,
                                     const std::function<void(std::size_t, const std::string&)>& visit)
{
    for (std::size_t at = 0; at + kCard <= bytes.size(); at += kCard) {
        const std::string card = bytes.substr(at, kCard);
        visit(at, card);
        if (card.compare(0, 3, "END") == 0 && card.find_first_not_of(' ', 3) == std::string::npos)
            return static_cast<std::int64_t>((at / 2880 + 1) * 2880);
    }
    return -1;
}
