/*
 * Exercises the time server list: its scoring and distance formulas, loading and saving, editing
 * by host name, and its size limit. Each fixture test works in a folder of its own, and what one
 * TServers object leaves to the next passes through the files there. Tests that check notices put
 * a RecordingNotifier in place before the list loads anything, then compare the texts it
 * collected.
 */
#include "timesync/time_servers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/notifier.h"
#include "tests/test_support.h"

using timesync::TServers;

namespace {

class TimeServersTest : public ::testing::Test {
protected:
    TimeServersTest() : folder(test_support::FreshOutputFolder("time_servers/" + test_support::CurrentTestName()))
    {
        // The list keeps its files in this subfolder, so it has to exist before a TServers is
        // built on the folder.
        std::filesystem::create_directories(folder + "setsntp");
    }
    std::string folder;
};

} // namespace

// No responses at all and a mean round trip of zero are the edge cases of the score: both must
// give a finite number, here 81000.2 and 10000.
TEST_F(TimeServersTest, PerformanceAndDistance)
{
    struct Case {
        int calls, responses;
        long double rt;
        int stratum;
        long double performance;
    };
    for (const Case& c : {Case{10, 5, 0.1L, 2, 1.8L}, Case{3, 0, 0.1L, 2, 81000.2L},
                          Case{3, 3, 0, 2, 10000}}) {
        TServers list(folder);
        list.AddHost("one.example");
        timesync::TServer& s = *list.Find("one.example");
        s.Calls = c.calls;
        s.Responses = c.responses;
        s.MeanRoundTrip = c.rt;
        s.Stratum = c.stratum;
        list.CalcPerformance();
        EXPECT_NEAR(static_cast<double>(s.Performance), static_cast<double>(c.performance), 1e-6);
        // The three cases share one folder, so the host is removed before the next list is built
        // on it.
        list.Delete(0);
    }
    // One degree of latitude on a sphere of radius 6378.14 km would be 111.32 km; the expected
    // 111.14 takes in the flattening of the Earth.
    EXPECT_NEAR(static_cast<double>(TServers::Distance(45, 0, 46, 0)), 111.14, 0.005);
    EXPECT_NEAR(static_cast<double>(TServers::Distance(48.8364L, 2.3372L, 38.9214L, -77.0656L)),
                6181.63, 0.005);
    // The formula's 0/0 ends give numbers, so sorting by distance stays sound.
    EXPECT_EQ(TServers::Distance(10, 20, 10, 20), 0);
    // Opposite points on the equator: half the circumference, about 20037.5 km.
    EXPECT_NEAR(static_cast<double>(TServers::Distance(0, 0, 0, 180)), M_PI * 6378.14, 1e-6);
    EXPECT_EQ(TServers::Distance(1000, 1000, 10, 20), 99999);
    // One coordinate out of range is enough for the "unknown" distance, and it may belong to
    // either point.
    EXPECT_EQ(TServers::Distance(10, 20, 1, -1000), 99999);
}

// The result is what follows the last dot of the host, with a path after "/" or a note after ";"
// cut off. A name without a dot comes back whole.
TEST(TimeServersMath, HostExtension)
{
    EXPECT_EQ(timesync::HostExtension("ntp1.ptb.de"), "de");
    EXPECT_EQ(timesync::HostExtension("time.example.com/path"), "com");
    EXPECT_EQ(timesync::HostExtension("time.example.org;note"), "org");
    EXPECT_EQ(timesync::HostExtension("localhost"), "localhost");
}

TEST_F(TimeServersTest, FirstStartSeedsFromTheBackupAndLaterStartsReadTheList)
{
    // Only the backup is put in the folder, so the first list has to seed itself from it and
    // create NTPServers.ini.
    std::filesystem::copy_file(std::string(TARVELO_SOURCE_DIR) + "/data/setsntp/NTPServersBak.ini",
                               folder + "setsntp/NTPServersBak.ini");
    // The delivered seed and the list the program saves hold whole entries:
    // nothing to name at either start.
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scope(notifier);
    int seeded = 0;
    {
        TServers list(folder);
        seeded = list.Count();
        ASSERT_GE(seeded, 3);
        EXPECT_TRUE(std::filesystem::exists(folder + "setsntp/NTPServers.ini"));
        list.SetLocation(48.8364L, 2.3372L);
        list.AddHost("added.example");
    }
    const std::string settings = test_support::ReadBytes(folder + "setsntp/NTPSettings.ini");
    EXPECT_NE(settings.find("StartedFirstTime=0"), std::string::npos);
    TServers again(folder);
    // The added host is counted too: a second seeding from the backup would have lost it.
    EXPECT_EQ(again.Count(), seeded + 1);
    // Texts()[0] is evaluated only when the expectation fails, that is, when there is a first text
    // to show.
    EXPECT_TRUE(notifier.Texts().empty()) << notifier.Texts()[0];
    EXPECT_EQ(again.LocationText(), "48.8364000,2.3372000");
    // No position in the file: distance 99999, last by distance.
    again.SortByDistance();
    EXPECT_EQ(again.At(again.Count() - 1).HostName, "pool.ntp.org");
    EXPECT_EQ(again.At(again.Count() - 1).Distance, 99999);
}

