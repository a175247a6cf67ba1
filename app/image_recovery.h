#pragma once
// The start's recovery of images a kill left: every stamp journal no
// writer holds, in the folders the program writes images to, is read, its
// image checked and mended, and the files the image's end would have
// written are written from the journals.

#include <functional>
#include <string>

// At start: every stamp journal left beside an image in the folders the
// program writes images to (the last image's, the settings' folder for new
// images, the program's images folder and its folders of the day, and the
// numbered camera subfolders 0, 1, ... of each) belongs to
// an image that never ended, unless its writer (this program or another one
// running in the same folder) still holds it, while the image is taken or
// while its end writes its files (see TEndLock): that one, its start record
// and a header rewrite of its end under way are left alone without a word. Anything there that is not a regular file is passed by.
// A journal whose start record names another program folder (this folder
// is a copy of that one) is named and left alone: that folder's start
// recovers it. A journal with no image and no stamp (killed before the file
// was made, or while it grew without its start record) is removed and named.
// Each image is first checked against its journal and start record
// (BITPIX 16, NAXIS 2, NAXIS1 the image's line length, a file that holds the
// header and, for a scan, no more lines than the stamps account for); an
// image that disagrees is not touched, its journal is kept, and the reason
// is named. An image killed before its end still grows beside its name
// (GrowingFileName): it is checked and mended there and takes its name once
// whole, before anything is written beside it (over a file of that name
// only when the user agreed to replace it; else it keeps its growing name,
// named so, with its journal). Otherwise it is recovered as its end would have written it: a
// header left behind the lines the file holds (killed between the two
// writes of a flush) is brought in line with them, the header gets the
// start record's values for those lines (unless the end already wrote it),
// the time-stamp files (raw, ISO and, where second stamps were journaled,
// the second-stamp file) are written from the journals when the
// settings ask for them (a scan's for the lines the file holds, the other
// kinds' all), the settings file beside the image is written when missing
// (from the start record with its camera lines, else the settings in use,
// with those lines, naming the values only the end measures under
// RecoveredKeys=), the header and the settings file giving the line time
// the journal's stamps measure where the end would give it
// (TakeReadLineTime), the copy to the second folder made when the settings ask
// for it (CopyFiles; named when it cannot be made), and the journal and
// record are removed once all of them are on disk. A journal with damaged lines gives every stamp that reads
// right on its own line ("missing" for a lost one, never shifting the rest),
// names every line and header value that does not read right, and is kept
// under its name + ".damaged". An image whose end wrote all its files keeps
// them; its journals are removed.
// An image file left empty (killed right after it was made, before its
// header) is named too; the empty file that marks an image of all cameras
// beside its camera subfolders is no such file.
// One line in the message log names each image, its lines, its stamps and
// what was written; the same lines go to the user in one notice (stderr
// when nobody watches). Returns those lines ("" when there is none).
std::string ReportUnfinishedImage();

// Called after each step of a recovery that changed a file on disk (a test
// ends the program there: the next start must finish what it began).
extern std::function<void()> RecoveryStepDone;

// The end of the image has written its header: a recovery after a kill
// during the rest of the end leaves that header as it is.
void MarkEndHeaderWritten(const std::string& journal);
// The end of the image has written every file of it (header, settings and
// time-stamp files): a recovery after a kill before its journals are gone
// removes them and leaves the files as the end wrote them.
void MarkEndStampFilesWritten(const std::string& journal);

// The end of the image has made its copy to the second folder (CopyFiles):
// a recovery after a kill before its journals are gone makes no second one.
void MarkSecondFolderCopyMade(const std::string& journal);

// The mending step of ReportUnfinishedImage for the image file `path`
// (FITS or ST-x by its name) whose journal holds `stamps` stamps and
// records `linesWritten` lines in the file (-1: a journal without that
// record): the header counts those lines, what follows them is cut or
// zeroed. True when the file was changed.
bool MendUnfinishedImage(const std::string& path, int stamps, int linesWritten = -1);
