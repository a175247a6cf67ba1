// The SNTP window's model pieces: its settings file, the offset record,
// the angle reader, the server-table reader and the message files.
#include "timesync/sntp_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "tests/test_support.h"
#include "timesync/ntp_packet.h"

namespace {

using timesync::TSntpSettings;

// Checks each text and byte format of the SNTP code against fixed expected values. The two
// settings tests write an ini file into a fresh folder and read it into a TSntpSettings; the
// second also writes it back and reads the result into another object. The other tests hand
// literals straight to the formatting and parsing functions and touch no files. The message test
// goes from a TNTP1 to bytes and back. Each test builds its own objects, so they can run in any
// order.
TEST(SntpSettings, AFileWithoutTheSectionGivesTheDefaults)
{
    const std::string folder = test_support::FreshOutputFolder("sntp_settings_defaults");
    const std::string file = folder + "Settings1.ini";
    std::ofstream(file) << "[Other]\r\nUseRDTSC=1\r\n";
    TSntpSettings s;
    // A value that is neither the default nor the one under [Other], so the zero expected below
    // shows that Read resets the field and does not take the key from a foreign section.
    s.UseRDTSC = 5;
    s.Read(file);
    EXPECT_EQ(s.CallEverySec, 600);
    EXPECT_EQ(s.WriteOffsetFile, 1);
    EXPECT_EQ(s.SecToDail, 10);
    EXPECT_EQ(s.TarveloWriteOffsetFileAtLine, 10000);
    EXPECT_EQ(s.ServerPort, 123);
    EXPECT_EQ(s.MaxRoundTripMs, 1000);
    for (int TSntpSettings::*zero :
         {&TSntpSettings::UseRDTSC, &TSntpSettings::PanelNr, &TSntpSettings::CalibrateFrq,
          &TSntpSettings::SetTimerI, &TSntpSettings::CallEvery, &TSntpSettings::CallAtStart,
          &TSntpSettings::ExitAfterCalling, &TSntpSettings::ActAsServer, &TSntpSettings::ConnectA,
          &TSntpSettings::HangUpA, &TSntpSettings::NMUDP1Active, &TSntpSettings::TarveloSetTimer,
          &TSntpSettings::TarveloCalibrateTimer, &TSntpSettings::TarveloWriteOffsetFile})
        EXPECT_EQ(s.*zero, 0);
    EXPECT_EQ(s.DialCommand, "");
}

// A full cycle: read a disordered file, write it, then read the written file into a second object,
// so values left over in the first cannot hide a key that was not saved.
TEST(SntpSettings, WrittenBackInKeyOrderWhateverTheFileHeld)
{
    const std::string folder = test_support::FreshOutputFolder("sntp_settings_key_order");
    const std::string file = folder + "setsntp/Settings1.ini";
    std::filesystem::create_directories(folder + "setsntp");
    // Keys out of order and a port nobody can listen on.
    std::ofstream(file) << "[SomeSettings]\r\nSecToDail=25\r\nUseRDTSC=1\r\nServerPort=70000\r\n"
                           "DialCommand=/bin/dial \"my line\"\r\n";
    TSntpSettings s;
    s.Read(file);
    EXPECT_EQ(s.SecToDail, 25);
    EXPECT_EQ(s.UseRDTSC, 1);
    // 70000 is above 65535, the highest UDP port, so Read falls back to the default 123 while the
    // other keys keep their values.
    EXPECT_EQ(s.ServerPort, 123);
    EXPECT_EQ(s.DialCommand, "/bin/dial \"my line\"");
    ASSERT_TRUE(s.Write(file));

    TSntpSettings written;
    written.Read(file);
    const std::string text = test_support::ReadBytes(file);
    // Every key once, in the table's order, ours after the window's 18.
    std::size_t at = 0;
    for (const std::string& key : TSntpSettings::IntegerKeys()) {
        // The line break before the key and the "=" after it force a whole-key match:
        // WriteOffsetFile is not found inside TarveloWriteOffsetFile, nor that one inside
        // TarveloWriteOffsetFileAtLine.
        const auto found = text.find("\r\n" + key + "=", at);
        ASSERT_NE(found, std::string::npos) << key;
        // The next search starts behind this match, so a key written ahead of its predecessor
        // gives npos and fails the test.
        at = found + 1;
    }
    EXPECT_EQ(TSntpSettings::IntegerKeys().size(), 20u);
    EXPECT_EQ(TSntpSettings::IntegerKeys()[17], "TarveloWriteOffsetFileAtLine");
    EXPECT_GT(text.find("DialCommand="), at);
    EXPECT_EQ(written.SecToDail, 25);
    EXPECT_EQ(written.DialCommand, s.DialCommand);
}

// A whole key is printed without decimals (30000), one with a fraction with six (2451545.500000).
// The offset has six decimals even when it is zero, and is rounded: 0.0123456 becomes 0.012346.
TEST(SntpSettings, OffsetRecordKeys)
{
    const struct {
        long double key, offset;
        const char* text;
    } cases[] = {
        {2451545.5L, 0.0123456L, "2451545.500000=0.012346"},
        {30000, -0.25L, "30000=-0.250000"},
        {100, 0, "100=0.000000"},
        {2461023.25L, 1.5L, "2461023.250000=1.500000"},
    };
    for (const auto& c : cases) EXPECT_EQ(timesync::OffsetRecordText(c.key, c.offset), c.text);
}

// Minutes count as 1/60 and seconds as 1/3600 of a degree, so 5:0:36 is 5 + 36/3600 = 5.01, and a
// fourth part is ignored. The minus sign must hold for "-0:30:36" too, where the degrees alone are
// zero. Text that is no angle gives 1000.
TEST(SntpSettings, ParseDegMinSec)
{
    const struct {
        const char* text;
        long double degrees;
    } cases[] = {
        {"48:30", 48.5L}, {"-0:30:36", -0.51L}, {"12.25", 12.25L}, {"", 1000},  {"x", 1000},
        {"48:x", 1000},   {"-118:08:00", -118.133333333333L},  {"5:0:36:99", 5.01L},
        // no angle: beyond a turn, or beyond any finite double
        {"359:59", 359.983333333333L}, {"361", 1000}, {"-888e888", 1000}, {"1:1e4000", 1000},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(static_cast<double>(timesync::ParseDegMinSec(c.text)), static_cast<double>(c.degrees),
                    1e-9)
            << c.text;
}

// Lines without server fields, such as "ok", are skipped and "end;" stops the reading, so two of
// the three server lines are returned.
TEST(SntpSettings, ServerTableLines)
{
    const auto servers = timesync::ParseServerTable(
        "US;CA;time.example.org; ;34:08:00,-118:08:00;\r\n"
        "ok\r\n"
        "DE;BE;ntp.example.de;Berlin;52:30\r\n"
        "end;\r\n"
        "FR;IDF;after.end.fr;Paris;48:50,2:20;\r\n");
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].HostName, "time.example.org");
    // The town field holds a single blank, for which the reader puts in this placeholder.
    EXPECT_EQ(servers[0].Town, "zzz?");
    EXPECT_NEAR(static_cast<double>(servers[0].Latitude), 34.1333, 1e-4);
    EXPECT_NEAR(static_cast<double>(servers[0].Longitude), -118.1333, 1e-4);
    // No ';' after the coordinates: no position.
    EXPECT_EQ(servers[1].Latitude, 1000);
    EXPECT_EQ(servers[1].Longitude, 1000);
    EXPECT_EQ(servers[1].Town, "Berlin");
}

