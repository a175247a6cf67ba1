/*
 * Checks the NTP packet record TNTP1, from time conversion through header bit fields and reply
 * handling to its bytes on the wire. The tests fill local packets through setters or directly,
 * then read them back as numbers, report lines or bytes. Hex and Bytes convert between byte
 * vectors and hex text, so datagrams can be written as strings. Setters that take a time expect
 * TDateTime days, where 2.0 is NTP second zero (1900-01-01 0h) and 2.5 is second 43200.
 */
#include "timesync/ntp_packet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using timesync::TNTP1;

namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string s;
    char b[4];
    for (auto v : bytes) {
        // Two digits even for small values keep each byte at a fixed place in the text; b holds
        // them and the terminator.
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

std::vector<std::uint8_t> Bytes(const std::string& hex)
{
    std::vector<std::uint8_t> out;
    // Comparing i + 1 avoids unsigned underflow on an empty string and drops an odd last digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

TEST(NtpPacket, TimestampConversions)
{
    // Starting at 1 makes the zeros below prove that the call wrote both parts.
    std::uint32_t s = 1, f = 1;
    TNTP1::TDateTimeToTimestamp(2.0L, s, f);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(f, 0u);
    TNTP1::TDateTimeToTimestamp(2.5L, s, f);
    EXPECT_EQ(s, 43200u);
    EXPECT_EQ(f, 0u);
    // The fraction is scaled by 2^32 - 1, so a full one is exactly a second.
    EXPECT_EQ(TNTP1::TimestampToSeconds(0, 4294967295u), 1.0L);
    TNTP1::SecondsToTimestamp(10.5L, s, f);
    EXPECT_EQ(s, 10u);
    // 0.5 * 4294967295 = 2147483647.5, cut rather than rounded up.
    EXPECT_EQ(f, 2147483647u);
}

TEST(NtpPacket, TimesAfterTheWrapOf2036ComeBackAsThemselves)
{
    // 2040-01-01 0h and 2030-01-01 0h as TDateTime (days since 1899-12-30).
    for (long double t : {51136.0L, 47484.0L}) {
        std::uint32_t s = 0, f = 0;
        TNTP1::TDateTimeToTimestamp(t, s, f);
        EXPECT_NEAR(static_cast<double>(TNTP1::TimestampToTDateTime(s, f)), static_cast<double>(t),
                    1e-9);
    }
    std::uint32_t s = 0, f = 0;
    TNTP1::TDateTimeToTimestamp(51136.0L, s, f);
    // 51134 days after 1900 are 4417977600 s, which leaves 123010304 after the wrap. The 2030 date
    // gives 4102444800, top bit set, and needs no wrap.
    EXPECT_LT(s, 0x80000000u);  // wrapped modulo 2^32
    EXPECT_EQ(TNTP1::TimestampDateTimeText(s, f), "2040-01-01 00:00:00.000");
}

TEST(NtpPacket, HeaderFieldsKeepTheirNeighbours)
{
    TNTP1 p;
    p.SetVN(4);
    p.SetMode(4);
    p.SetStratum(3);
    p.SetPrecision(-10);
    // Two's complement in the low byte: 256 - 10 = 246. The sign must not spill into the poll byte
    // above it.
    EXPECT_EQ(p.Header & 0xFF, 246u);
    EXPECT_EQ(p.GetPrecision(), -10);
    EXPECT_EQ(p.GetLI(), 0);
    EXPECT_EQ(p.GetVN(), 4);
    EXPECT_EQ(p.GetMode(), 4);
    EXPECT_EQ(p.GetStratum(), 3);
    EXPECT_EQ(p.GetPoll(), 0);
    EXPECT_EQ(p.FieldText(5), "Precision -10  =  2 ^ -10 sec ");
    p.FillTestValues();
    // 0x53 is 01 010 011 in binary: LI 1, version 2, mode 3. Stratum 4, poll 5 and precision 6
    // follow, one byte each.
    EXPECT_EQ(p.Header, 0x53040506u);
    EXPECT_EQ(p.FieldText(4), "Poll      5 = 32 sec ");
    EXPECT_EQ(p.FieldText(0), "LI        1 last minute has 61 seconds ");
    EXPECT_EQ(p.FieldText(2), "Mode      3 client ");
    p.Header = 0x80000001u;
    EXPECT_EQ(p.HeaderWordBits(), "1" + std::string(30, '0') + "1");
}

TEST(NtpPacket, OffsetAndRoundTripLeaveOutTheServersHoldTime)
{
    TNTP1 p;
    TNTP1::SecondsToTimestamp(0, p.OriginateSec, p.OriginateFrac);
    TNTP1::SecondsToTimestamp(10, p.ReceiveSec, p.ReceiveFrac);
    TNTP1::SecondsToTimestamp(11, p.TransmitSec, p.TransmitFrac);
    TNTP1::SecondsToTimestamp(3, p.DestinationSec, p.DestinationFrac);
    long double rt = 0, off = 0;
    // Round trip is (3 - 0) - (11 - 10) = 2; offset is ((10 - 0) + (11 - 3)) / 2 = 9.
    p.CalcOffsetAndRoundTrip(rt, off);
    EXPECT_EQ(rt, 2.0L);
    EXPECT_EQ(off, 9.0L);
    EXPECT_EQ(p.FieldText(-2), "Round Trip 2.000000");
    EXPECT_EQ(p.FieldText(-1), "Offset     9.000000");
}

TEST(NtpPacket, AssignReplyKeepsOwnT1AndT4)
{
    TNTP1 mine;
    mine.SetTransmitTimestamp(2.5L);       // 43200 s
    mine.SetDestinationTimestamp(2.625L);  // 54000 s
    TNTP1 received;
    received.SetMode(4);
    TNTP1::SecondsToTimestamp(7777, received.OriginateSec, received.OriginateFrac);
    received.SetReceiveTimestamp(2.5625L);  // 48600 s
    received.SetDestinationTimestamp(3.0L);
    received.SentTransmitSec = 4242;
    // T1 comes from the own transmit time, not from the 7777 or 4242 in the reply, and T4 stays at
    // 54000.
    mine.AssignReply(received);
    EXPECT_EQ(mine.GetMode(), 4);
    EXPECT_EQ(mine.OriginateSec, 43200u);
    EXPECT_EQ(mine.SentTransmitSec, 43200u);
    EXPECT_EQ(mine.DestinationSec, 54000u);
    EXPECT_EQ(mine.ReceiveSec, 48600u);
}

TEST(NtpPacket, GoldenBytesOfRequestAndAnswer)
{
    TNTP1 request;
    request.SetVN(4);
    request.SetMode(3);
    request.SetTransmitTimestamp(2.5L);
    EXPECT_EQ(Hex(request.ToBytes()), "23000000" + std::string(72, '0') + "0000a8c000000000");

    TNTP1 answer;
    const auto wire = request.ToBytes();
    answer.FromBytes(wire.data(), wire.size());
    // Must come before SetTransmitTimestamp, which overwrites the client's T1 of 43200 (0xa8c0).
    answer.CopyTransmitToOriginate();
    answer.SetReceiveTimestamp(2.515625L);  // 44550 s
    answer.SetMode(4);
    answer.SetLI(0);
    answer.SetVN(4);
    answer.SetStratum(3);
    answer.SetPrecision(-10);
    answer.SetTransmitTimestamp(2.53125L);  // 45900 s
    answer.RootDelay = -2;
    answer.ReferenceIdentifier = 0x4C4F434Cu;  // "LOCL"
    EXPECT_EQ(Hex(answer.ToBytes()),
              "240300f6"
              "fffffffe"
              "00000000"
              "4c4f434c"
              "0000000000000000"
              "0000a8c000000000"
              "0000ae0600000000"
              "0000b34c00000000");
    TNTP1 back;
    const auto bytes = answer.ToBytes();
    back.FromBytes(bytes.data(), bytes.size());
    EXPECT_EQ(back.RootDelay, -2);
    EXPECT_EQ(back.FieldText(-3), "ReferenceIdentifier: LOCL");
    EXPECT_EQ(back.FieldText(3), "Stratum   3 secondary reference (via NTP or SNTP)");
}

TEST(NtpPacket, LongDatagramsAreCutAndTheDigestIsReadBounded)
{
    // 200 bytes of 'A' after the header: the record takes 180, the digest 128
    // of them, and its report line stops at the area's end.
    std::vector<std::uint8_t> data(48, 0);
    // 48 header bytes, 4 of key identifier and 128 of digest make 180; the other 68 are dropped.
    data.resize(248, 'A');
    TNTP1 p;
    p.FromBytes(data.data(), data.size());
    EXPECT_EQ(p.KeyIdentifier, 0x41414141u);
    EXPECT_EQ(p.FieldText(18), "MessageDigest          " + std::string(128, 'A'));
    // A short datagram leaves the fields it does not reach at zero.
    const auto shortOne = Bytes("2403");
    // p still holds the long datagram, so the zero key shows that FromBytes clears old contents.
    p.FromBytes(shortOne.data(), shortOne.size());
    EXPECT_EQ(p.Header, 0x24030000u);
    EXPECT_EQ(p.KeyIdentifier, 0u);
}

TEST(NtpPacket, SwapByteOrderTwiceChangesNothing)
{
    TNTP1 p;
    p.FillTestValues();
    p.TransmitSec = 0x01020304u;
    p.SwapByteOrder();
    EXPECT_EQ(p.TransmitSec, 0x04030201u);
    EXPECT_EQ(p.Header, 0x06050453u);
    p.SwapByteOrder();
    EXPECT_EQ(p.TransmitSec, 0x01020304u);
    EXPECT_EQ(p.Header, 0x53040506u);
}