TEST_F(TimeServersTest, LoadTwiceDoublesAndSaveWritesOneSectionPerHost)
{
    const std::string file = folder + "servers.ini";
    test_support::WriteBytes(file,
                             "[a.example]\r\nCC=DE\r\nCH=1\r\nRT=0.25\r\nNO=50\r\nEA=8\r\n"
                             "[b.example]\r\nST=2\r\n");
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scope(notifier);
    TServers list(folder);
    list.LoadFromFile(file);
    // Loading appends to the list and does not look for hosts already there: 2 + 2 = 4 entries.
    list.LoadFromFile(file);
    ASSERT_EQ(list.Count(), 4);
    // Entries written by hand with a few keys: the defaults that stand in
    // for the rest are named, at each load.
    ASSERT_EQ(notifier.Texts().size(), 2u);
    // An entry has twelve keys. [a.example] gives five of them, so seven are named; [b.example]
    // gives only ST, so eleven are.
    EXPECT_NE(notifier.Texts()[0].find("default values for [a.example] SC, TO, CA, RE, CT, ST, SV (missing from its "
                                       "entry), [b.example] CC, SC, TO, CA, RE, CH, CT, SV, RT, NO, EA (missing "
                                       "from its entry)"),
              std::string::npos)
        << notifier.Texts()[0];
    EXPECT_EQ(list.At(0).CountryCode, "DE");
    EXPECT_EQ(list.At(0).Checked, 1);
    EXPECT_EQ(list.At(0).MeanRoundTrip, 0.25L);
    EXPECT_EQ(list.At(1).CallTimes, 1);
    EXPECT_EQ(list.At(1).Version, 4);
    EXPECT_EQ(list.At(1).Latitude, 1000);
    ASSERT_TRUE(list.SaveToFile(folder + "saved.ini"));
    const std::string saved = test_support::ReadBytes(folder + "saved.ini");
    // First and last occurrence are the same place, so the doubled host was saved once.
    EXPECT_EQ(saved.find("[a.example]"), saved.rfind("[a.example]"));
    // The saved section is complete: keys absent from the file loaded are written out with their
    // defaults, in a fixed order.
    EXPECT_EQ(saved.substr(0, saved.find("[b.example]")),
              "[a.example]\r\nCC=DE\r\nSC=\r\nTO=\r\nCA=0\r\nRE=0\r\nCH=1\r\nCT=1\r\nST=1\r\nSV=4\r\n"
              "RT=0.25\r\nNO=50\r\nEA=8\r\n\r\n");
}

TEST_F(TimeServersTest, EditingAndCallResults)
{
    TServers list(folder);
    list.AddHost("ab");  // too short: ignored everywhere
    EXPECT_EQ(list.Count(), 0);
    list.Add("x.example", "CH", "BE", "Bern", 1, 4, 1, 1, 46.9L, 7.4L);
    list.AddHost("y.example");
    list.AddCallResult("x.example", 0, 0.2L);
    list.AddCallResult("x.example", 0, 0.4L);
    // A non-zero second argument counts as a call without a response. Its round trip of 0 stays
    // out of the mean, which is (0.2 + 0.4) / 2 = 0.3 and not 0.2.
    list.AddCallResult("x.example", 1, 0);
    EXPECT_EQ(list.At(0).Calls, 3);
    EXPECT_EQ(list.At(0).Responses, 2);
    EXPECT_NEAR(static_cast<double>(list.At(0).MeanRoundTrip), 0.3, 1e-15);
    std::string host;
    // A value the call must overwrite: index 2 is one past the last server, which gives the host
    // "nul" and 0.
    int checked = 7;
    list.GetHostAndChecked(2, host, checked);
    EXPECT_EQ(host, "nul");
    EXPECT_EQ(checked, 0);
    list.SortByStratum();  // equal keys: order kept
    EXPECT_EQ(list.At(0).HostName, "x.example");
    // The host added by name alone is not checked, so only x.example stays.
    list.DeleteAllExcept("Checked", "1");
    ASSERT_EQ(list.Count(), 1);
    list.Copy(0);
    // Appends a new entry that takes the copied server's fields under the host name given here.
    list.Paste("z.example");
    EXPECT_EQ(list.At(1).Town, "Bern");
}

// A list of more servers than a list holds: the first ones are read, the
// rest named with the limit, and the list saved holds the servers read.
TEST_F(TimeServersTest, AListBeyondItsLimitReadsTheFirstServersAndNamesTheRest)
{
    const std::string file = folder + "servers.ini";
    std::string text;
    const std::size_t written = timesync::kMaxTimeServers + 7;
    // Every entry has all its keys, so no notice about defaults joins the one about the limit, and
    // exactly one text is expected below.
    for (std::size_t n = 0; n < written; ++n)
        text += "[s" + std::to_string(n) +
                ".example]\r\nCC=DE\r\nSC=\r\nTO=\r\nCA=0\r\nRE=0\r\nCH=1\r\nCT=1\r\nST=1\r\n"
                "SV=4\r\nRT=0.25\r\nNO=50\r\nEA=8\r\n";
    test_support::WriteBytes(file, text);
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scope(notifier);
    TServers list(folder);
    // Taken before the load, so the difference counts only the servers this file brought in.
    const int before = list.Count();
    list.LoadFromFile(file);
    EXPECT_EQ(std::size_t(list.Count() - before), timesync::kMaxTimeServers);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_NE(notifier.Texts()[0].find(std::to_string(written) + " servers (a list holds at most " +
                                       std::to_string(timesync::kMaxTimeServers) + "; the first " +
                                       std::to_string(timesync::kMaxTimeServers) + " are read)"),
              std::string::npos)
        << notifier.Texts()[0];
}