TEST(SntpSettings, MessageFilesRoundTripAndAShortFileChangesNothing)
{
    timesync::TNTP1 m;
    m.FillTestValues();
    m.SetPrecision(-10);
    // Four different bytes, so that a swapped byte order shows in the file.
    m.DestinationSec = 0x01020304;
    m.DestinationFrac = 0xA0B0C0D0;
    m.Host = std::string(40, 'h');  // longer than the 30 bytes of the file
    const auto full = timesync::MessageFileBytes(m, true);
    ASSERT_EQ(full.size(), timesync::kMessageFileBytes);
    EXPECT_EQ(full[180], 0x04);  // host order, little endian
    EXPECT_EQ(full[217], 'h');

    timesync::TNTP1 back;
    ASSERT_TRUE(timesync::ReadMessageFile(full, true, back));
    EXPECT_EQ(back.Header, m.Header);
    EXPECT_EQ(back.GetPrecision(), -10);
    EXPECT_EQ(back.TransmitSec, m.TransmitSec);
    EXPECT_EQ(back.DestinationFrac, m.DestinationFrac);
    EXPECT_EQ(back.Host, std::string(30, 'h'));

    timesync::TNTP1 kept;
    // A marker: a refused read must leave the object as it was, and the same object goes through
    // all the sizes.
    kept.SetStratum(7);
    for (std::size_t size : {std::size_t{0}, std::size_t{47}, std::size_t{217}, std::size_t{219}}) {
        std::vector<std::uint8_t> bytes = full;
        // Cuts the valid file short or, for 219, adds a zero byte, so the length alone is the
        // reason for the refusal.
        bytes.resize(size, 0);
        EXPECT_FALSE(timesync::ReadMessageFile(bytes, true, kept)) << size;
        EXPECT_EQ(kept.GetStratum(), 7) << size;
    }
    const auto reply = timesync::MessageFileBytes(m, false);
    ASSERT_EQ(reply.size(), timesync::kRecordFileBytes);
    // The shorter form is read with the same flag it was written with; this time the read succeeds
    // and replaces the marker's header.
    EXPECT_TRUE(timesync::ReadMessageFile(reply, false, kept));
    EXPECT_EQ(kept.Header, m.Header);
}

} // namespace
