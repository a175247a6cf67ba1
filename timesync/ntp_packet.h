#pragma once
// TNTP1: one SNTP message (the 48-byte NTP header, optional key identifier
// and digest) plus what the client learns from an answer: its arrival time,
// the Transmit time this side sent, round trip and offset.
//
// Fields are held in host order; the wire form is written and read through
// explicit big-endian bytes (ToBytes / FromBytes), never by copying the
// record's memory.
//
// Times come in as TDateTime values (days since 1899-12-30, UT) and go out as
// NTP timestamps: seconds since 1900-01-01 0h UT (modulo 2^32) and a fraction
// scaled by 2^32 - 1. Seconds words with the top bit clear are read as the
// era after 2036-02-07 (the way SNTP clients read them), so a time after the
// wrap comes back as itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace timesync {

// TDateTime of a Julian day (UT), and back.
long double TDateTimeOfJulianDay(long double jd);

class TNTP1 {
public:
    static constexpr std::size_t kHeaderBytes = 48;
    static constexpr std::size_t kDigestBytes = 128;
    // Header, key identifier and digest: the most a datagram fills.
    static constexpr std::size_t kMaxBytes = kHeaderBytes + 4 + kDigestBytes;

    TNTP1() = default;

    // Copies the received record but keeps this record's destination and
    // sent-transmit timestamps, and takes its own sent-transmit time as the
    // Originate, so an offset uses the T1 this side recorded.
    void AssignReply(const TNTP1& received);

    // ---- timestamps (TDateTime values) ----
    void SetTransmitTimestamp(long double tdatetime);
    void SetReceiveTimestamp(long double tdatetime);
    void SetDestinationTimestamp(long double tdatetime);
    void CopyTransmitToOriginate();

    // Reverses the bytes of each of the 13 words header..KeyIdentifier.
    void SwapByteOrder();

    // ---- wire form ----
    // The first 48 bytes, big-endian.
    std::vector<std::uint8_t> ToBytes() const;
    // Takes a datagram: header fields from its first 48 bytes, key
    // identifier and digest from what follows, at most kMaxBytes in all
    // (the rest is cut). Fields the datagram does not reach are zero.
    void FromBytes(const std::uint8_t* data, std::size_t size);

    // ---- conversions ----
    static long double TimestampToSeconds(std::uint32_t seconds, std::uint32_t fraction);
    // Seconds since 1900 with the era rule above (seconds words below 2^31
    // count from 2036-02-07 6:28:16).
    static long double TimestampToEraSeconds(std::uint32_t seconds, std::uint32_t fraction);
    static void SecondsToTimestamp(long double x, std::uint32_t& seconds, std::uint32_t& fraction);
    static void TDateTimeToTimestamp(long double value, std::uint32_t& seconds,
                                     std::uint32_t& fraction);
    static long double TimestampToTDateTime(std::uint32_t seconds, std::uint32_t fraction);

    // Round trip (T4 - T1) - (T3 - T2) and offset ((T2 - T1) + (T3 - T4)) / 2.
    void CalcOffsetAndRoundTrip(long double& roundTrip, long double& offset);

    // ---- header fields ----
    int GetLI() const { return static_cast<int>((Header >> 30) & 0x3); }
    int GetVN() const { return static_cast<int>((Header >> 27) & 0x7); }
    int GetMode() const { return static_cast<int>((Header >> 24) & 0x7); }
    int GetStratum() const { return static_cast<int>((Header >> 16) & 0xFF); }
    int GetPoll() const { return static_cast<int>((Header >> 8) & 0xFF); }
    int GetPrecision() const { return static_cast<int8_t>(Header & 0xFF); }
    void SetLI(int v) { SetBits(30, 0x3, static_cast<std::uint32_t>(v)); }
    void SetVN(int v) { SetBits(27, 0x7, static_cast<std::uint32_t>(v)); }
    void SetMode(int v) { SetBits(24, 0x7, static_cast<std::uint32_t>(v)); }
    void SetStratum(int v) { SetBits(16, 0xFF, static_cast<std::uint32_t>(v)); }
    void SetPoll(int v) { SetBits(8, 0xFF, static_cast<std::uint32_t>(v)); }
    void SetPrecision(std::int8_t v) { SetBits(0, 0xFF, static_cast<std::uint8_t>(v)); }
    void FillTestValues();

    // ---- report ----
    std::string HeaderWordBits() const;
    std::string FieldText(int kind) const;
    std::string TimestampText(int kind) const;
    static std::string TimestampDateTimeText(std::uint32_t seconds, std::uint32_t fraction);

    // Fields, host order.
    std::uint32_t Header = 0;
    std::int32_t RootDelay = 0;
    std::uint32_t RootDispersion = 0;
    std::uint32_t ReferenceIdentifier = 0;
    std::uint32_t ReferenceSec = 0, ReferenceFrac = 0;
    std::uint32_t OriginateSec = 0, OriginateFrac = 0;
    std::uint32_t ReceiveSec = 0, ReceiveFrac = 0;
    std::uint32_t TransmitSec = 0, TransmitFrac = 0;
    std::uint32_t KeyIdentifier = 0;
    std::array<std::uint8_t, kDigestBytes> Digest{};
    std::uint32_t DestinationSec = 0, DestinationFrac = 0;
    std::uint32_t SentTransmitSec = 0, SentTransmitFrac = 0;
    std::string Host;
    long double RoundTrip = 0;
    long double Offset = 0;

private:
    void SetBits(int shift, std::uint32_t mask, std::uint32_t value)
    {
        Header = (Header & ~(mask << shift)) | ((value & mask) << shift);
    }
};

} // namespace timesync
