#pragma once
// The start record beside an image's stamp journal ("<image>.ini.journal"):
// the image's settings at its start, then the record's own keys (the
// program folder it belongs to, the chip's values the settings file does
// not keep, and the marks the end of the image leaves as it writes its
// files). The live writer writes it; the recovery reads it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/file_door.h"

namespace recovery {

constexpr const char* kProgramFolderKey = "ProgramFolder";
constexpr const char* kReadOutRecordKey = "ReadOutRecord";
constexpr const char* kEndHeaderKey = "EndHeaderWritten";
constexpr const char* kEndStampsKey = "EndStampFilesWritten";
constexpr const char* kSecondCopyKey = "SecondFolderCopyMade";
// The user agreed to replace the file of the image's name: its end (or its
// recovery) names the image over it.
constexpr const char* kReplacesFileKey = "ReplacesFile";
// What the program clock was set from at the image's start (its record as
// the settings' TimeSource holds it then): the recovery writes it.
constexpr const char* kStartTimeSourceKey = "StartTimeSource";
// A recovery found the image holding no line and removes its files: the
// image's name and start, kept here until the record itself goes (the
// image file and the journal go before it), so a start ended within those
// removals leaves the next one to name the same image and finish.
constexpr const char* kNoLineImageKey = "NoLineStoredImage";
constexpr const char* kNoLineStartKey = "NoLineStoredStart";

// The record's own lines after the settings: the program folder, the
// chip's values of `settings`, and with `readOut` the mark that the
// settings are the read-out's.
std::string StartRecordOwnLines(const TSetting& settings, bool readOut);

// True for a regular file (symbolic links followed): a FIFO, device or
// folder under a journal's or image's name is never opened.
inline bool RegularFile(const std::string& path) { return platform::RegularFileSize(path) >= 0; }

// Appends `text` to the existing regular file `path`.
bool AppendText(const std::string& path, const std::string& text);

// The value the start record beside `journal` holds for one of its own
// keys ("" when it holds none, or there is no record).
std::string RecordValue(const std::string& journal, const char* key);
// True when the start record beside `journal` holds `key`=1.
bool RecordSays(const std::string& journal, const char* key);
// The program folder the start record names ("" for a record of an older
// program that did not name it).
std::string RecordedProgramFolder(const std::string& journal);
bool EndHeaderWritten(const std::string& journal);
bool EndStampsWritten(const std::string& journal);

// The settings of the image at its start, from the record beside its
// journal; null when there is none to read.
std::unique_ptr<TSetting> ReadStartRecord(const std::string& journal);

} // namespace recovery
