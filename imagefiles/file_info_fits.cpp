// The FITS side of the header object: reading and writing the FITS header
// of an image and the conversions between its cards and the SBIG lines.

#include "imagefiles/file_info.h"
#include "imagefiles/sbig_fits_conversion.h"

int TFileInfo::ReadFitsHeader(const std::string& name) {
    // A failed read leaves the lines as they were.
    if (FitsFileInfo.LoadFileInfo(name) != 0) return -1;
    return FitsToSbig();
}

int TFileInfo::WriteFitsHeader(const std::string& name) { return FitsFileInfo.SaveFileInfo(name); }

int TFileInfo::SbigToFits() { return ::SbigToFits(*this, FitsFileInfo, Cxx); }

int TFileInfo::FitsToSbig() {
    const int result = ::FitsToSbig(FitsFileInfo, Cxx, *this);
    HeaderSize = FitsFileInfo.GetHeaderSize();
    return result;
}

void TFileInfo::RemoveFitsKey(const std::string& name) { FitsFileInfo.RemoveKey(name); }
