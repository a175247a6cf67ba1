#pragma once
// CNMEAParser: turns a GPS receiver's byte stream (NMEA 0183 sentences) into
// the latest values of the GGA, GSA, GSV, RMB, RMC, ZDA and GLL sentences.
//
// A byte-at-a-time state machine with the NMEA checksum. It keeps only the
// last value of each field and a counter per sentence type; the GPS
// acquisition resets it after every pulse edge and reads the second's time
// from it. Copied member-wise (a sample keeps a snapshot).
//
// Robustness the acquisition depends on:
//  - a '$' always starts a new sentence, so a sentence cut off where the
//    acquisition stops reading cannot swallow the next one;
//  - a checksum digit that is not hexadecimal drops the sentence;
//  - a time or date field that is short, not made of digits or out of range
//    leaves the stored time or date as it was, and only a time actually
//    parsed sets the sentence's "present" flag (00:00:00 is a real time);
//  - the talker "GN" (combined satellite systems, what most current
//    receivers send) is read like "GP".

#include <array>
#include <cstdint>
#include <string>

namespace timesync {

struct CNPSatInfo {
    uint16_t PRN = 0;
    uint16_t SignalQuality = 0;  // signal-to-noise ratio
    uint32_t UsedInSolution = 0; // 0 or 1
    uint16_t Azimuth = 0;        // degrees
    uint16_t Elevation = 0;      // degrees
};

// A time of day as a sentence carries it.
struct NMEATime {
    uint8_t Hour = 0;
    uint8_t Minute = 0;
    uint8_t Second = 0;
    uint8_t Hundredths = 0;
};

inline constexpr int kNMEAMaxSatellites = 36;

class CNMEAParser {
public:
    CNMEAParser();
    CNMEAParser(const CNMEAParser&) = default;
    CNMEAParser& operator=(const CNMEAParser&) = default;
    virtual ~CNMEAParser() = default;

    // Every value field back to its value after reset; the receive state and
    // the sentence count stay.
    void Reset();
    // FeedChar for each byte in order; returns 1.
    int FeedBuffer(const char* bytes, int length);
    void FeedChar(char byte);
    // Parses one sentence by its address; every sentence is counted.
    int DispatchSentence(const char* address, const char* data);
    // Field `index` (from 0) of `data`: up to the next ',', '*' or the end,
    // at most size - 1 characters. 1 when it exists and is not empty.
    static int ExtractField(const char* data, std::string& out, int index, int size = 25);
    int IsSatelliteUsed(int prn) const;

    // ---- receive state ----
    uint8_t State = 0;
    uint8_t Checksum = 0;
    uint8_t ReceivedChecksum = 0;
    uint16_t Index = 0;
    std::array<char, 8> Address{};
    std::array<char, 256> Data{};
    uint32_t SentenceCount = 0;

    // ---- GGA ----
    NMEATime GGATime;
    bool GGATimePresent = false;
    double GGALatitude = 0;
    double GGALongitude = 0;
    uint8_t GGAGPSQuality = 0;
    uint8_t GGANumOfSatsInUse = 0;
    double GGAHDOP = 0;
    double GGAAltitude = 0;
    int GGACount = 0;
    int GGAOldVSpeedSeconds = 0;
    double GGAOldVSpeedAlt = 0;
    double GGAVertSpeed = 0;

    // ---- GSA ----
    char GSAMode = 'M';
    uint8_t GSAFixMode = 1;
    std::array<uint16_t, kNMEAMaxSatellites> GSASatsInSolution{};
    double GSAPDOP = 0;
    double GSAHDOP = 0;
    double GSAVDOP = 0;
    int GSACount = 0;

    // ---- GSV ----
    uint16_t GSVTotalNumSatsInView = 0;
    std::array<CNPSatInfo, kNMEAMaxSatellites> GSVSatInfo{};
    int GSVCount = 0;

    // ---- RMB ----
    char RMBDataStatus = 'V';
    double RMBCrosstrackError = 0;
    char RMBDirectionToSteer = '?';
    std::string RMBOriginWaypoint;
    std::string RMBDestWaypoint;
    double RMBDestLatitude = 0;
    double RMBDestLongitude = 0;
    double RMBRangeToDest = 0;
    double RMBBearingToDest = 0;
    double RMBDestClosingVelocity = 0;
    char RMBArrivalStatus = 'V';
    int RMBCount = 0;

    // ---- RMC ----
    NMEATime RMCTime;
    bool RMCTimePresent = false;
    char RMCDataValid = 'V';
    double RMCLatitude = 0;
    double RMCLongitude = 0;
    double RMCGroundSpeed = 0;
    double RMCCourse = 0;
    uint8_t RMCDay = 1;
    uint8_t RMCMonth = 1;
    uint16_t RMCYear = 2000;
    bool RMCDatePresent = false;
    double RMCMagVar = 0;
    int RMCCount = 0;

    // ---- ZDA ----
    NMEATime ZDATime;
    bool ZDATimePresent = false;
    uint8_t ZDADay = 1;
    uint8_t ZDAMonth = 1;
    uint16_t ZDAYear = 2000;
    bool ZDADatePresent = false;
    uint8_t ZDALocalZoneHour = 0;
    uint8_t ZDALocalZoneMinute = 0;
    int ZDACount = 0;

    // ---- GLL ----
    double GLLLatitude = 0;
    double GLLLongitude = 0;
    NMEATime GLLTime;
    bool GLLTimePresent = false;
    char GLLStatus = 'V';
    char GLLMode = 'M';

protected:
    void ParseGGA(const char* data);
    void ParseGSA(const char* data);
    void ParseGSV(const char* data);
    void ParseRMB(const char* data);
    void ParseRMC(const char* data);
    void ParseZDA(const char* data);
    void ParseGLL(const char* data);
};

// Helpers of the parser, open for tests and the acquisition.
// A time field hhmmss[.ss...]: false (and `out` untouched) when it is short,
// not digits or out of range (hour 0-23, minute 0-59, second 0-60). The
// digits after the point are a fraction: ".5" is 50 hundredths.
bool ParseNMEATime(const std::string& field, NMEATime& out);
// ddmm.mmmm (`degreeDigits` 2) or dddmm.mmmm (3) in degrees; false when the
// degree part is not digits.
bool ParseNMEAAngle(const std::string& field, int degreeDigits, double& out);

} // namespace timesync
