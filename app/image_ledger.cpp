/*
 * Keeps one mutex-guarded list of the session's image files. Created appends an entry, and Ended
 * and Failed find it again by its normalised full path, so without an earlier Created they change
 * nothing. The listings and the "since" queries go through Read, which works out a stopped text
 * for an entry that has not ended. Latest and Read take no lock themselves, because their callers
 * already hold the mutex and it cannot be locked twice by one thread.
 */
#include "app/image_ledger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "imagefiles/header_rewrite.h"
#include "platform/paths.h"

namespace {

// Gives one spelling per path, so "a/../b" and "b" match the same entry. It works on the text
// only: symbolic links are not resolved.
std::string FullPath(const std::string& name)
{
    const std::string path = platform::UserPath(name);
    std::error_code ec;
    const auto full = std::filesystem::absolute(path, ec);
    return ec ? path : full.lexically_normal().string();
}

} // namespace

void TImageLedger::Created(const std::string& file, std::int64_t headerBytes, std::int64_t lineBytes)
{
    if (file.empty() || platform::IsNullDevice(file)) return;
    const std::string full = FullPath(file);
    std::lock_guard lock(mutex_);
    // An image written over another: the file holds the later one only.
    for (TLedgerImage& image : images_)
        if (image.File == full && !image.Lost) {
            // Lost hides the entry from Latest, so a later Ended or Failed reaches the new image.
            // Ended stops Read from measuring the new image's file for the old entry.
            image.Lost = true;
            image.Ended = true;
            image.Stopped = "lost: a later image of the session took its file name";
        }
    // Serial takes named_ before it is raised, so a mark read from Named() equals the serial of
    // the next image.
    images_.push_back({full, "", "", false, false, headerBytes, lineBytes, named_++});
}

void TImageLedger::Ended(const std::string& file, const std::string& stopped)
{
    if (file.empty() || platform::IsNullDevice(file)) return;
    const std::string full = FullPath(file);
    std::lock_guard lock(mutex_);
    TLedgerImage* image = Latest(full);
    if (image == nullptr) return;
    image->Ended = true;
    image->Stopped = stopped;
    if (onStdout_ && !image->Printed) {
        // Whole on stdout before the end goes on: the process may be ended
        // at once from here on.
        std::fputs((Line(*image) + "\n").c_str(), stdout);
        std::fflush(stdout);
        image->Printed = true;
    }
}

TLedgerImage* TImageLedger::Latest(const std::string& full)
{
    for (auto it = images_.rbegin(); it != images_.rend(); ++it)
        if (it->File == full && !it->Lost) return &*it;
    return nullptr;
}

void TImageLedger::Failed(const std::string& file, const std::string& why)
{
    if (file.empty() || platform::IsNullDevice(file)) return;
    const std::string full = FullPath(file);
    std::lock_guard lock(mutex_);
    // The first failure is kept; later ones do not replace it.
    if (TLedgerImage* image = Latest(full); image != nullptr && image->Failure.empty()) image->Failure = why;
}

void TImageLedger::NameOnStdout(bool on)
{
    std::lock_guard lock(mutex_);
    onStdout_ = on;
}

std::vector<TLedgerImage> TImageLedger::PrintRest()
{
    std::lock_guard lock(mutex_);
    std::vector<TLedgerImage> all;
    all.reserve(images_.size());
    for (TLedgerImage& image : images_) {
        // Read returns a copy, so the stored entry stays not ended. Once Printed is set here, an
        // end that comes later prints no second line.
        all.push_back(Read(image));
        if (image.Printed) continue;
        std::fputs((Line(all.back()) + "\n").c_str(), stdout);
        image.Printed = true;
    }
    if (images_.empty()) std::fputs("No image was taken.\n", stdout);
    std::fflush(stdout);
    return all;
}

TLedgerImage TImageLedger::Read(const TLedgerImage& image) const
{
    if (image.Ended) return image;
    TLedgerImage read = image;
    // With a header of 2880 bytes, lines of 2000 and a file of 251000, this gives 248120 / 2000 =
    // 124; a partly written line is not counted. A file shorter than its header, or a LineBytes of
    // 0, gives 0.
    std::int64_t lines = 0;
    struct stat st {};
    // An image not ended still grows under its growing name.
    if (image.LineBytes > 0 &&
        (::stat(GrowingFileName(image.File).c_str(), &st) == 0 || ::stat(image.File.c_str(), &st) == 0))
        lines = std::max<std::int64_t>(0, (static_cast<std::int64_t>(st.st_size) - image.HeaderBytes) / image.LineBytes);
    read.Stopped = "stopped at " + std::to_string(lines) +
                   " lines: the image was not ended (no header, settings or time-stamp files were written)";
    return read;
}

std::vector<TLedgerImage> TImageLedger::Images() const
{
    std::lock_guard lock(mutex_);
    std::vector<TLedgerImage> all;
    all.reserve(images_.size());
    for (const TLedgerImage& image : images_) all.push_back(Read(image));
    return all;
}

std::string TImageLedger::LastFile() const
{
    std::lock_guard lock(mutex_);
    return images_.empty() ? std::string() : images_.back().File;
}

int TImageLedger::Named() const
{
    std::lock_guard lock(mutex_);
    return named_;
}

void TImageLedger::Clear()
{
    std::lock_guard lock(mutex_);
    images_.clear();
    named_ = 0;
    onStdout_ = false;
}

std::string TImageLedger::FirstStoppedSince(int mark) const
{
    std::lock_guard lock(mutex_);
    for (const TLedgerImage& named : images_) {
        if (named.Serial < mark) continue;
        // An image still being taken counts as stopped here, since Read gives it a stopped text.
        const TLedgerImage image = Read(named);
        if (!image.Stopped.empty()) return image.Stopped;
    }
    return "";
}

std::string TImageLedger::FirstFailureSince(int mark) const
{
    std::lock_guard lock(mutex_);
    for (const TLedgerImage& named : images_) {
        if (named.Serial < mark) continue;
        const TLedgerImage image = Read(named);
        if (!image.Stopped.empty()) return "is not whole (" + image.Stopped + ")";
        if (!image.Failure.empty()) return "is kept, but " + image.Failure;
    }
    return "";
}

std::string TImageLedger::Line(const TLedgerImage& image)
{
    return (image.Stopped.empty() ? std::string("Image: ") : "Image (" + image.Stopped + "): ") + image.File;
}

TImageLedger& ImageLedger()
{
    static TImageLedger ledger;
    return ledger;
}
