#include "app/start_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "app/growing_image.h"
#include "app/silent_boxes.h"
#include "core/file_input.h"
#include "core/number_format.h"
#include "core/whole_file.h"
#include "platform/paths.h"

namespace recovery {

namespace {


// The chip's values the settings file does not keep (the camera gives them
// at each start) that the header and the checks of a recovery need: the
// start record keeps them beside the settings.
struct RecordedChipValue {
    const char* key;
    std::int32_t TSettingWorkingValues::*member;
};
constexpr RecordedChipValue kRecordedChipValues[] = {
    {"BinnedCCDRows", &TSettingWorkingValues::BinnedCCDRows},
    {"BinnedDumpExtra", &TSettingWorkingValues::BinnedDumpExtra},
    {"SelectedCCDRows", &TSettingWorkingValues::SelectedCCDRows},
    {"SelectedCCDDumpExtra", &TSettingWorkingValues::SelectedCCDDumpExtra},
    {"PartialTDI", &TSettingWorkingValues::PartialTDI},
};
constexpr const char* kReadoutRowsKey = "ReadoutRows";

std::vector<std::string> StartRecordOwnKeys()
{
    std::vector<std::string> keys = {kProgramFolderKey, kReadOutRecordKey, kEndHeaderKey, kEndStampsKey,
                                     kSecondCopyKey, kReadoutRowsKey, kStartTimeSourceKey};
    for (const RecordedChipValue& value : kRecordedChipValues) keys.push_back(value.key);
    return keys;
}

} // namespace

std::string StartRecordOwnLines(const TSetting& settings, bool readOut)
{
    std::string own = std::string(kProgramFolderKey) + "=" + platform::ProgramFolder() + "\r\n";
    for (const RecordedChipValue& value : kRecordedChipValues)
        own += std::string(value.key) + "=" + core::FormatInt(settings.*value.member) + "\r\n";
    own += std::string(kReadoutRowsKey) + "=" + core::FormatInt(settings.ReadoutRows) + "\r\n";
    if (!settings.TimeSource.empty()) own += std::string(kStartTimeSourceKey) + "=" + settings.TimeSource + "\r\n";
    if (readOut) own += std::string(kReadOutRecordKey) + "=1\r\n";
    return own;
}

bool AppendText(const std::string& path, const std::string& text)
{
    // Only a regular file, without waiting for anything else put there.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    const int fd = core::OpenOwnFileToAppend(path);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

std::unique_ptr<TSetting> ReadStartRecord(const std::string& journal)
{
    const std::string path = StartRecordOfJournal(journal);
    if (!Sett1 || !RegularFile(path)) return nullptr;
    auto record = std::make_unique<TSetting>(*Sett1);
    TSilentBoxes silent;
    if (record->LoadFromFile(path) == 0) return nullptr;
    // The record's own keys stay out of the settings a recovery writes.
    for (const std::string& key : StartRecordOwnKeys()) record->SetKeyText(key, "");
    // The chip the image was taken with, not the one linked now (a record
    // of an older program keeps the values in use).
    for (const RecordedChipValue& value : kRecordedChipValues) {
        const std::string text = RecordValue(journal, value.key);
        if (!text.empty()) (*record).*value.member = core::TextToIntDef(text, (*record).*value.member);
    }
    const std::string rows = RecordValue(journal, kReadoutRowsKey);
    if (!rows.empty())
        record->ReadoutRows = static_cast<std::uint16_t>(std::clamp(core::TextToIntDef(rows, 0), 0, 65535));
    return record;
}

// The value the start record beside `journal` holds for one of its own
// keys ("" when it holds none, or there is no record).
std::string RecordValue(const std::string& journal, const char* key)
{
    const std::string path = StartRecordOfJournal(journal);
    if (!RegularFile(path)) return "";
    core::FileInput in(path);
    std::string line;
    const std::string wanted = std::string(key) + "=";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, wanted.size(), wanted) == 0) return line.substr(wanted.size());
    }
    return "";
}

// The program folder the start record names ("" for a record of an older
// program that did not name it).
std::string RecordedProgramFolder(const std::string& journal) { return RecordValue(journal, kProgramFolderKey); }

// True when the start record beside `journal` holds `key`=1.
bool RecordSays(const std::string& journal, const char* key) { return RecordValue(journal, key) == "1"; }

bool EndHeaderWritten(const std::string& journal) { return RecordSays(journal, kEndHeaderKey); }
bool EndStampsWritten(const std::string& journal) { return RecordSays(journal, kEndStampsKey); }

} // namespace recovery

void MarkEndHeaderWritten(const std::string& journal)
{
    recovery::AppendText(StartRecordOfJournal(journal), std::string(recovery::kEndHeaderKey) + "=1\r\n");
}

void MarkEndStampFilesWritten(const std::string& journal)
{
    recovery::AppendText(StartRecordOfJournal(journal), std::string(recovery::kEndStampsKey) + "=1\r\n");
}

void MarkSecondFolderCopyMade(const std::string& journal)
{
    recovery::AppendText(StartRecordOfJournal(journal), std::string(recovery::kSecondCopyKey) + "=1\r\n");
}
