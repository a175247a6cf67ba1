// The NMEA parser: the state machine and checksum, the fields of each
// sentence, and a stream cut into pieces or mixed with garbage.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "timesync/nmea_parser.h"
#include "tests/timesync/nmea_sentence.h"

using timesync::CNMEAParser;
using timesync::NMEATime;

namespace {

// Takes the sentence body without its dollar sign. One character precedes the body in the result,
// so the checksum part starts at body.size() + 1.
constexpr auto Sentence = gps_test::NmeaSentence;

// Passes pointer and length, so zero bytes in the random noise reach the parser too and do not end
// the input early.
void Feed(CNMEAParser& p, const std::string& s)
{
    p.FeedBuffer(s.data(), static_cast<int>(s.size()));
}

// Everything but the receive state, as a comparable text.
std::string ValueState(const CNMEAParser& p)
{
    char buf[1024];
    // SentenceCount stands alone before the first '|'. Reset() keeps that count, so tests that
    // compare states after a Reset() cut the text at this bar; a new field belongs behind it.
    std::snprintf(buf, sizeof buf,
                  "%d|%d:%d:%d.%d %d %.9f %.9f %d %d %.6f %.6f %d|%c %d %d %.3f %d|%d %d|"
                  "%c %s %s %d|%d:%d:%d.%d %d %c %.9f %.9f %.4f %.4f %d/%d/%d %d %.3f %d|"
                  "%d:%d:%d.%d %d %d/%d/%d %d %d|%.9f %.9f %d:%d:%d.%d %d %c %c",
                  p.SentenceCount, p.GGATime.Hour, p.GGATime.Minute, p.GGATime.Second,
                  p.GGATime.Hundredths, p.GGATimePresent, p.GGALatitude, p.GGALongitude,
                  p.GGAGPSQuality, p.GGANumOfSatsInUse, p.GGAAltitude, p.GGAVertSpeed,
                  p.GGACount, p.GSAMode, p.GSAFixMode, p.GSASatsInSolution[0], p.GSAPDOP,
                  p.GSACount, p.GSVTotalNumSatsInView, p.GSVCount, p.RMBDataStatus,
                  p.RMBOriginWaypoint.c_str(), p.RMBDestWaypoint.c_str(), p.RMBCount,
                  p.RMCTime.Hour, p.RMCTime.Minute, p.RMCTime.Second, p.RMCTime.Hundredths,
                  p.RMCTimePresent, p.RMCDataValid, p.RMCLatitude, p.RMCLongitude,
                  p.RMCGroundSpeed, p.RMCMagVar, p.RMCDay, p.RMCMonth, p.RMCYear,
                  p.RMCDatePresent, p.RMCCourse, p.RMCCount, p.ZDATime.Hour, p.ZDATime.Minute,
                  p.ZDATime.Second, p.ZDATime.Hundredths, p.ZDATimePresent, p.ZDADay,
                  p.ZDAMonth, p.ZDAYear, p.ZDADatePresent, p.ZDACount, p.GLLLatitude,
                  p.GLLLongitude, p.GLLTime.Hour, p.GLLTime.Minute, p.GLLTime.Second,
                  p.GLLTime.Hundredths, p.GLLTimePresent, p.GLLStatus, p.GLLMode);
    std::string s = buf;
    // The satellite table is appended to the string and not printed into buf, so its length does
    // not count against the 1024 bytes.
    for (const auto& sat : p.GSVSatInfo)
        s += "," + std::to_string(sat.PRN) + "/" + std::to_string(sat.Elevation) + "/" +
             std::to_string(sat.Azimuth) + "/" + std::to_string(sat.SignalQuality) + "/" +
             std::to_string(sat.UsedInSolution);
    return s;
}

// The checksum is written out here and not computed by Sentence, so the first test checks the
// parser independently of the helper.
const std::string kZda = "$GPZDA,201530.00,04,07,2002,00,00*60\r\n";

// One second of a receiver with a fix.
std::string ReceiverSecond()
{
    // GSA comes before GSV, the order in which the satellite table test expects UsedInSolution to
    // be filled. The two GSV messages carry four satellites each, eight in all.
    return Sentence("GPRMC,235959.50,A,4807.038,N,01131.000,E,022.4,084.4,311224,003.1,W") +
           Sentence("GPGGA,235959.50,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
           Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") +
           Sentence("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45") +
           Sentence("GPGSV,2,2,08,04,40,083,46,05,17,308,41,09,07,344,39,24,22,228,45") +
           Sentence("GPGLL,4916.45,N,12311.12,W,225444,A,A") +
           Sentence("GPRMB,A,0.66,L,003,004,4917.24,N,12309.57,W,001.3,052.5,000.5,V") +
           Sentence("GPZDA,235959.50,31,12,2024,00,00");
}

} // namespace

TEST(NMEAParser, ZdaExampleSetsTimeDateAndCountsOnceAndWrongChecksumChangesNothing)
{
    CNMEAParser p;
    Feed(p, kZda);
    EXPECT_EQ(p.ZDATime.Hour, 20);
    EXPECT_EQ(p.ZDATime.Minute, 15);
    EXPECT_EQ(p.ZDATime.Second, 30);
    EXPECT_EQ(p.ZDATime.Hundredths, 0);
    EXPECT_TRUE(p.ZDATimePresent);
    EXPECT_EQ(p.ZDADay, 4);
    EXPECT_EQ(p.ZDAMonth, 7);
    EXPECT_EQ(p.ZDAYear, 2002);
    EXPECT_EQ(p.ZDACount, 1);
    EXPECT_EQ(p.SentenceCount, 1u);

    CNMEAParser q;
    std::string before = ValueState(q);
    std::string bad = kZda;
    // Position 2 of "*60" is the second checksum digit, so the sentence now ends in *61 while its
    // body is unchanged.
    bad[bad.find("*60") + 2] = '1';
    Feed(q, bad);
    // The text starts with SentenceCount, so equality also shows that the refused sentence was not
    // counted.
    EXPECT_EQ(ValueState(q), before);
}

TEST(NMEAParser, ChecksumDigitsAndSentenceEnds)
{
    // body whose checksum is 0x6A and one whose checksum is 0x4A.
    struct Case {
        const char* name;
        std::string text;
        // True expects a ZDACount of 1 with the time present, false a count of 0 with no time.
        bool parsed;
    };
    // The ZDA example (checksum 0x60) with two more characters in its last field.
    const std::string body6A = "GPZDA,201530.00,04,07,2002,00,0028";
    // The checksum is the XOR of the body's characters, so two more characters change it by their
    // own XOR: 'a' ^ 'K' = 0x61 ^ 0x4B = 0x2A, and 0x60 ^ 0x2A = 0x4A. In the same way '2' ^ '8' =
    // 0x0A turns 0x60 into 0x6A.
    const std::string body4A = "GPZDA,201530.00,04,07,2002,00,00aK";
    // The cases below spell out these checksums by hand, so the test stops here if a body is
    // edited and its checksum moves.
    ASSERT_EQ(Sentence(body6A).substr(body6A.size() + 1, 3), "*6A");
    ASSERT_EQ(Sentence(body4A).substr(body4A.size() + 1, 3), "*4A");
    const std::vector<Case> cases = {
        {"upper case", "$" + body6A + "*6A\r\n", true},
        {"lower case second digit", "$" + body6A + "*6a\r\n", true},
        {"lower case both", "$" + body4A + "*4a\r\n", true},
        {"lower case first digit", "$" + body4A + "*4A\r\n", true},
        {"wrong checksum", "$" + body4A + "*4B\r\n", false},
        {"non-hex first digit", "$" + body6A + "*G6\r\n", false},
        {"non-hex second digit", "$" + body6A + "*6G\r\n", false},
        {"CR without checksum is refused", "$" + body6A + "\r\n", false},
        {"LF only never ends a sentence", "$" + body6A + "\n", false},
        {"unknown sentence", Sentence("GPXYZ,201530.00"), false},
        {"address of 8 characters", Sentence("GPZDAXYZ,201530.00,04,07,2002"), false},
    };
    for (const Case& c : cases) {
        CNMEAParser p;
        Feed(p, c.text);
        EXPECT_EQ(p.ZDACount, c.parsed ? 1 : 0) << c.name;
        EXPECT_EQ(p.ZDATimePresent, c.parsed) << c.name;
    }
    // An unknown address is counted and ignored; a dropped one not counted.
    CNMEAParser p;
    Feed(p, Sentence("GPXYZ,1"));
    EXPECT_EQ(p.SentenceCount, 1u);
    // Two ways for an address to be too long: eight characters before the comma, and 300
    // characters with no comma at all before the CR.
    Feed(p, Sentence("GPZDAXYZ,1") + "$" + std::string(300, 'x') + "\r");
    EXPECT_EQ(p.SentenceCount, 1u);
}

TEST(NMEAParser, PositionsAndHemispheres)
{
    CNMEAParser p;
    Feed(p, Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
    // The field holds degrees and minutes run together: 4807.038 is 48 + 7.038 / 60 = 48.1173, and
    // 01131.000 is 11 + 31 / 60. South and west make the value negative, and a magnetic variation
    // marked W does the same.
    EXPECT_NEAR(p.RMCLatitude, 48.1173, 1e-9);
    EXPECT_NEAR(p.RMCLongitude, 11.5166666667, 1e-9);
    EXPECT_NEAR(p.RMCMagVar, -3.1, 1e-12);
    EXPECT_EQ(p.RMCDataValid, 'A');
    EXPECT_EQ(p.RMCDay, 23);
    EXPECT_EQ(p.RMCMonth, 3);
    EXPECT_EQ(p.RMCYear, 2094); // two-digit years are read as 20yy
    Feed(p, Sentence("GPRMC,123520,,4807.038,S,01131.000,W,,,,,"));
    EXPECT_NEAR(p.RMCLatitude, -48.1173, 1e-9);
    EXPECT_NEAR(p.RMCLongitude, -11.5166666667, 1e-9);
    EXPECT_EQ(p.RMCDataValid, 'V'); // empty status
    // An absent latitude leaves the previous one.
    Feed(p, Sentence("GPRMC,123521,A,,,,,0,0,230394,,"));
    // The value kept is the southern one from the sentence before, so both a reset to 0 and a lost
    // sign would show.
    EXPECT_NEAR(p.RMCLatitude, -48.1173, 1e-9);

    Feed(p, Sentence("GPGGA,123519,4807.038,N,01131.000,W,1,08,0.9,545.4,M,46.9,M,,"));
    EXPECT_NEAR(p.GGALatitude, 48.1173, 1e-9);
    EXPECT_NEAR(p.GGALongitude, -11.5166666667, 1e-9);
    EXPECT_EQ(p.GGAGPSQuality, 1);
    EXPECT_EQ(p.GGANumOfSatsInUse, 8);
    EXPECT_DOUBLE_EQ(p.GGAAltitude, 545.4);
    Feed(p, Sentence("GPGLL,4916.45,S,12311.12,E,225444,A,D"));
    EXPECT_NEAR(p.GLLLatitude, -(49 + 16.45 / 60), 1e-9);
    EXPECT_NEAR(p.GLLLongitude, 123 + 11.12 / 60, 1e-9);
    EXPECT_EQ(p.GLLMode, 'D');
}

TEST(NMEAParser, TimeAndDateFields)
{
    struct Case {
        const char* field;
        bool accepted;
        int h, m, s, hundredths;
    };
    // Hundredths come from the first two decimals, padded on the right and cut without rounding:
    // .5 gives 50, .05 gives 5 and .567 gives 56. Second 60 is accepted for a leap second, 61 is
    // not.
    const std::vector<Case> cases = {
        {"123519", true, 12, 35, 19, 0},   {"123519.5", true, 12, 35, 19, 50},
        {"123519.05", true, 12, 35, 19, 5}, {"123519.", true, 12, 35, 19, 0},
        {"123519.567", true, 12, 35, 19, 56}, {"000000.00", true, 0, 0, 0, 0},
        {"235960", true, 23, 59, 60, 0},   {"12351", false, 0, 0, 0, 0},
        {"2400000", false, 0, 0, 0, 0},    {"240000", false, 0, 0, 0, 0},
        {"126000", false, 0, 0, 0, 0},     {"125961", false, 0, 0, 0, 0},
        {"12a519", false, 0, 0, 0, 0},     {"123519.x", false, 0, 0, 0, 0},
        {"-12351", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The sevens are a marker: a refused field must leave the caller's time as it was.
        NMEATime t{7, 7, 7, 7};
        EXPECT_EQ(timesync::ParseNMEATime(c.field, t), c.accepted) << c.field;
        if (c.accepted) {
            EXPECT_EQ(t.Hour, c.h) << c.field;
            EXPECT_EQ(t.Minute, c.m) << c.field;
            EXPECT_EQ(t.Second, c.s) << c.field;
            EXPECT_EQ(t.Hundredths, c.hundredths) << c.field;
        } else {
            EXPECT_EQ(t.Hour, 7) << c.field; // untouched
        }
    }

    // A bad time keeps the stored time, and midnight is a real time.
    CNMEAParser p;
    // With every part of the time zero, the flag alone tells midnight from a time that was not
    // received.
    Feed(p, Sentence("GPGGA,000000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,,,"));
    EXPECT_TRUE(p.GGATimePresent);
    Feed(p, Sentence("GPZDA,101010,04,07,2002,00,00"));
    // Time 99 and day 32 are both refused while the checksum is right. The sentence therefore
    // still raises ZDACount to 2, but hour 10 and day 4 stay from the one before.
    Feed(p, Sentence("GPZDA,99,32,07,2002,00,00"));
    EXPECT_EQ(p.ZDATime.Hour, 10);
    EXPECT_EQ(p.ZDADay, 4);
    EXPECT_EQ(p.ZDACount, 2);

    struct DateCase {
        const char* field;
        bool accepted;
    };
    // The fields read ddmmyy. The refused ones have day 0, day 32, month 13, month 0, five digits,
    // seven digits and a letter; 010100 shows that year 00 is valid.
    for (DateCase d : {DateCase{"311224", true}, DateCase{"010100", true}, DateCase{"001224", false},
                       DateCase{"321224", false}, DateCase{"311324", false},
                       DateCase{"310024", false}, DateCase{"31122", false},
                       DateCase{"3112245", false}, DateCase{"31a224", false}}) {
        CNMEAParser q;
        // The seven commas after A leave six fields empty, which puts the date in its place as the
        // ninth field after the address.
        Feed(q, Sentence(std::string("GPRMC,120000,A,,,,,,,") + d.field + ",,"));
        EXPECT_EQ(q.RMCDatePresent, d.accepted) << d.field;
        if (!d.accepted) {
            // 1 January 2000 is the default of a new parser, so a refused date must not have
            // stored even its valid parts, such as day 31 of 311324.
            EXPECT_EQ(q.RMCDay, 1) << d.field;
            EXPECT_EQ(q.RMCMonth, 1) << d.field;
            EXPECT_EQ(q.RMCYear, 2000) << d.field;
        }
    }
}

TEST(NMEAParser, SatelliteTableAndSolution)
{
    CNMEAParser p;
    // Twelve satellite places follow the fix mode, several of them empty, and then the three
    // dilution values; the last is the vertical one.
    Feed(p, Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
    EXPECT_EQ(p.GSAMode, 'A');
    EXPECT_EQ(p.GSAFixMode, 3);
    EXPECT_EQ(p.IsSatelliteUsed(9), 1);
    // The empty places in the list must not make satellite number 0 count as used.
    EXPECT_EQ(p.IsSatelliteUsed(0), 0);
    EXPECT_EQ(p.IsSatelliteUsed(1), 0);
    EXPECT_DOUBLE_EQ(p.GSAVDOP, 2.1);

    Feed(p, Sentence("GPGSV,3,2,11,04,40,083,46,05,17,308,41,09,07,344,,01,22,228,45"));
    // A message fills four entries from (number - 1) * 4, so message 2 writes 4 to 7. Entries 0 to
    // 3 stay zero because message 1 was not sent, and entry 8 because message 3 was not.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p.GSVSatInfo[static_cast<size_t>(i)].PRN, 0) << i;
    EXPECT_EQ(p.GSVSatInfo[4].PRN, 4);
    EXPECT_EQ(p.GSVSatInfo[4].Elevation, 40);
    EXPECT_EQ(p.GSVSatInfo[4].Azimuth, 83);
    EXPECT_EQ(p.GSVSatInfo[4].SignalQuality, 46);
    EXPECT_EQ(p.GSVSatInfo[4].UsedInSolution, 1u);
    // The signal field of satellite 09 is empty and reads as 0.
    EXPECT_EQ(p.GSVSatInfo[6].SignalQuality, 0);
    EXPECT_EQ(p.GSVSatInfo[7].PRN, 1);
    // Satellite 01 is in view but missing from the GSA list above.
    EXPECT_EQ(p.GSVSatInfo[7].UsedInSolution, 0u);
    EXPECT_EQ(p.GSVSatInfo[8].PRN, 0);
    EXPECT_EQ(p.GSVTotalNumSatsInView, 11);
    EXPECT_EQ(p.GSVCount, 1);

    // Out-of-range message counts and numbers are ignored.
    for (const char* body : {"GPGSV,9,1,11,04,40,083,46", "GPGSV,3,10,11,04,40,083,46",
                             "GPGSV,0,1,11,04,40,083,46", "GPGSV,,1,11,04,40,083,46",
                             "GPGSV,3,,11,04,40,083,46"}) {
        Feed(p, Sentence(body));
        // Sentence gives these bodies a correct checksum, so it is their range that keeps the
        // count at 1.
        EXPECT_EQ(p.GSVCount, 1) << body;
    }
    // The last entries are reachable by message 9, never beyond.
    Feed(p, Sentence("GPGSV,8,9,36,30,1,2,3,31,1,2,3,32,1,2,3,33,1,2,3"));
    // Message 9 starts at (9 - 1) * 4 = 32, so its fourth satellite lands in entry 35. It is
    // accepted although the sentence announces 8 messages.
    EXPECT_EQ(p.GSVSatInfo[35].PRN, 33);
}

TEST(NMEAParser, ResetValuesAndGnTalker)
{
    CNMEAParser p;
    Feed(p, ReceiverSecond());
    EXPECT_EQ(p.RMCCount, 1);
    EXPECT_EQ(p.ZDAYear, 2024);
    // Waypoints are kept as text, so the leading zeros survive.
    EXPECT_EQ(p.RMBDestWaypoint, "004");
    uint32_t count = p.SentenceCount;
    p.Reset();
    // Compares everything after the sentence count with a newly built parser; the count itself
    // must survive Reset(), as the next check shows.
    EXPECT_EQ(ValueState(p).substr(ValueState(p).find('|')),
              ValueState(CNMEAParser()).substr(ValueState(CNMEAParser()).find('|')));
    EXPECT_EQ(p.SentenceCount, count);
    EXPECT_EQ(p.RMCDay, 1);
    EXPECT_EQ(p.RMCYear, 2000);
    EXPECT_EQ(p.ZDAMonth, 1);
    EXPECT_EQ(p.RMCDataValid, 'V');
    EXPECT_EQ(p.GLLStatus, 'V');
    EXPECT_EQ(p.GSAMode, 'M');
    EXPECT_EQ(p.RMBDirectionToSteer, '?');

    Feed(p, Sentence("GNRMC,010203.40,A,4807.038,N,01131.000,E,0,0,311224,,"));
    // Reset() cleared the count, so 1 here means that the GN sentence was read.
    EXPECT_EQ(p.RMCCount, 1);
    EXPECT_EQ(p.RMCTime.Hundredths, 40);
    Feed(p, Sentence("GLRMC,020304,A,,,,,0,0,311224,,")); // other talkers are ignored
    // Hour 1 is from the GN sentence; had the GL one been read, it would be 2.
    EXPECT_EQ(p.RMCTime.Hour, 1);
}

TEST(NMEAParser, DollarStartsANewSentenceWhereverItComes)
{
    // Cut sentences: the rest of the stream must still be read.
    const std::string zda = Sentence("GPZDA,201530.00,04,07,2002,00,00");
    // The heads stop in a data field, in the address, right after the '*' and between the two
    // checksum digits, so the '$' that follows arrives in a different receive state each time.
    for (const std::string& head :
         {std::string("$GPRMC,1235"), std::string("$GPRM"), std::string("$GPRMC,123519*"),
          std::string("$GPRMC,123519*4")}) {
        CNMEAParser p;
        Feed(p, head + zda);
        EXPECT_EQ(p.ZDACount, 1) << head;
        EXPECT_EQ(p.RMCCount, 0) << head;
    }
}

TEST(NMEAParser, StreamInPiecesOfAnySizeGivesTheSameState)
{
    // The stream starts outside a sentence and has a GGA cut off in the middle, so the pieces also
    // break up noise and a restart at '$'.
    const std::string stream = "noise\r\n" + ReceiverSecond() + "$GPGGA,cut" + ReceiverSecond();
    CNMEAParser whole;
    Feed(whole, stream);
    EXPECT_EQ(whole.RMCCount, 2);
    // Size 1 puts a break between all neighbouring bytes; the larger sizes move the breaks to
    // other places in the sentences.
    for (size_t piece : {1u, 2u, 3u, 7u, 30u, 255u}) {
        CNMEAParser p;
        for (size_t at = 0; at < stream.size(); at += piece)
            Feed(p, stream.substr(at, piece));
        EXPECT_EQ(ValueState(p), ValueState(whole)) << piece;
    }
}

TEST(NMEAParser, RandomBytesAndCutSentencesNeverCrashAndRejectedSentencesChangeNothing)
{
    // The fixed seed makes a failure repeatable. The numbers are reduced with % and not by a
    // library distribution, whose results may differ between standard libraries.
    std::mt19937 rng(20261214);
    const std::string good = ReceiverSecond();
    CNMEAParser reference;
    Feed(reference, good);
    for (int round = 0; round < 300; ++round) {
        // Random bytes and pieces of good sentences.
        std::string noise;
        int n = static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) {
            // About one draw in fifty adds up to 79 bytes of a good sentence, so that the noise
            // also gets past the address and into the fields; substr shortens a piece at the end
            // of the text.
            if (rng() % 50 == 0) {
                size_t from = rng() % good.size();
                noise += good.substr(from, rng() % 80);
            } else {
                noise.push_back(static_cast<char>(rng() % 256));
            }
        }
        CNMEAParser p;
        Feed(p, noise);
        // Whatever state the noise left, a good second that follows it is
        // read exactly as on a clean parser.
        p.Reset();
        Feed(p, good);
        EXPECT_EQ(ValueState(p).substr(ValueState(p).find('|')),
                  ValueState(reference).substr(ValueState(reference).find('|')))
            << round;

        // A good sentence with one byte changed is dropped as a whole.
        std::string bad = Sentence("GPZDA,201530.00,04,07,2002,00,00");
        // The position runs from 1 to size - 5, which leaves the leading '$' and the last four
        // characters alone.
        size_t at = 1 + rng() % (bad.size() - 5);
        char c = static_cast<char>(rng() % 256);
        // An unchanged byte would leave the sentence valid, and the other four characters frame or
        // divide sentences, so such a draw is skipped and the next round starts.
        if (c == bad[at] || c == '$' || c == '\r' || c == '*' || c == ',')
            continue;
        bad[at] = c;
        CNMEAParser q;
        std::string before = ValueState(q);
        Feed(q, bad);
        // A sentence that was not counted must have left no field behind, even if the changed byte
        // came after valid ones.
        if (q.SentenceCount == 0) {
            EXPECT_EQ(ValueState(q), before) << bad;
        }
    }
}

TEST(NMEAParser, ExtractField)
{
    std::string out;
    // Fields are numbered from 0 and end at a comma or at '*'. The result is 1 for a field with
    // text and 0 for an empty or absent one.
    EXPECT_EQ(CNMEAParser::ExtractField("a,bc,,d*12", out, 1, 25), 1);
    EXPECT_EQ(out, "bc");
    EXPECT_EQ(CNMEAParser::ExtractField("a,bc,,d*12", out, 2, 25), 0);
    // An empty field also clears the output, so "bc" from the call before does not linger.
    EXPECT_EQ(out, "");
    EXPECT_EQ(CNMEAParser::ExtractField("a,bc,,d*12", out, 3, 25), 1);
    EXPECT_EQ(out, "d");
    // The text has fields 0 to 3; what follows the '*' is not a field.
    EXPECT_EQ(CNMEAParser::ExtractField("a,bc,,d*12", out, 4, 25), 0);
    // The limit of 4 yields three characters, one fewer than its value, and a shortened field
    // still returns 1.
    EXPECT_EQ(CNMEAParser::ExtractField("a,bcdefgh", out, 1, 4), 1);
    EXPECT_EQ(out, "bcd");
}
