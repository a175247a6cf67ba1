/*
 * Puts a file into a folder in a fixed order: check the source, move an existing target to a free
 * backup name, copy under a temporary name, rename that into place. Each step that fails ends the
 * call through one lambda, which fills the caller's text if there is one and yields 0.
 */
#include "core/copy_to_folder.h"
#include "platform/file_door.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/paths.h"

namespace fs = std::filesystem;

int CopyFileToFolder(const std::string& folder, const std::string& filePath, std::string* failure)
{
    const auto failed = [&](const std::string& text) {
        if (failure) *failure = text;
        return 0;
    };
    const std::string source = platform::UserPath(filePath);
    const std::string target =
        platform::IncludeTrailingSeparator(platform::UserPath(folder)) + platform::ExtractFileName(source);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return failed(source + ": " + std::strerror(ENOENT));
    if (fs::exists(target, ec)) {
        bool moved = false;
        // Stays 0 when every backup name exists and no rename was tried; that selects the text
        // below.
        int error = 0;
        for (int i = 0; i < kCopyBackupNames && !moved; ++i) {
            const std::string backup = target + ".b" + std::to_string(i);
            // A rename on Linux replaces its target: only free names are used.
            if (fs::exists(backup, ec)) continue;
            if (std::rename(target.c_str(), backup.c_str()) == 0)
                moved = true;
            else
                error = errno;
        }
        if (!moved)
            return failed(target + ": " +
                          (error != 0 ? std::string(std::strerror(error)) : std::string("every backup name is taken")));
    }
    // In the target's own folder, so the final rename stays within one file system.
    const std::string temp = target + ".copy~";
    std::string reason;
    fs::remove(temp, ec);
    if (!platform::CopyRegularFile(source, temp, false, &reason))
        return failed(temp + ": " + reason);
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved first, since the removal may change errno.
        const int error = errno;
        fs::remove(temp, ec);
        return failed(target + ": " + std::strerror(error));
    }
    return 1;
}
