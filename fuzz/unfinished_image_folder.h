#pragma once
// What the targets of the start-up's recovery share: a small ST-x image of
// two lines of two pixels, and a program folder of this process with its
// images and set folders, removed when the fuzzer ends normally.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/file_info.h"
#include "imagefiles/sbig_header.h"
#include "platform/paths.h"

namespace fuzz {

// A valid ST-x header of two lines of two pixels, and its pixels.
inline const std::string& SmallStxImageBytes()
{
    static const std::string bytes = [] {
        std::vector<std::string> lines = TFileInfo().Lines().Lines();
        for (auto& line : lines) {
            if (line.rfind("Height=", 0) == 0) line = "Height=2";
            if (line.rfind("Width=", 0) == 0) line = "Width=2";
        }
        const SbigHeaderEncoding encoded = EncodeSbigHeader(lines);
        return std::string(encoded.bytes.begin(), encoded.bytes.end()) + std::string(8, '\1');
    }();
    return bytes;
}

// The program folder of this process, made once under /tmp with a name
// beginning `prefix`; its files go after each input, the folder itself at
// a normal end (its name is never freed: the removal at exit still needs it).
inline const std::string& ScratchProgramFolder(const char* prefix)
{
    static const std::string* folder = [prefix] {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* kept = new std::string(pattern + "/");
        std::filesystem::create_directories(*kept + "images");
        std::filesystem::create_directories(*kept + "set");
        platform::SetProgramFolder(*kept);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
        });
        return kept;
    }();
    return *folder;
}

} // namespace fuzz
