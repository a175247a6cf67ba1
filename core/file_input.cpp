/*
 * The whole file is read into a string once, and the stream then reads from that string through a
 * buffer that never refills: where the string ends, the file ends.
 */
#include "core/file_input.h"

namespace core {

void FileInput::Bytes::Show(std::string& bytes)
{
    setg(bytes.data(), bytes.data(), bytes.data() + bytes.size());
}

FileInput::Bytes::pos_type FileInput::Bytes::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = 0;
    if (dir == std::ios_base::cur) base = gptr() - eback();
    else if (dir == std::ios_base::end) base = egptr() - eback();
    const off_type target = base + off;
    if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

FileInput::Bytes::pos_type FileInput::Bytes::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

FileInput::FileInput(const std::string& path, std::size_t limit) : std::istream(nullptr)
{
    result_ = platform::ReadWholeFile(path, bytes_, &reason_, limit);
    buffer_.Show(bytes_);
    // The base was built on a null buffer, which sets badbit; rdbuf clears the state, so failbit
    // has to be set after it.
    rdbuf(&buffer_);
    if (result_ != platform::FileRead::Read) setstate(std::ios_base::failbit);
}

} // namespace core
