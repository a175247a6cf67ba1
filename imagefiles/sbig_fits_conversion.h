#pragma once
// The conversions between an image's SBIG ST-x header (TFileInfo) and its
// FITS header (TFitsFileInfo), with the world coordinates (TCxx) between.
//
// SbigToFits builds the FITS key list from the header keys just before a
// FITS file is written (and after an SBIG header was read, so the FITS list
// mirrors the header). FitsToSbig fills the header keys from the key list
// right after a FITS header was read, accepting the usual alternatives of
// other FITS writers for the observation time.
//
// Both work through TFileInfo's public accessors; the header object calls
// them with its own FITS header and world-coordinate object.

#include <string>

class TFileInfo;
class TFitsFileInfo;
class TCxx;

// Rebuilds fits.KeyList from the header (for a header read from a FITS
// file, State 3, the lines it was read with are kept and updated in place).
// 0 done; -1 when a number key of the header was empty or no number: the
// key list then holds the keywords before it (and END), and a message said
// which key it was.
int SbigToFits(TFileInfo& info, TFitsFileInfo& fits, TCxx& cxx);

// Fills the header keys from fits.KeyList. 0 done; -1 when a keyword the
// header cannot do without (NAXIS1, NAXIS2) or a number keyword held no
// number: the keys before it are set, the missing keys get their defaults,
// and a message said which keyword it was. The caller takes the header
// size over from fits.GetHeaderSize().
int FitsToSbig(const TFitsFileInfo& fits, TCxx& cxx, TFileInfo& info);

// Fixed-point text of at most 18 characters where possible, with as many
// decimals as the value's general text has characters (32768 ->
// "32768.00000", 1 -> "1.00", 2000 -> "2000.0000").
std::string FormatFitsNumber(long double value);

// "d m s.sss " with each field at least two wide and a trailing blank
// (5.5 -> " 5 30  0.000 "); a negative value begins with "-".
std::string FormatSexagesimal(long double value);

// The camera models whose FITS instrument name is "SBIG " + model.
bool IsSbigCameraModel(const std::string& model);
