/*
 * Saves an edited header into an image that already exists, either in place or through a rebuilt
 * copy. The new header is first written alone to a scratch file, because only its written size
 * tells whether it still fits the old header space. If it does, WriteFileInfo overwrites it there;
 * otherwise header and data are assembled in a second scratch file, which replaces the image by
 * rename. Both scratch files remove themselves on every early return.
 */
#include "imagefiles/editor_header_save.h"
#include "platform/file_door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "imagefiles/file_handle.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_header_viewer.h"

namespace imagefiles {

namespace {

// A file made beside `path`, removed again unless kept.
struct TempFile {
    explicit TempFile(const std::string& path) : name(path + ".temXXXXXX")
    {
        file = FileHandle(platform::CreateUniqueFile(name));
        if (!file.IsOpen())
            name.clear();
    }
    ~TempFile()
    {
        // An empty name means there is nothing to remove: creation failed, or the file was renamed
        // into place.
        if (!name.empty()) {
            file.Close();
            ::unlink(name.c_str());
        }
    }
    std::string name;
    FileHandle file;
};

std::int64_t SizeOf(FileHandle& file)
{
    struct stat st {};
    return ::fstat(file.Fd(), &st) == 0 ? st.st_size : -1;
}

int Fail(const std::string& name)
{
    core::ShowMessage("Can not write file " + name + " , nothing saved");
    return -1;
}

} // namespace

int WriteHeaderKeepingData(TFileInfo& header, const std::string& name)
{
    FitsHeaderViewer old;
    if (!TFileInfo::IsFitsFileName(name) || !FileExists(name) || !old.Open(name).empty())
        return header.WriteFileInfo(name, 1);
    // Without its END card the old header's end, and so the data's start,
    // is unknown: writing would cut cards or shift the pixels.
    if (!old.Whole()) {
        core::ShowMessage(" The header of " + name + " has no END card: where its data start is unknown, "
                          "nothing saved ");
        return -1;
    }

    // The header with every card, written alone to learn its size.
    TempFile alone(name);
    if (!alone.file.IsOpen())
        return Fail(name);
    // SaveFileInfo writes by name, so only the reserved name is needed from here on.
    alone.file.Close();
    header.SbigToFits();
    if (header.FitsFileInfo.SaveFileInfo(alone.name) != 0)
        return -1;
    FileHandle cards = FileHandle::OpenRead(alone.name);
    const std::int64_t needed = cards.IsOpen() ? SizeOf(cards) : -1;
    if (needed < 0)
        return Fail(name);
    if (needed <= old.HeaderSize())
        return header.WriteFileInfo(name, 1);

    FileHandle source = FileHandle::OpenRead(name);
    TempFile grown(name);
    if (!source.IsOpen() || !grown.file.IsOpen())
        return Fail(name);
    std::string bytes(static_cast<std::size_t>(needed), ' ');
    if (cards.ReadAt(0, bytes.data(), bytes.size()) != bytes.size() ||
        grown.file.WriteAt(0, bytes.data(), bytes.size()) != bytes.size())
        return Fail(name);
    const std::int64_t length = SizeOf(source);
    // Data moves by needed minus the old header size: with 2880-byte blocks, a header growing from
    // 2880 to 5760 bytes sends the block at 2880 to 5760.
    char block[FitsBlockSize];
    for (std::int64_t at = old.HeaderSize(), to = needed; at < length;
         at += FitsBlockSize, to += FitsBlockSize) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(FitsBlockSize, length - at));
        if (source.ReadAt(at, block, want) != want)
            return Fail(name);
        // Only a short last block has a tail to clear: 1000 bytes read are followed by 1880 zeros,
        // so the file ends on a whole block.
        std::memset(block + want, 0, sizeof block - want);
        if (grown.file.WriteAt(to, block, sizeof block) != sizeof block)
            return Fail(name);
    }
    struct stat st {};
    const mode_t mode = ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = ::fchmod(grown.file.Fd(), mode) == 0;
    // Sync and Close stand before "&& ok" so that both run even after an earlier failure; the
    // rename needs all of them to have succeeded.
    ok = grown.file.Sync() && ok;
    ok = grown.file.Close() && ok;
    ok = ok && std::rename(grown.name.c_str(), name.c_str()) == 0;
    if (!ok)
        return Fail(name);
    grown.name.clear();
    header.SetFileName(name);
    return 0;
}

} // namespace imagefiles
