#pragma once
// TFitsFileInfo: the FITS header of one image, and the conversion of pixel
// rows between the program's form and the FITS form.
//
// In memory the header is two name=value lists: KeyList holds one line per
// card, keyword "=" value, in card order, values without FITS quoting;
// CommentList holds keyword "=" the comment after the card's "/".
// Commentary cards get generated names so that they survive a round trip:
// "COMMENT1", "COMMENT2", ... for COMMENT cards, "COMMENTA", "COMMENTB", ...
// for COMMENT cards with "," in column 9 (the program's explanatory notes),
// "HISTORY1", ... and "BLank1", ... for cards with a blank keyword. The END
// card is the line "END=" (or "END= ").
//
// On disk the header is 80-character cards, 36 to a 2880-byte block, ended
// by END; pixel rows follow as big-endian signed 16-bit values with
// BZERO 32768. SaveFileInfo writes into an existing file (whose pixel rows
// are already there) and never past the space the file reserved for its
// header: the space of the header already in the file, else the header
// size of this object (5760 bytes, as the acquisition reserves, or the
// blocks read by LoadFileInfo).

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "core/string_list.h"

class TFitsFileInfo {
public:
    TFitsFileInfo() = default;
    // Copies are deep: both lists, scaling, flags, state and header size.

    // Reads the header cards of a FITS file into the lists. 0 done, -1
    // failed (a message unless Quiet). Sets State to 3 in any case.
    int LoadFileInfo(const std::string& fileName);
    // Writes KeyList as cards at offset 0 of an existing file and pads the
    // file to a multiple of 2880 bytes. 0 done; -1 when the file could not
    // be opened or written, or when keyword cards had to be left out
    // because the header did not fit the reserved space (the pixel rows
    // are never touched; the header written is then still valid FITS).
    int SaveFileInfo(const std::string& fileName);
    // Replaces CommentList by the program's comments for its keywords.
    void SetDefaultComments();

    // Program form (unsigned 16-bit, host order) to FITS form (value minus
    // trunc(BZERO), big-endian), in place; an odd last byte is left alone.
    void DataToFits(void* pixels, std::size_t byteCount) const;
    // The same from one buffer into another (a line gathered for the file:
    // converted on the way, with no second pass over it).
    void DataToFits(const void* from, void* to, std::size_t byteCount) const;
    // The inverse of DataToFits.
    void DataFromFits(void* pixels, std::size_t byteCount) const;

    // Bytes of header: after a read, of all blocks read; after a save, the
    // bytes written; 5760 before either. A new file's pixel rows begin here.
    int GetHeaderSize() const { return HeaderSize; }

    // Deletes every KeyList line whose name equals `name` exactly (with case).
    void RemoveKey(const std::string& name);

    // The number of keyword cards the header would need: every KeyList line
    // but END, plus END itself.
    int CardCount() const;

    // Bytes of a header block and of a card.
    static constexpr int BlockBytes = 2880;
    static constexpr int CardBytes = 80;
    static constexpr int CardsPerBlock = 36;
    // The most header blocks a read looks at (3,600 cards) before it gives up.
    static constexpr std::int64_t MaxHeaderBlocks = 100;
    // What the acquisition reserves in front of the pixel rows.
    static constexpr int ReservedHeaderBytes = 2 * BlockBytes;

    double BZERO = 32768.0;  // program value = stored value + BZERO
    double BSCALE = 1.0;     // kept and written; no conversion uses it
    std::uint8_t Simple = 1; // 1 when SIMPLE is "T"
    // 3 after a header was read from a file: such a header keeps its own
    // comments and lines on later writes. The main window sets 1 at start.
    std::uint8_t State = 0;
    int IsFitsFlag = 0;
    core::StringList KeyList;
    core::StringList CommentList;
    // Not 0: the open, read and write failures are not shown.
    int Quiet = 0;
    // 1 after an allocation failure while saving.
    int AllocationError = 0;

private:
    void Report(const std::string& text) const;

    int HeaderSize = ReservedHeaderBytes;
    // Keywords outside the program's own lists whose value was a quoted
    // string when read; they are written back as strings.
    std::set<std::string> StringKeys;
};
