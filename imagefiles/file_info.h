#pragma once
// TFileInfo: the header of one image. It keeps the SBIG ST-x header as an
// ordered list of lines (the camera-model line, one "key=value" line per
// key, "End"), reads it from and writes it into image files, gives every
// key a typed getter and a setter with the key's fixed text format, and
// derives from the header the time and sky position of every image line,
// sidereal time and precession.
//
// The header lines follow the program's name=value rules: the key is the
// text before the first '=', compared ignoring case, the first matching
// line wins, setting an empty value removes the line, and a key without a
// line is appended at the end (after "End").
//
// The header text is limited to what fits the 2048-byte block: a setter
// that would push it over the limit refuses and reports, so a written
// header always ends with "End".
//
// The FITS side of an image: its header cards (FitsFileInfo) and world
// coordinates (Cxx), built from the lines by SbigToFits and read back into
// them by FitsToSbig.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/calc_time_date.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/world_coordinates.h"
#include "core/string_list.h"
#include "imagefiles/file_handle.h"

class TStoreDateRA;
class TMyIniFile;

// Raised by a number getter whose key is empty or holds no number; the
// event handler that called it reports it.
class HeaderNumberError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFileInfo {
public:
    TFileInfo();
    ~TFileInfo();
    TFileInfo(const TFileInfo& source);
    // Deep copy of lines, FITS-only keys, file name and flags, header size,
    // exposure seconds, minutes ahead of UT and instrument text; the quiet
    // flag and the do-not-ask flag stay the target's own.
    TFileInfo& operator=(const TFileInfo& source);

    // ---- validity ----
    // True while the object is usable; otherwise shows
    // " TFileInfo is not a valid object " and gives false.
    bool IsValid() const;
    bool HasValidMagic() const { return Valid == ValidMagic; }

    // ---- flags ----
    // When non-zero, the file errors of reading and writing are not shown.
    void SetQuiet(int quiet) { Quiet = quiet; }
    int GetQuiet() const { return Quiet; }
    int IsFits() const { return IsFitsFlag; }
    // Sets the is-FITS flag only (the acquisition, when it creates a file).
    void SetIsFits(int flag) { IsFitsFlag = flag != 0 ? 1 : 0; }
    // 2048 for an SBIG file, 5760 for a FITS file.
    int GetHeaderSize() const { return HeaderSize; }

    long double GetExposureSeconds() const { return ExposureSeconds; }
    void SetExposureSeconds(long double seconds) { ExposureSeconds = seconds; }
    long double GetEachExposureSeconds() const { return EachExposureSeconds; }
    void SetEachExposureSeconds(long double seconds) { EachExposureSeconds = seconds; }
    long double GetMinutesAheadUT() const { return MinutesAheadUT; }
    void SetMinutesAheadUT(long double minutes) { MinutesAheadUT = minutes; }
    const std::string& GetInstrument() const { return Instrument; }
    void SetInstrument(const std::string& text) { Instrument = text; }

    // ---- file name (no validity test) ----
    // True when the extension of the name part is exactly one of .fit .FIT
    // .Fit .fits .FITS .Fits .fts .FTS .Fts; a file growing under the side
    // name of such a name (GrowingFileName) is read as that name.
    static bool IsFitsFileName(const std::string& name);
    // Stores the name; a FITS name sets the is-FITS flag and header size
    // 5760, any other clears the flag and sets 2048.
    void SetFileName(const std::string& name);
    std::string GetFileName() const { return FileName; }
    std::string GetFilePath() const;
    void SetFilePath(const std::string& folder);
    std::string GetFileExt() const;
    void SetFileExt(const std::string& ext);
    std::string GetFileNameAndExt() const;
    void SetFileNameAndExt(const std::string& text);
    std::string GetFileNameWithoutExt() const;
    void SetFileNameWithoutExt(const std::string& text);
    std::string GetFileDrive() const;
    void SetFileDrive(const std::string& drive);

