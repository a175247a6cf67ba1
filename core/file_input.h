#pragma once
// A file read through the one door (platform/file_door.h) and then read as
// a stream: for the readers that parse line by line. The whole file is read
// at once, at most `limit` bytes; what is no regular file, is missing or is
// larger leaves the stream failed, with the door's reason.

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>

#include "platform/file_door.h"

namespace core {

class FileInput : public std::istream {
public:
    explicit FileInput(const std::string& path, std::size_t limit = platform::kMaxWholeFileBytes);
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    platform::FileRead Result() const { return result_; }
    // Why the file was not read ("is a FIFO, not a file", ...); "" when read.
    const std::string& Reason() const { return reason_; }

private:
    // A view of the bytes read, with seeking (the readers measure what is
    // left by seeking to the end).
    class Bytes : public std::streambuf {
    public:
        void Show(std::string& bytes);

    protected:
        pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
        pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
    };

    std::string bytes_;
    std::string reason_;
    platform::FileRead result_ = platform::FileRead::Missing;
    Bytes buffer_;
};

} // namespace core
