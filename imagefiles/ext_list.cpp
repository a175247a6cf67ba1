#include "imagefiles/ext_list.h"

#include "core/messages.h"

namespace {

// Entry 0 is the current extension; the others name every kind of image
// file the program writes, so the dialog offers them all.
const char* const InitialEntries[] = {"stx", "stx", "st7", "st8", "st9", "stK", "fit"};

const char* const FitsExtension = "fit";

// The name part of a path: a dot in a folder name is no extension.
std::string NamePart(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

const std::array<std::string, CameraModelCount> CameraModelNames = {
    " ? 0", " ? 1", " ? 2", " ? 3", "ST-7",  "ST-8",   "ST-5",    "TCE",   "ST-237", "ST-K",
    "ST-9", "ST-V", "ST-10", "ST-1K", "ST-2K", "ST-L", "ST-402", "ST-next", "ST-no"};

const std::array<std::string, CameraModelCount> CameraModelExtensions = {
    "stx", "stx", "stx", "stx", "st7", "st8", "st5", "tce", "237", "stk",
    "st9", "stv", "s10", "stk", "s2k", "stl", "st4", "stx", "stx"};

std::string ImageFolder;
std::string TimeStampFileName;

std::string CameraModelName(unsigned int cameraType) {
    return CameraModelNames[cameraType % CameraModelCount];
}

std::string CameraModelExtension(unsigned int cameraType) {
    // Codes from 14 on were never given extensions of their own in the
    // files users already have; they keep the ST-7 extension.
    if (cameraType >= 14) return "st7";
    const std::string& ext = CameraModelExtensions[cameraType];
    return ext.size() == 3 ? ext : "st7";
}

TExtList::TExtList() {
    for (const char* e : InitialEntries) list_.Add(e);
}

TExtList::~TExtList() { list_.Clear(); }

void TExtList::SetFitsMode(int flag) { fitsMode_ = flag != 0 ? 1 : 0; }

void TExtList::SetExtension(const std::string& ext) {
    const std::string current = fitsMode_ ? std::string(FitsExtension) : ext.substr(0, 3);
    list_.Delete(0);
    list_.Insert(0, current);
}

std::string TExtList::GetExtension() const {
    return fitsMode_ ? std::string(FitsExtension) : list_[0];
}

std::string TExtList::GetFilter() const {
    std::string filter;
    for (int i = 0; i < list_.Count(); ++i) {
        if (i > 0) filter += "|";
        filter += "*." + list_[i] + "|*." + list_[i];
    }
    return filter;
}

void TExtList::SetSaveDialog(TSaveDialog* Save1) const {
    if (Save1 == nullptr) {
        core::ShowMessage(" Error in void TExtList::SetSaveDialog(TSaveDialog &Save1) &Save1==0 ");
        return;
    }
    Save1->Filter = GetFilter();
    Save1->FilterIndex = 1;
    if (fitsMode_) {
        for (int i = 0; i < list_.Count(); ++i) {
            if (core::SameTextAscii(list_[i], FitsExtension)) {
                Save1->FilterIndex = i + 1;
                break;
            }
        }
    }
}

std::string TExtList::GetFileNameWithExtension(const TSaveDialog& Save1) const {
    // Only the name part decides: a dot in a folder name ("data.2009/image")
    // must not keep a FITS image from getting its ".fit".
    if (NamePart(Save1.FileName).find('.') != std::string::npos) return Save1.FileName;
    const int index = Save1.FilterIndex - 1;
    if (index < 0 || index >= list_.Count()) return Save1.FileName + "." + GetExtension();
    return Save1.FileName + "." + list_[index];
}
