#pragma once
// Image-file extensions: the list the save dialog of a new image is filled
// from, and the two tables that name a camera model and its file extension
// by the camera-type code the driver reports.
//
// Also holds the folder and the time-stamp file name of the last image,
// which the end-of-image step writes and the time-stamp window reads.

#include <array>
#include <string>

#include "core/string_list.h"

// The save dialog as the image-file creation sees it: the name typed or
// proposed, the filter ("description|pattern|description|pattern...") and
// the selected filter item, counted from 1. The main window maps it onto
// the platform's file dialog.
struct TSaveDialog {
    std::string FileName;
    std::string Filter;
    int FilterIndex = 1;
};

class TExtList {
public:
    TExtList();
    ~TExtList();
    TExtList(const TExtList&) = delete;
    TExtList& operator=(const TExtList&) = delete;

    // Any non-zero value sets FITS mode: the current extension is then "fit".
    void SetFitsMode(int flag);
    // The first three characters of `ext` become the current extension
    // ("fit" whatever is given while FITS mode is set).
    void SetExtension(const std::string& ext);
    std::string GetExtension() const;
    // The filter of all entries, each item showing its own pattern.
    std::string GetFilter() const;
    // Fills the dialog's filter and selected item; a missing dialog is
    // reported and nothing changes.
    void SetSaveDialog(TSaveDialog* Save1) const;
    // The dialog's file name, with the extension of the selected filter item
    // added when the name part has none.
    std::string GetFileNameWithExtension(const TSaveDialog& Save1) const;

    // The entries, current one first (for the dialog and for tests).
    const core::StringList& Entries() const { return list_; }

private:
    unsigned char fitsMode_ = 0;
    core::StringList list_;
};

constexpr int CameraModelCount = 19;

// Model name and image-file extension of each camera-type code of the
// driver; codes 0 to 3 have no model of their own.
extern const std::array<std::string, CameraModelCount> CameraModelNames;
extern const std::array<std::string, CameraModelCount> CameraModelExtensions;

// The model name of a camera-type code (the code is taken modulo 19, so the
// driver's no-camera code 65535 names an ST-7).
std::string CameraModelName(unsigned int cameraType);
// The extension an image of that camera gets: the table's entry below code
// 14 when it has three characters, "st7" otherwise.
std::string CameraModelExtension(unsigned int cameraType);

// Folder (with its trailing separator) and time-stamp file of the last
// image; empty until the first image ends.
extern std::string ImageFolder;
extern std::string TimeStampFileName;
