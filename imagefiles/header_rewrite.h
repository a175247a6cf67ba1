#pragma once
// An image's header rewritten in place (the end of an image, a header
// edited, a recovery) is bytes at the start of a file whose pixel rows stay
// where they are. A write of several kilobytes can be cut by a kill at a
// page, leaving a header half old and half new. So the new header is
// first written whole to a side copy beside the image ("<image>" +
// kHeaderRewriteSuffix), then put in place, then the side copy goes. A
// side copy found later is a rewrite that may have been cut:
// FinishHeaderRewrite puts it in place (again); one that is not whole was
// cut before the image was touched and is removed.
//
// The side copy: a line "TarveloHeader <bytes>", a line
// "ProgramFolder=<folder>" (the folder of the program that wrote it,
// SetHeaderRewriteFolder), then the header's bytes.

#include <string>

class FileHandle;

constexpr const char* kHeaderRewriteSuffix = ".header~";

// An image's file grows under a side name beside its own, its name +
// kGrowingFileSuffix, and takes its own name only once it is whole (its
// end's header written, its rows padded to whole blocks): nothing watching
// the folder for images finds a file under an image's name that is not
// whole. Its header is written in place, never through a side copy: a kill
// during that write leaves the file to its recovery, which writes the
// header again from the image's start record.
constexpr const char* kGrowingFileSuffix = ".growing";
std::string GrowingFileName(const std::string& name);
bool IsGrowingFileName(const std::string& path);

// The program folder named in the side copies this program writes.
void SetHeaderRewriteFolder(const std::string& programFolder);

// The side copy's name for the open `file`: its name + kHeaderRewriteSuffix,
// "" when it has no name (made without one, or removed) or has not taken it
// yet (it grows under its growing name). The name it was
// opened, created or linked under (FileHandle::Path), or the system's when
// that names the same file; never the "#<inode> (deleted)" the system keeps
// for a file linked in after it was made without a name.
std::string HeaderSideCopyName(const FileHandle& file);

// Writes `bytes` at offset 0 of the open `file` so that a kill leaves the
// old header or the new one: through a side copy beside the file's name.
// A file that has no name yet, or whose folder takes no side copy (a full
// disk), is written directly. False when the header could not be written
// whole (errno tells why); the side copy then stays, as the image may hold
// a part of the new header.
bool RewriteHeader(FileHandle& file, const std::string& bytes);

// The folder and header bytes of a side copy's contents; false when they
// are not a whole side copy (cut while it was written, or not one at all).
bool ReadHeaderSideCopy(const std::string& contents, std::string& programFolder, std::string& header);

// A side copy found: put in place in its image and removed when whole and
// written by the program of `programFolder` (or by one that named no
// folder); removed when not whole; left alone when it belongs to another
// program folder. Returns the line that names what was done ("" when the
// path is no side copy).
std::string FinishHeaderRewrite(const std::string& sideCopy, const std::string& programFolder);
