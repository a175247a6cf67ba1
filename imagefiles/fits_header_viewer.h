#pragma once
// The file work of the FITS header viewer: reading a file's cards, checking
// them against the reference keyword lists and the file against the block
// rules, and writing edited cards back into a FITS file or a text file.
//
// It reads the file itself, card by card, without the header model, so it
// shows whatever a file holds, broken headers included. The values of the
// last open (name, header size, NAXIS1, NAXIS2, BITPIX, line count) describe
// the file as opened; editing and saving do not change them.
//
// Every save goes through a temporary file beside the target that is
// flushed and renamed over it, so a failure leaves every file as it was.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace imagefiles {

constexpr int FitsBlockSize = 2880;
constexpr int FitsCardSize = 80;
constexpr int FitsCardsPerBlock = 36;
// The most cards the viewer holds: 1000 blocks of header, far beyond any
// real one. A header is read whole up to its END card, however many blocks
// it takes; one without END within this many cards (or before the file
// ends) is not whole.
constexpr int FitsViewerMaxCards = 36 * 1000;

// The reference lists, in the program's set/ folder.
inline constexpr const char* FitsMinimumList = "set\\min.fit";
inline constexpr const char* FitsStringList = "set\\strings1.fit";
inline constexpr const char* FitsIntegerList = "set\\int1.fit";
inline constexpr const char* FitsFloatList = "set\\float1.fit";

// Columns from..to (counted from 1, inclusive) of a line, as far as it
// reaches.
std::string CardColumns(const std::string& line, int from, int to);
// True when the line is the END card: its keyword (columns 1-8, blanks at
// the end ignored) is "END".
bool IsEndCard(const std::string& line);

class FitsHeaderViewer {
public:
    // Called while a save copies data blocks: bytes done, bytes in all.
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

    // Reads the cards of `name`. On success the last-open values are
    // replaced, Lines() holds the cards as text and the result is "". When
    // the file cannot be read: "Can not read file " and the name, and
    // nothing changes.
    std::string Open(const std::string& name);

    // The cards of the last open, one text per card.
    const std::vector<std::string>& Lines() const { return lines_; }

    // Checks the lines as they stand in the view against the reference
    // lists of `listFile` (given the relative names above, returns the
    // full path). Returns the report; " Header ok " when it is empty.
    static std::string CheckHeader(const std::vector<std::string>& view,
                                   const std::function<std::string(const std::string&)>& listFile);

    // Checks the file of the last open on disk against the block rules
    // with the values of the last open. " Fits file ok " when all hold.
    std::string CheckFitsFile() const;

    // Whether the last open read the header whole, up to its END card; the
    // data then start where the END card's block ends. A header not read
    // whole is shown read-only and never saved.
    bool Whole() const { return whole_; }
    // The message for a header not read whole.
    std::string NotWholeText() const;

    // Writes the view's cards up to END as the header of `target`, followed
    // by the data blocks of the opened file as it now is on disk. Returns
    // the message to show ("Lines Stored " and the number of cards); an
    // empty text when nothing was opened. Nothing is saved when the header
    // of the file on disk is not whole (the data's start is unknown).
    std::string Save(const std::vector<std::string>& view, const std::string& target,
                     const Progress& progress = {}) const;

    // Writes the view's lines up to END into a text file; a name ending in
    // ".t8t" gets only the keywords. Returns the message to show.
    std::string SaveAsText(const std::vector<std::string>& view, const std::string& target) const;

    const std::string& FileName() const { return fileName_; }
    int HeaderSize() const { return headerSize_; }
    int Naxis1() const { return naxis1_; }
    int Naxis2() const { return naxis2_; }
    int Bitpix() const { return bitpix_; }
    int LineCount() const { return lineCount_; }
    int Opened() const { return opened_; }

private:
    std::string fileName_;
    std::vector<std::string> lines_;
    int headerSize_ = 0;
    int naxis1_ = 0;
    int naxis2_ = 0;
    int bitpix_ = 0;
    int lineCount_ = 0;
    int opened_ = 0;
    bool whole_ = false;
};

// The texts of the viewer.
inline constexpr const char* FitsHeaderOk = " Header ok ";
inline constexpr const char* FitsFileOk = " Fits file ok ";
inline constexpr const char* FitsViewerHelp =
    " Use this form to edit the FITS file header or to check a fits file \n To check the file "
    "header press: \"Check Header\" \n To check the FITS file press: \"Check Fits File\" \n You "
    "may edit the header (carfully) \n  Then press \"Check Header\" \n To save the edited FITS "
    "file at the same file name press the save button \n To save it at an other file name press "
    "save as \n If there is an error in the FITS file format, a message will be shown \n To save "
    "the header as txt file press \"Save header as text file\" \n if the extensin is \".t8t\" "
    "only the first 8 chars are saved ) \n";

} // namespace imagefiles