    // ---- reading and writing: 0 done, -1 failed, -2 declined ----
    // Reads the header of an SBIG or FITS image file. On failure the lines,
    // the file name and the flags stay as they were.
    int ReadFileInfo(const std::string& name);
    // Writes the header into the named file (at offset 0 of an existing
    // file, keeping its pixel rows). Without overwriteSilently an existing
    // file is overwritten only after the user agreed. With `into`, the
    // header of the image `name` goes into that file instead (the image
    // still growing under its side name, which takes `name` afterwards).
    int WriteFileInfo(const std::string& name, int overwriteSilently, const std::string& into = "");
    // Writes the SBIG header at offset 0 of an open file and closes it.
    int WriteFileInfoToHandle(FileHandle& handle);
    // Asks whether to save, then writes to the stored name. Always 1.
    int AskAndWriteFileInfo(int overwriteSilently);
    // Reads the header template "set\filest7.ini" of the program folder; a
    // missing template is written from the defaults (result -1).
    int LoadTemplateFile();
    // Height x Width x 2 (-1 for an invalid object).
    long double GetDataSize() const;

    // ---- header lines ----
    void SetDefaults();
    // Inserts a line in front of "End": 1, or 0 when the header is full.
    int AddItem(const std::string& line);
    // Sum of (line length + 4) over the lines, plus 1.
    int GetTextSize() const;
    void AddMissingKeys();
    const core::StringList& Lines() const { return *HeaderLines; }
    const core::StringList& FitsOnlyKeys() const { return *FitsKeys; }

    // ---- camera-model line ----
    void SetCameraType(int cameraType);
    void SetCameraModel(const std::string& model);
    std::string GetCameraModel() const;
    void SetCompressed(int flag);

    // ---- any key ----
    std::string GetValue(const std::string& key) const;
    void SetValue(const std::string& key, const std::string& value);

    // ---- the keys ----
    void SetFileVersion(int value);
    void SetDataVersion(int value);
    int GetExposure() const;
    void SetExposure(int value);
    double GetFocalLength() const;
    void SetFocalLength(double value);
    double GetAperture() const;
    void SetAperture(double value);
    double GetResponseFactor() const;
    void SetResponseFactor(double value);
    std::string GetNote() const;
    void SetNote(const std::string& value);
    int GetBackground() const;
    void SetBackground(int value);
    int GetRange() const;
    void SetRange(int value);
    int GetHeight() const;
    void SetHeight(int value);
    int GetWidth() const;
    void SetWidth(int value);
    std::string GetDate() const;
    // Sets Date, and the four-digit year in User_4 when it holds "Y2KYear=".
    void SetDate(const std::string& value);
    std::string GetTime() const;
    // Sets Time, and "MinutesAheadUT=" in User_2 when the object's minutes
    // ahead of UT are not 0.
    void SetTime(const std::string& value);
    void SetExposureState(int value);
    double GetTemperature() const;
    void SetTemperature(double value);
    int GetNumberExposures() const;
    void SetNumberExposures(int value);
    int GetEachExposure() const;
    void SetEachExposure(int value);
    std::string GetHistory() const;
    void SetHistory(const std::string& value);
    std::string GetObserver() const;
    void SetObserver(const std::string& value);
    double GetXPixelSize() const;
    void SetXPixelSize(double value);
    double GetYPixelSize() const;
    void SetYPixelSize(double value);
    int GetPedestal() const;
    void SetPedestal(int value);
    double GetEGain() const;
    void SetEGain(double value);
    std::string GetUser1() const;
    void SetUser1(const std::string& value);
    std::string GetUser2() const;
    void SetUser2(const std::string& value);
    std::string GetUser3() const;
    void SetUser3(const std::string& value);
    std::string GetUser4() const;
    void SetUser4(const std::string& value);
    std::string GetFilter() const;
    void SetFilter(const std::string& value);
    void SetReadoutMode(int value);
    int GetTrackTime() const;
    void SetTrackTime(int value);
    int GetSatLevel() const;
    void SetSatLevel(int value);
    double GetShiftime() const;
    // Writes Shiftime only when the key already has a value.
    void SetShiftime(double value);
    std::string GetAnOtherNote() const;
    void SetAnOtherNote(const std::string& value);
    double GetDeclination() const;
    void SetDeclination(double value);
    // Normalised into [0, 360) below 740; 1000 (unknown) stays.
    double GetRightAscension() const;
    void SetRightAscension(double value);
    // TIME_OBS, or Time + ".00" when it is empty.
    std::string GetTimeObs() const;
    // Sets TIME_OBS and Time (rounded to the second within the day).
    void SetTimeObs(const std::string& value);
    std::string GetKindImg() const;
    void SetKindImg(const std::string& value);
    int GetCCDHeight() const;
    void SetCCDHeight(int value);
    int GetRampStart() const;
    void SetRampStart(int value);
    int GetRampEnd() const;
    void SetRampEnd(int value);
    // FITS-only keys.
    std::string GetObject() const;
    void SetObject(const std::string& value);
    std::string GetTelescope() const;
    void SetTelescope(const std::string& value);
    double GetCROTA1() const;
    void SetCROTA1(long double value);
    double GetCROTA2() const;
    void SetCROTA2(long double value);
    std::string GetComment6() const;
    void SetComment6(const std::string& value);
    std::string GetDRIFTSCN() const;
    void SetDRIFTSCN(const std::string& value);

