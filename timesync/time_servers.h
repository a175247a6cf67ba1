#pragma once
// TServers: the SNTP servers the program offers and calls in turn, with
// where they stand and how they answered. Kept in setsntp/NTPServers.ini,
// seeded on the first start from setsntp/NTPServersBak.ini; the observer's
// place is kept in setsntp/NTPSettings.ini.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ini_file.h"

namespace timesync {

struct TServer {
    std::string HostName;
    std::string CountryCode = "zzz?";
    std::string StateCode = "zzz?";
    std::string Town = "zzz?";
    int Stratum = 1;
    int Version = 4;
    int Calls = 0;
    int Responses = 0;
    int Checked = 0;
    int CallTimes = 1;
    long double Latitude = 45.999L;
    long double Longitude = -89.999L;
    long double Distance = 99999;
    long double MeanRoundTrip = 0;
    long double Performance = 99999;
};

// The last label of a host name (after ';' and '/' parts are dropped).
std::string HostExtension(const std::string& host);

// The most servers a list holds (the public pools name a few hundred); the
// sections beyond are named and not read.
constexpr std::size_t kMaxTimeServers = 10000;

class TServers {
public:
    // Files in `programFolder` (ends with or without '/').
    explicit TServers(const std::string& programFolder);
    ~TServers();
    TServers(const TServers&) = delete;
    TServers& operator=(const TServers&) = delete;

    // ---- files ----
    void LoadFromFile(const std::string& fileName = "");
    bool SaveToFile(const std::string& fileName = "");
    void ReadLocation();
    void WriteLocation();
    std::string LocationText() const;

    // ---- editing ----
    void Add(const std::string& host, const std::string& country, const std::string& state,
             const std::string& town, int stratum, int version, int checked, int callTimes,
             long double latitude, long double longitude);
    void AddHost(const std::string& host);
    void Edit(const std::string& host, const std::string& country, const std::string& state,
              const std::string& town, int stratum, int version, int checked, int callTimes,
              long double latitude, long double longitude);
    void SetCheckedByHost(const std::string& host, int value);
    void SetCheckedByIndex(int index, int value);
    void GetHostAndChecked(int index, std::string& host, int& checked) const;
    void Delete(int index);
    void DeleteAllExcept(const std::string& key, const std::string& value);
    void Cut(int index);
    void Copy(int index);
    void Paste(const std::string& host);
    void SetLocation(long double latitude, long double longitude);
    long double GetLatitude() const { return Latitude; }
    long double GetLongitude() const { return Longitude; }
    // Books one call: noAnswer 0 counts a response with its round trip.
    void AddCallResult(const std::string& host, int noAnswer, long double roundTrip);
    // The first server of that host name; nullptr when none (or too short).
    TServer* Find(const std::string& host);

    // ---- sorting (stable, ascending) ----
    void SortByName();
    void SortByExtension();
    void SortByCountry();
    void SortByStratum();
    void SortByDistance();
    void SortByPerformance();
    void CalcPerformance();
    void CalcDistances();
    // Andoyer's distance on the ellipsoid, km; 99999 when a point has no
    // position (latitude 1000 or longitude -1000).
    static long double Distance(long double lat1, long double lon1, long double lat2,
                                long double lon2);

    int Count() const { return static_cast<int>(Servers.size()); }
    const TServer& At(int index) const { return *Servers[static_cast<std::size_t>(index)]; }
    const std::string& ListFileName() const { return ListFile; }
    const std::string& BackupFileName() const { return BackupFile; }
    int GetStartedFirstTime() const { return StartedFirstTime; }

private:
    using Comparator = std::function<int(const TServer&, const TServer&)>;
    void BubbleSort(const Comparator& compare);
    // The list as SaveToFile writes it.
    std::string ServersText() const;
    void WriteServers(core::IniFile& ini) const;

    std::vector<std::unique_ptr<TServer>> Servers;
    std::string ListFile;
    std::string BackupFile;
    core::IniFile Location;
    std::unique_ptr<TServer> Held;
    // The list's text as a damaged list file gave it ("" when the file was
    // sound); while the servers still give this text, the file is not saved
    // over.
    std::string UnreadListText;
    long double Latitude = 0;
    long double Longitude = 0;
    int StartedFirstTime = 1;
};

} // namespace timesync
