/*
 * Copies one file into a folder under its own name, moving a file already there to a numbered
 * backup, and returns 1 on success or 0 on failure.
 */
#include "app/copy_to_folder.h"

#include <cstdio>
#include <filesystem>

#include "platform/paths.h"

namespace fs = std::filesystem;

int CopyFileToFolder(const std::string& folder, const std::string& filePath)
{
    const std::string source = platform::UserPath(filePath);
    const std::string target =
        platform::IncludeTrailingSeparator(platform::UserPath(folder)) + platform::ExtractFileName(source);
    std::error_code ec;
    if (fs::exists(target, ec)) {
        bool moved = false;
        for (int i = 0; i < kCopyBackupNames && !moved; ++i) {
            const std::string backup = target + ".b" + std::to_string(i);
            // A rename on Linux replaces its target: only free names are used.
            if (!fs::exists(backup, ec) && std::rename(target.c_str(), backup.c_str()) == 0) moved = true;
        }
        // With .b0 taken the old file becomes .b1; when no name can be had, it stays in place and
        // nothing is copied.
        if (!moved) return 0;
    }
    // Copying beside the target and renaming last keeps a half-written file from appearing under
    // the final name.
    const std::string temp = target + ".copy~";
    if (!fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(temp, ec);
        return 0;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        fs::remove(temp, ec);
        return 0;
    }
    return 1;
}