    // Seconds per image line: Shiftime, else the number in the Note after
    // "Sekunden je Reihe ".
    double GetSecondsPerLine() const;
    void SetSecondsPerLine(double seconds);

    // ---- line times and sky position ----
    void GetLineDateTime(std::string& date, std::string& time, int line);
    void GetLineDateTimeObs(std::string& date, std::string& time, int line);
    void GetLineMidExposureDateTime(std::string& date, std::string& time, int line);
    void GetLineMidExposureDateTimeObs(std::string& date, std::string& time, long double line);
    // Right ascension of line x; an unknown right ascension stays 1000.
    long double GetRightAscensionOfLine(long double line) const;
    long double GetDeclinationOfColumn(long double column) const;
    long double GetRightAscensionOfFirstLine() const;
    void SetRightAscensionOfFirstLine(long double ra);

    // ---- sidereal time and precession (degrees, Julian days) ----
    static long double JulianCenturies(long double jd);
    // Greenwich mean sidereal time in [0, 360).
    static long double GreenwichSiderealTime(long double jd);
    static long double SinDeg(long double angle);
    static long double CosDeg(long double angle);
    // Angle in (-180, 180] of sine a and cosine b.
    static long double ArcTan2Deg(long double a, long double b);
    static void SphericalToCartesian(long double r, long double dec, long double ra,
                                     long double& x, long double& y, long double& z);
    static void CartesianToSpherical(long double x, long double y, long double z,
                                     long double& r, long double& dec, long double& ra);
    // IAU 1976 precession from epoch t0 to epoch t1 (Julian centuries from
    // J2000).
    void SetPrecessionMatrix(long double t0, long double t1);
    void RotateVector(long double& x, long double& y, long double& z) const;
    // A negative right ascension stays negative.
    void Precess(long double t0, long double t1, long double& ra, long double& dec);
    long double PrecessFromJ2000(long double& ra, const std::string& time,
                                 const std::string& date, long double& dec);
    // J2000 right ascension at the telescope's axis at moment 2 when ra0
    // stood there at moment 1; an unknown right ascension (740 or more)
    // comes back unchanged.
    long double GetRAAtDateTime(long double ra0, const std::string& time1,
                                const std::string& date1, const std::string& time2,
                                const std::string& date2, long double& decOut,
                                long double minutes1, long double minutes2);
    // The first moment at or after the start when raTarget passes.
    void GetDateTimeOfRA(long double raTarget, long double raReference,
                         const std::string& referenceTime, const std::string& referenceDate,
                         const std::string& startTime, const std::string& startDate,
                         std::string& resultTime, std::string& resultDate,
                         long double referenceMinutes, long double startMinutes);
    void SetRADecFromReference(long double raReference, const std::string& referenceTime,
                               const std::string& referenceDate, long double referenceMinutes,
                               long double imageMinutes);

