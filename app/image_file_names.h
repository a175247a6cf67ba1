#pragma once
// The names of new image files: the next numbered name, the file
// extension of the camera, and the names of an automatic series.
//
// Names are split at the last '.' of their file-name part, so a '.' in a
// folder name (a script gives full paths) never counts as an extension.

#include <string>
#include <vector>

// Base (folder included) and extension (with its '.', "" when none) of a
// file name.
void SplitImageFileName(const std::string& name, std::string& base, std::string& ext);

// The next numbered name: the run of digits that ends the base is read as
// n (-1 when there is none) and replaced by n + 1, left-padded with "0" to
// three digits; the extension stays.
//   image.st7 -> image000.st7, image000.st7 -> image001.st7,
//   image999.st7 -> image1000.st7, m31 -> m032
std::string IncrementFileName(const std::string& name);

// The image file extension of a camera type (three letters; "st7" for
// types 14 and above).
std::string ExtensionByCameraType(int cameraType);

// True for the extension (with its '.', any case) of an image file of the
// program: FITS, or the ST-x extension of any camera model.
bool IsImageExtension(const std::string& extension);

// Every name the writers of an image's side files give, as suffixes of the
// image's base name: the time-stamp files and their temporary files, the
// journals of a read-out, the settings file and the offset file. Each
// writer gives its own names, so a side file added later is counted here.
std::vector<std::string> ImageSideFileSuffixes();

// True when a file of the image `name` (extension included) exists under
// any of an image's own names: the image in any image format
// (IsImageExtension), growing before it takes its name or with its header
// being rewritten, or any of its side files (ImageSideFileSuffixes). A
// new image takes a name only when none of them exists, so it never
// replaces another image's files, whatever format either was taken in.
// `own` (a path, "" none) is a file of the new image itself: it takes
// nothing (the journal its claim made).
bool ImageNameTaken(const std::string& name, const std::string& own = "");

// `name` (extension included), numbered on (IncrementFileName) until no
// file of the image's names exists (ImageNameTaken).
std::string NextFreeImageName(const std::string& name);

// True when a file of an automatic series of `count` images named after
// `name` (extension included) exists: a member of this series, or the
// first image of a series of any length up to a million images.
bool SeriesFileExists(const std::string& name, int count);

// The next series name: a base ending in "_" keeps it and counts the part
// before it on (image000_.st7 -> image001_.st7); other names go through
// IncrementFileName.
std::string AdvanceSeriesName(const std::string& name);

// `name`, advanced until no file of its series exists (ImageNameTaken).
std::string NextFreeSeriesName(const std::string& name, int count);

// True for the name of a night folder the program makes for new images
// (CreateNewDir): six digits and "a" or "p".
bool IsNightFolderName(const std::string& name);

// The image folder "Initial dir from last image" takes: the folder of the
// last image, and its parent when that folder is a night folder the program
// made (six digits and "a" or "p") while it still makes them, so the next
// image does not land in a night folder inside the night folder. "" when
// there is no last image.
std::string InitialDirFromLastImage(const std::string& lastImage, int createNewDir);

// The name of the last image, kept in set/lastfile.ini for the next start
// (its folder is searched for images a kill left). Where that file is in a
// state no save may replace (a folder, a FIFO, a link to a device, a file
// that cannot be read) it is named once and left as it is, and the image
// goes on: false only when a sound file could not be written (a folder
// that cannot be written, something in the way of its temporary file),
// which is named once as well, with the file's path and why; no image
// fails for it.
bool KeepLastFileName(const std::string& name);
// The last image's name kept there ("" when none can be read).
std::string ReadLastFileName();
