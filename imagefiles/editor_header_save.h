#pragma once
// Saving the header editor's header into an existing image file without
// losing cards or pixels. A header that fits the file's header space is
// written over the header bytes only; a FITS header that needs more blocks
// makes a new file beside the image (header grown by whole blocks, the data
// blocks copied unchanged) that is renamed into place, so a failure leaves
// the image byte for byte as it was.

#include <string>

class TFileInfo;

namespace imagefiles {

// 0 when written; -1 after a failure, with the message shown.
int WriteHeaderKeepingData(TFileInfo& header, const std::string& name);

} // namespace imagefiles
