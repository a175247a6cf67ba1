#pragma once
// Every image file of the session and how it ended, in the order the files
// took their names. An observer reads a night by its image lines, one per
// file, so the ledger is told where every file is named (the one creation
// of image files every kind shares, CreateJournaledImageFile, also for each
// camera of a set) and where every image ends (EndOfImage): whatever the
// kind, a series or a set of cameras, no file is missed and none is named
// twice.
//
// Model code: no Qt.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TLedgerImage {
    // The file's full path.
    std::string File;
    // "" for a whole image; otherwise how far it got ("stopped at 124 of
    // 400 lines: why").
    std::string Stopped;
    // "" unless the line that took the image fails all the same though its
    // file is whole and named: what its end could not make ("its copy to
    // the second folder /x was not made").
    std::string Failure;
    bool Ended = false;
    // A later image took its file name.
    bool Lost = false;
    // Where the pixel rows start and how long a line is, to count the lines
    // of an image whose end never came.
    std::int64_t HeaderBytes = 0;
    std::int64_t LineBytes = 0;
    // Its place among the names taken this session (see Named).
    int Serial = 0;
    // Its line is on stdout already (see NameOnStdout).
    bool Printed = false;
};

class TImageLedger {
public:
    // The image `file` began (its file grows beside the name until its end
    // names it): a new image. The null device is none.
    // An image whose name a later one takes is lost: it stays in the list,
    // stopped, and says so.
    void Created(const std::string& file, std::int64_t headerBytes, std::int64_t lineBytes);
    // The image in `file` ended: "" whole, else its stopped text. While
    // images are named on stdout, its line goes there now.
    void Ended(const std::string& file, const std::string& stopped);
    // The end of the image in `file` could not make what the settings ask
    // for beside it (`why`): the image stays as it is and keeps its line,
    // the line that took it fails.
    void Failed(const std::string& file, const std::string& why);
    // From now on (`on`) each image's line goes to stdout as the image ends
    // (an unattended night): an observer sees each image as it comes, and
    // an end at once that follows an image's end (a second signal) cannot
    // leave it unnamed. The end of the end of the image calls Ended before
    // it lets the image's journals go, so the image is named on stdout or
    // recovered by the next start whatever moment the end at once falls on.
    void NameOnStdout(bool on);
    // The lines of the images not yet on stdout (those whose end never
    // came, say) go there, and "No image was taken." when there is none at
    // all. Returns every image, as Images() does.
    std::vector<TLedgerImage> PrintRest();

    // Every image so far. One whose end never came (an error path that left
    // before it) is stopped at the whole lines its file holds.
    std::vector<TLedgerImage> Images() const;
    // Names taken so far, also those taken again: a mark for "since".
    int Named() const;
    // The file named last ("" none).
    std::string LastFile() const;
    // The first stopped text of the images named since Named() gave `mark`
    // ("" when all of them are whole so far).
    std::string FirstStoppedSince(int mark) const;
    // Why the line that took the images named since `mark` fails, said of
    // the first image that fails it, after its name: "is not whole
    // (<stopped>)" or "is kept, but <failure>"; "" when every one is whole
    // and its end made all it was to make.
    std::string FirstFailureSince(int mark) const;
    // The line that names the image on stdout: "Image: <file>" or
    // "Image (<stopped>): <file>".
    static std::string Line(const TLedgerImage& image);

    void Clear();

private:
    // Images are named and ended on an image's read-out thread, listed on
    // the main thread.
    mutable std::mutex mutex_;
    TLedgerImage Read(const TLedgerImage& image) const;
    // The latest entry of the file `full` that no later image took over
    // (nullptr when none); the caller holds the lock.
    TLedgerImage* Latest(const std::string& full);
    std::vector<TLedgerImage> images_;
    int named_ = 0;
    bool onStdout_ = false;
};

// The program's one ledger.
TImageLedger& ImageLedger();
