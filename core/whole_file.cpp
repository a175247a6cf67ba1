#include "core/whole_file.h"

#include <cstdio>
#include <fstream>

namespace core {

bool WriteFileWhole(const std::string& path, const std::string& bytes, const std::string& tempSuffix)
{
    const std::string temp = path + tempSuffix;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace core
