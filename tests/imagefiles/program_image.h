#pragma once
// A FITS image as the acquisition writes it, for the header windows' tests:
// header blocks, pixel rows, then the header built from the image header.

#include <cstddef>
#include <string>

#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/sbig_fits_conversion.h"
#include "imagefiles/world_coordinates.h"
#include "tests/test_support.h"

namespace test_support {

// A 40 x 30 standard image of M 42 with a fixed pixel pattern at `path`;
// false when it could not be written.
inline bool WriteProgramImage(const std::string& path)
{
    TFileInfo info;
    TFitsFileInfo fits;
    TCxx cxx;
    info.SetKindImg("Standard");
    info.SetWidth(40);
    info.SetHeight(30);
    info.SetDate("04/26/09");
    info.SetTimeObs("00:40:01.15");
    info.SetCameraModel("ST-8");
    info.SetExposure(12000);
    info.SetObserver("Night observer");
    info.SetDeclination(-5.25);
    info.SetRightAscension(83.8);
    info.SetObject("M 42");
    std::string pixels;
    for (int i = 0; i < 40 * 30; ++i) {
        const int v = (i * 977) % 65536;
        pixels += static_cast<char>(v >> 8);
        pixels += static_cast<char>(v & 0xFF);
    }
    WriteBytes(path, std::string(std::size_t(fits.GetHeaderSize()), '\0') + pixels);
    return SbigToFits(info, fits, cxx) == 0 && fits.SaveFileInfo(path) == 0;
}

} // namespace test_support
