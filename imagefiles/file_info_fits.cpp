// The FITS side of the header object: reading and writing the FITS header
// of an image and building it from the SBIG lines. These are the entry
// points the FITS header part fills; until then a FITS file is reported as
// not readable or writable and the caller gets -1, never a false success.

#include "core/messages.h"
#include "imagefiles/file_info.h"

int TFileInfo::ReadFitsHeader(const std::string& name) {
    Report(" FITS files are not supported yet: " + name);
    return -1;
}

int TFileInfo::WriteFitsHeader(const std::string& name) {
    Report(" FITS files are not supported yet: " + name);
    return -1;
}

void TFileInfo::SbigToFits() {}