    // The date/time calculator of this header (its messages go where the
    // program's boxes go).
    core::TCalcTimeDate& CalcTimeDate() { return Calc; }

    // ---- the FITS side ----
    // Builds the FITS header cards from the lines; -1 when a number key
    // stopped the conversion.
    int SbigToFits();
    // Takes the FITS header cards into the lines; -1 on a bad number.
    int FitsToSbig();
    void RemoveFitsKey(const std::string& name);

    // The FITS header of this image and its world-coordinate values.
    TFitsFileInfo FitsFileInfo;
    TCxx Cxx;

    static constexpr int ValidMagic = 1234;
    static constexpr int SbigHeaderBytes = 2048;
    static constexpr int FitsHeaderBytes = 5760;

private:
    friend void CopyPartFileInfo(TFileInfo& source, int begin, int ende, TFileInfo& target);
    friend void CopyRectFileInfo(TFileInfo& source, int left, int top, int right, int bottom,
                                 TFileInfo& target);

    // Header access with the size guard: false (and a report) when the
    // change would make the header text too long to be written whole.
    bool PutValue(const std::string& key, const std::string& value);
    std::string RawValue(const std::string& key) const;
    void PutFitsKey(const std::string& key, const std::string& value);
    std::string FitsKeyValue(const std::string& key) const;
    int IntKey(const char* key, int fallback, bool trimmed) const;
    double NumberKey(const char* key, bool trimmed) const;
    void PutInt(const char* key, int value);
    void PutFixed(const char* key, long double value, int precision, int digits);
    void Report(const std::string& text) const;  // unless quiet
    // Reads an ST-x header; with hasPixelRows the image size it states must
    // fit the file (the header template has no rows).
    int ReadSbigHeader(const std::string& name, bool hasPixelRows);
    int WriteSbigHeader(FileHandle& file);
    void AppendDateRARecord(const std::string& name);
    long double LineDriftDegrees() const;
    long double MidExposureOffsetLines(long double line) const;
    long double JulianDayInFrame(const std::string& date, const std::string& time,
                                 long double minutes);

    // The FITS part's entry points; see file_info_fits.cpp.
    int ReadFitsHeader(const std::string& name);
    int WriteFitsHeader(const std::string& name);

    long double PrecessionMatrix[3][3] = {};
    int HeaderSize = SbigHeaderBytes;
    std::unique_ptr<core::StringList> HeaderLines;
    std::unique_ptr<core::StringList> FitsKeys;
    core::TCalcTimeDate Calc;
    std::unique_ptr<TStoreDateRA> StoreDateRA;
    long double ExposureSeconds = 0;
    long double EachExposureSeconds = 0;
    long double MinutesAheadUT = 0;
    std::string Instrument = "CCD";
    int Quiet = 0;
    int Valid = 0;
    std::string FileName;
    int DoNotAsk = 0;
    int IsFitsFlag = 0;
};

// The header of lines begin to ende of the source image.
void CopyPartFileInfo(TFileInfo& source, int begin, int ende, TFileInfo& target);
// The header of a rectangle of the source image.
void CopyRectFileInfo(TFileInfo& source, int left, int top, int right, int bottom,
                      TFileInfo& target);

// "mm/dd/yy" to "yyyy-mm-dd" and back (the FITS DATE-OBS form).
std::string SbigDateToFitsDate(const std::string& date);
std::string FitsDateToSbigDate(const std::string& date);

// The header of the current image; created and freed by the main window.
// The calling thread's, as Sett1: an image's read-out thread sees the
// image's own header.
extern thread_local TFileInfo* FileInfo1;
// The main window's shared ini file; a header write reads from it the
// date/RA record file the companion program asks for. None while null.
extern TMyIniFile* SharedIniFile;
