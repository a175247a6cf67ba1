#pragma once
// The files that tie the program to its companion programs Pelmoric (an
// image viewer) and Vembra (a data-correction program).
//
// TMyIniFile: the ini file "TR_PM_V1.ini" the three programs share, kept in
// the Windows folder ($XDG_CONFIG_HOME). The program records its folder and
// its last image there and reads the record file Vembra asks for. Every call
// reads or writes the file itself, so each program sees what the others
// wrote a moment ago.
//
// TStoreDateRA: appends one fixed 142-byte text record per written image to
// that record file: start as Julian day, right ascension, declination,
// exposure and the image's file name.

#include <cstdint>
#include <string>
#include <vector>

class TMyIniFile {
public:
    // Binds to "TR_PM_V1.ini" in the Windows folder.
    TMyIniFile();
    ~TMyIniFile();
    TMyIniFile(const TMyIniFile&) = delete;
    TMyIniFile& operator=(const TMyIniFile&) = delete;

    // True while this object is usable; else shows
    // "TMyIniFile is not valid " followed by the marker, and gives false.
    // Each object answers for itself: destroying one leaves the others valid.
    bool IsValid() const;

    // [Dirs1] key = the program folder.
    void WriteProgramDir(const std::string& key);
    // [Files1] DataFileVembra: the record file Vembra asks for; "nul.dat"
    // when missing or when this object is invalid (no record file then).
    std::string ReadDataFileVembra() const;
    // [Files1] LastImageTarvelo = the full path of the last image written.
    void WriteLastImageTarvelo(const std::string& fileName);

    // Full path of the shared ini file.
    const std::string& FileName() const { return Path; }

    // 123 while usable.
    std::int32_t Valid = 0;

private:
    void WriteString(const std::string& section, const std::string& key,
                     const std::string& value);

    std::string Path;
};

class TStoreDateRA {
public:
    TStoreDateRA();
    ~TStoreDateRA();
    // A copy takes the file name and the record sizes; it starts closed.
    TStoreDateRA(const TStoreDateRA& source);
    TStoreDateRA& operator=(const TStoreDateRA& source);

    // The record file (a full path; Windows paths and "nul" are understood).
    void SetFileName(const std::string& name);
    const std::string& GetFileName() const { return FileName; }

    // Opens the record file for appending, creating it when missing.
    // 0, or -1 after a message. The null device ("nul", "nul.dat", ...)
    // opens without touching any file.
    int OpenDateRAFile();
    void CloseDateRAFile();
    bool IsOpen() const { return Open; }

    // Appends one record (opening the file first when needed): 0, or -1
    // after a message.
    int AddDateRAToFile(long double julianDay, long double rightAscension,
                        long double declination, long double exposure,
                        const std::string& imageFileName);

    // One value field of exactly 20 characters: fixed-point with 9
    // decimals, right-aligned in 19 characters, then one blank (a text of 20
    // characters fills the field). A value too long for the field is written
    // in the exponent form with as many digits as fit.
    static std::string FormatNumber(long double value);
    // One record of exactly 142 characters: four value fields, the image
    // name padded or cut to 40 characters, 20 blanks, CR LF.
    static std::string FormatLine(long double julianDay, long double rightAscension,
                                  long double declination, long double exposure,
                                  const std::string& imageFileName);

    // The text of the last record built.
    const std::string& LastLine() const { return LastRecord; }

private:
    std::string FileName = "DateRA2.dat";
    bool Open = false;
    bool NullDevice = false;
    int Handle = -1;
    std::int32_t Position = 0;
    int RecordLength = 142;
    std::vector<char> Buffer;
    std::string LastRecord;
};
