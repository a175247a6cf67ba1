/*
 * Keeps the list of time servers and the observer's own position, loads and saves both as ini
 * files, and edits, rates and sorts the list. The constructor reads the position first, since it
 * also holds the first-start flag that chooses between the backup list and the working list.
 * Changes then stay in memory until SaveToFile or the destructor writes them. Each server's
 * distance and performance are derived values that are not saved: distances are computed on
 * loading and when the position changes, performance just before sorting by it. Sorting rearranges
 * the list itself, so an index is good only until the next sort, cut or delete.
 */
#include "timesync/time_servers.h"

#include <algorithm>
#include <unordered_set>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "core/number_format.h"
#include "core/settings.h"

namespace timesync {

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;

// Used to compare names without regard to case. The cast to unsigned char is required, as toupper
// is undefined for a negative char other than EOF.
std::string Upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int CompareText(const std::string& a, const std::string& b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Compares instead of subtracting, so large integers cannot overflow and fractions are not lost. A
// NaN would come out equal to everything.
template <typename T>
int CompareNumber(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// The common gate of Find, Add, AddHost, Paste and AddCallResult: names of two characters or fewer
// are ignored there without a message.
bool UsableHost(const std::string& host) { return host.size() > 2; }

std::string Joined(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

// Returns what follows the last dot of the host part, or the whole part when it has no dot:
// "time.example.nl" gives "nl".
std::string HostExtension(const std::string& host)
{
    std::string base = host;
    const auto semi = host.find(';');
    if (semi != std::string::npos) base = host.substr(0, semi);
    const auto slash = host.find('/');
    // A path is cut off only when no text follows the ';': "a.nl/x" and "a.nl/x;" both reduce to
    // "a.nl", while "a.nl;x/y" keeps the cut made at the ';'.
    if (slash != std::string::npos && (semi == std::string::npos || semi + 1 >= host.size()))
        base = host.substr(0, slash);
    const auto dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(dot + 1);
}

TServers::TServers(const std::string& programFolder)
    : ListFile(Joined(programFolder, "setsntp/NTPServers.ini")),
      BackupFile(Joined(programFolder, "setsntp/NTPServersBak.ini")),
      Location(Joined(programFolder, "setsntp/NTPSettings.ini"))
{
    // Must come before the lists: it sets StartedFirstTime, tested next, and the position from
    // which the distances are measured.
    ReadLocation();
    if (StartedFirstTime != 0) {
        // On a first start the list comes from the backup and is written out at once, so the
        // working list exists for the following starts.
        LoadFromFile(BackupFile);
        SaveToFile(ListFile);
    } else {
        LoadFromFile(ListFile);
    }
    CalcDistances();
}

TServers::~TServers()
{
    // A damaged list whose servers nobody changed is not saved over with
    // values it never gave.
    if (UnreadListText.empty() || ServersText() != UnreadListText)
        SaveToFile(ListFile);
    WriteLocation();
}

void TServers::LoadFromFile(const std::string& fileName)
{
    // Read whole, as the settings are: the servers after a damaged line are
    // kept, the damaged line is not taken, and the damaged file is kept
    // aside and named.
    const std::string path = fileName.empty() ? ListFile : fileName;
    core::IniFile ini(path);
    const std::vector<std::string> sections = ini.ReadSections();
    // Host names already examined, so a name that occurs twice has its lacking keys reported once.
    std::unordered_set<std::string> hosts;
    if (sections.size() > kMaxTimeServers)
        ini.Refuse(std::to_string(sections.size()) + " servers (a list holds at most " +
                   std::to_string(kMaxTimeServers) + "; the first " + std::to_string(kMaxTimeServers) + " are read)");
    for (std::size_t n = 0; n < sections.size() && n < kMaxTimeServers; ++n) {
        const std::string& host = sections[n];
        // A section without a name ("[]") is no server.
        if (host.empty()) {
            ini.Refuse("[] (a server without a name)");
            continue;
        }
        // Every entry the program saves holds every key of its server, in
        // this order; an entry that lacks some was cut off or written by
        // hand, and the defaults that stand in for what it lacks are named
        // (a host again reads the first entry's values, named with it).
        if (hosts.insert(host).second) {
            // Must stay in the order in which WriteServers writes the keys, because the cut-off
            // test below takes a gap-free run from the front as the sign of a truncated entry.
            static constexpr const char* kKeys[] = {"CC", "SC", "TO", "CA", "RE", "CH",
                                                    "CT", "ST", "SV", "RT", "NO", "EA"};
            std::string lacking;
            std::size_t present = 0;
            for (const char* key : kKeys) {
                if (ini.ValueExists(host, key))
                    ++present;
                else
                    lacking += std::string(lacking.empty() ? "" : ", ") + key;
            }
            // The last entry holding the first keys only was cut off there.
            bool cut = n + 1 == sections.size() && present > 0;
            // With only CC, SC and TO present, the first three keys all exist and the entry is
            // reported as cut off after TO. With CC and TO only, the second key is absent, so it
            // is reported as missing keys instead.
            for (std::size_t k = 0; cut && k < present; ++k) cut = ini.ValueExists(host, kKeys[k]);
            if (!lacking.empty())
                ini.Refuse("[" + host + "] " + lacking +
                           (cut ? " (its entry is cut off after " + std::string(kKeys[present - 1]) + ")"
                                : std::string(" (missing from its entry)")));
        }
        // The server is kept even when keys were lacking. Servers is not emptied first, so loading
        // adds to what the list already holds.
        auto s = std::make_unique<TServer>();
        s->HostName = host;
        s->CountryCode = ini.ReadString(host, "CC", "");
        s->StateCode = ini.ReadString(host, "SC", "");
        s->Town = ini.ReadString(host, "TO", "");
        s->Calls = ini.ReadInteger(host, "CA", 0);
        s->Responses = ini.ReadInteger(host, "RE", 0);
        s->Checked = ini.ReadInteger(host, "CH", 0);
        s->CallTimes = ini.ReadInteger(host, "CT", 1);
        s->Stratum = ini.ReadInteger(host, "ST", 1);
        s->Version = ini.ReadInteger(host, "SV", 4);
        s->MeanRoundTrip = ini.ReadFloat(host, "RT", 0);
        s->Latitude = ini.ReadFloat(host, "NO", 1000);
        s->Longitude = ini.ReadFloat(host, "EA", 1000);
        Servers.push_back(std::move(s));
    }
    CalcDistances();
    // The snapshot is taken only for the working list and only after a problem. The destructor
    // compares it with the current text to tell whether the servers have changed since.
    UnreadListText.clear();
    if (path == ListFile && ini.HasProblem())
        UnreadListText = ServersText();
    ini.ReportProblems();
}

// Builds the text in memory through WriteServers, the same path as saving, so two equal texts mean
// that the same values would be saved.
std::string TServers::ServersText() const
{
    core::IniFile ini;
    WriteServers(ini);
    return ini.Lines().Text();
}

void TServers::WriteServers(core::IniFile& ini) const
{
    for (const auto& s : Servers) {
        const std::string& h = s->HostName;
        if (ini.SectionExists(h)) continue;  // one section per host name: the first one's values
        ini.WriteString(h, "CC", s->CountryCode);
        ini.WriteString(h, "SC", s->StateCode);
        ini.WriteString(h, "TO", s->Town);
        ini.WriteInteger(h, "CA", s->Calls);
        ini.WriteInteger(h, "RE", s->Responses);
        ini.WriteInteger(h, "CH", s->Checked);
        ini.WriteInteger(h, "CT", s->CallTimes);
        ini.WriteInteger(h, "ST", s->Stratum);
        ini.WriteInteger(h, "SV", s->Version);
        ini.WriteFloat(h, "RT", s->MeanRoundTrip);
        ini.WriteFloat(h, "NO", s->Latitude);
        ini.WriteFloat(h, "EA", s->Longitude);
    }
}

// An empty name means the working list. The result is that of UpdateFile; an error while creating
// the folder does not end the call.
bool TServers::SaveToFile(const std::string& fileName)
{
    const std::string path = fileName.empty() ? ListFile : fileName;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    core::IniFile ini(path);
    // Starts from an empty text, so servers deleted from the list lose their sections too. It is
    // also needed because WriteServers skips a host whose section already exists, which would keep
    // the old values.
    ini.SetText("");
    WriteServers(ini);
    return ini.UpdateFile();
}

void TServers::ReadLocation()
{
    Latitude = Location.ReadFloat("Settings", "North", 0);
    Longitude = Location.ReadFloat("Settings", "East", 0);
    // A missing key counts as 1, so a folder without a settings file is treated as a first start.
    StartedFirstTime = Location.ReadInteger("Settings", "StartedFirstTime", 1);
    Location.ReportProblems();
}

void TServers::WriteLocation()
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(Location.FileName()).parent_path(),
                                        ec);
    Location.WriteFloat("Settings", "North", Latitude);
    Location.WriteFloat("Settings", "East", Longitude);
    // From here on the next start reads the working list instead of the backup.
    Location.WriteInteger("Settings", "StartedFirstTime", 0);
    StartedFirstTime = 0;
    Location.UpdateFile();
}

std::string TServers::LocationText() const
{
    return core::FormatFixed(Latitude, 12, 7) + "," + core::FormatFixed(Longitude, 12, 7);
}

// Returns the first match, or null when there is none. The list keeps ownership; the pointer
// survives sorting and growth, because only the owning pointers move, and ends when that server is
// deleted.
TServer* TServers::Find(const std::string& host)
{
    if (!UsableHost(host)) return nullptr;
    for (auto& s : Servers)
        if (s->HostName == host) return s.get();
    return nullptr;
}

// Appends without looking for the same name, so duplicates can arise; on saving, the first one's
// values are written.
void TServers::Add(const std::string& host, const std::string& country, const std::string& state,
                   const std::string& town, int stratum, int version, int checked, int callTimes,
                   long double latitude, long double longitude)
{
    if (!UsableHost(host)) return;
    auto s = std::make_unique<TServer>();
    s->HostName = host;
    Servers.push_back(std::move(s));
    TServer& added = *Servers.back();
    added.CountryCode = country;
    added.StateCode = state;
    added.Town = town;
    added.Stratum = stratum;
    added.Version = version;
    added.Checked = checked;
    added.CallTimes = callTimes;
    added.Latitude = latitude;
    added.Longitude = longitude;
    // The capitalised arguments are the observer's stored position, the lower-case ones the new
    // server's.
    added.Distance = Distance(Latitude, Longitude, latitude, longitude);
}

void TServers::AddHost(const std::string& host)
{
    if (!UsableHost(host)) return;
    auto s = std::make_unique<TServer>();
    s->HostName = host;
    Servers.push_back(std::move(s));
}

// The host name is the lookup key and cannot be changed here. The call counts and the mean round
// trip stay as they were.
void TServers::Edit(const std::string& host, const std::string& country, const std::string& state,
                    const std::string& town, int stratum, int version, int checked, int callTimes,
                    long double latitude, long double longitude)
{
    TServer* s = Find(host);
    if (!s) return;
    s->CountryCode = country;
    s->StateCode = state;
    s->Town = town;
    s->Stratum = stratum;
    s->Version = version;
    s->Checked = checked;
    s->CallTimes = callTimes;
    s->Latitude = latitude;
    s->Longitude = longitude;
}

void TServers::SetCheckedByHost(const std::string& host, int value)
{
    if (TServer* s = Find(host)) s->Checked = value;
}

void TServers::SetCheckedByIndex(int index, int value)
{
    if (index >= 0 && index < Count()) Servers[static_cast<std::size_t>(index)]->Checked = value;
}

// An index outside the list yields the name "nul" and 0, so both outputs are set in either case.
void TServers::GetHostAndChecked(int index, std::string& host, int& checked) const
{
    if (index >= 0 && index < Count()) {
        host = At(index).HostName;
        checked = At(index).Checked;
    } else {
        host = "nul";
        checked = 0;
    }
}

void TServers::Delete(int index)
{
    if (index >= 0 && index < Count()) Servers.erase(Servers.begin() + index);
}

void TServers::DeleteAllExcept(const std::string& key, const std::string& value)
{
    std::function<bool(const TServer&)> keep;
    const long double number = core::TextToFloatDef(value, 1);
    // A value that is no whole number counts as 1 for Stratum and Checked: both "abc" and "2.5"
    // select 1.
    const int wanted = static_cast<int>(number) == number ? static_cast<int>(number) : 1;
    if (key == "CountryCode") keep = [&](const TServer& s) { return s.CountryCode == value; };
    else if (key == "HostName") keep = [&](const TServer& s) { return s.HostName == value; };
    else if (key == "StateCode") keep = [&](const TServer& s) { return s.StateCode == value; };
    else if (key == "Town") keep = [&](const TServer& s) { return s.Town == value; };
    else if (key == "Stratum") keep = [&](const TServer& s) { return s.Stratum == wanted; };
    else if (key == "Checked") keep = [&](const TServer& s) { return s.Checked == wanted; };
    else return;
    // Reached only with a known key; any other key has returned above and leaves the list whole.
    // The lambdas hold references to locals, which is fine as they are used only within this call.
    std::erase_if(Servers, [&](const auto& s) { return !keep(*s); });
}

void TServers::Cut(int index)
{
    if (index < 0 || index >= Count()) return;
    Held = std::move(Servers[static_cast<std::size_t>(index)]);
    // Must follow the move at once: the slot is now a null pointer, and the loops over Servers
    // dereference every element without a test.
    Servers.erase(Servers.begin() + index);
}

void TServers::Copy(int index)
{
    if (index < 0 || index >= Count()) return;
    // A copy of its own, so later edits of the listed server do not reach the held one.
    Held = std::make_unique<TServer>(At(index));
}

void TServers::Paste(const std::string& host)
{
    if (!UsableHost(host)) return;
    if (Held) {
        Held->HostName = host;
        // The move empties Held, so one cut or copy serves one paste; the next paste adds a server
        // with only its name set.
        Servers.push_back(std::move(Held));
    } else {
        AddHost(host);
    }
}

void TServers::SetLocation(long double latitude, long double longitude)
{
    Latitude = latitude;
    Longitude = longitude;
    // Every stored distance was measured from the old position.
    CalcDistances();
}

void TServers::AddCallResult(const std::string& host, int noAnswer, long double roundTrip)
{
    if (!UsableHost(host)) return;
    // Runs through the whole list, so all entries with this host name are updated, unlike Find,
    // which stops at the first.
    for (auto& s : Servers) {
        if (s->HostName != host) continue;
        ++s->Calls;
        if (noAnswer == 0) {
            ++s->Responses;
            // Running mean without a history; Responses already includes this answer. With a mean
            // of 20 over 4 answers, a round trip of 30 gives (30 + 20 * 4) / 5 = 22. Unanswered
            // calls raise Calls only.
            s->MeanRoundTrip = (roundTrip + s->MeanRoundTrip * (s->Responses - 1)) / s->Responses;
        }
    }
}

// After each outer pass the largest remaining element stands at i. Only a result above 0 swaps, so
// equal servers keep their order: sorting by name and then by country leaves the names sorted
// within each country.
void TServers::BubbleSort(const Comparator& compare)
{
    for (int i = Count() - 1; i >= 0; --i)
        for (int j = 1; j <= i; ++j)
            if (compare(*Servers[static_cast<std::size_t>(j - 1)],
                        *Servers[static_cast<std::size_t>(j)]) > 0)
                std::swap(Servers[static_cast<std::size_t>(j - 1)],
                          Servers[static_cast<std::size_t>(j)]);
}

void TServers::SortByName()
{
    BubbleSort([](const TServer& a, const TServer& b) {
        return CompareText(Upper(a.HostName), Upper(b.HostName));
    });
}

void TServers::SortByExtension()
{
    BubbleSort([](const TServer& a, const TServer& b) {
        return CompareText(Upper(HostExtension(a.HostName)), Upper(HostExtension(b.HostName)));
    });
}

void TServers::SortByCountry()
{
    BubbleSort([](const TServer& a, const TServer& b) {
        return CompareText(Upper(a.CountryCode), Upper(b.CountryCode));
    });
}

void TServers::SortByStratum()
{
    BubbleSort([](const TServer& a, const TServer& b) { return CompareNumber(a.Stratum, b.Stratum); });
}

// Servers without a known position carry 99999, beyond any distance on the globe, and so come
// last.
void TServers::SortByDistance()
{
    BubbleSort(
        [](const TServer& a, const TServer& b) { return CompareNumber(a.Distance, b.Distance); });
}

void TServers::SortByPerformance()
{
    // Brings the ratings up to date first, since AddCallResult changes the counts but not
    // Performance.
    CalcPerformance();
    BubbleSort([](const TServer& a, const TServer& b) {
        return CompareNumber(a.Performance, b.Performance);
    });
}

// Lower is better. With a mean round trip of 20 and stratum 2, 10 answers to 10 calls give 20 + 40
// = 60, but 5 answers give 20 * 2^4 + 40 = 360, so lost answers weigh heavily.
void TServers::CalcPerformance()
{
    for (auto& s : Servers) {
        long double r = s->Responses, c = s->Calls;
        // Avoids dividing by zero and rates silence harshly: 3 calls without an answer count as a
        // ratio of 30.
        if (r == 0) {
            r = 1;
            c = 10 * c;
        }
        const long double rt = s->MeanRoundTrip;
        // A mean of 0 means nothing was measured; without the fixed 10000 such a server would rate
        // 0 and sort first.
        s->Performance = rt == 0 ? 10000 : rt * std::pow(c / r, 4) + rt * s->Stratum;
    }
}

void TServers::CalcDistances()
{
    for (auto& s : Servers) s->Distance = Distance(Latitude, Longitude, s->Latitude, s->Longitude);
}

// Distance over a flattened globe, in the unit of the radius a: a great-circle length D, then a
// correction proportional to the flattening f. Angles are taken in degrees. Two points on the
// equator 90 degrees apart give S = C = 0.5, w = pi/4 and no correction, so about 10018.8.
long double TServers::Distance(long double lat1, long double lon1, long double lat2,
                               long double lon2)
{
    // A latitude of exactly 1000 is the mark for an unknown position, so it must be caught before
    // the conversion to radians.
    if (lat1 == 1000 || lat2 == 1000 || lon1 == -1000 || lon2 == -1000) return 99999;
    constexpr long double a = 6378.14L;
    constexpr long double f = 1.0L / 298.257L;
    const long double rad = kPi / 180;
    lat1 *= rad;
    lat2 *= rad;
    lon1 = -lon1 * rad;
    lon2 = -lon2 * rad;
    const long double F = (lat1 + lat2) / 2, G = (lat1 - lat2) / 2, L = (lon1 - lon2) / 2;
    const auto sq = [](long double x) { return x * x; };
    const long double sG = sq(std::sin(G)), cG = sq(std::cos(G));
    const long double sF = sq(std::sin(F)), cF = sq(std::cos(F));
    const long double sL = sq(std::sin(L)), cL = sq(std::cos(L));
    const long double S = sG * cL + cF * sL;
    const long double C = cG * cL + sF * sL;
    // The formula divides 0 by 0 at these two ends; a NaN would break sorting.
    if (S <= 0) return 0;
    // Opposite points of the globe: half the circumference.
    if (C <= 0) return kPi * a;
    const long double w = std::atan(std::sqrt(S / C));
    const long double R = std::sqrt(S * C) / w;
    const long double D = 2 * w * a;
    const long double H1 = (3 * R - 1) / (2 * C);
    const long double H2 = (3 * R + 1) / (2 * S);
    return D * (1 + f * H1 * sF * cG - f * H2 * cF * sG);
}

} // namespace timesync
