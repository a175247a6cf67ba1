/*
 * Converts an NTP packet between its bytes on the wire and the members of TNTP1, computes clock
 * offset and round trip from its four timestamps, and writes its fields as text. For a client
 * exchange, SetTransmitTimestamp records the sending time, AssignReply takes over the received
 * packet while keeping the local times, and CalcOffsetAndRoundTrip then needs the destination time
 * to be set. Timestamps are pairs of 32-bit words, seconds since 1900 and a fraction, while
 * callers pass times as TDateTime days counted from 1899-12-30. The seconds wrap every 2^32, so
 * code that compares or displays times goes through TimestampToEraSeconds.
 */
#include "timesync/ntp_packet.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/number_format.h"

namespace timesync {

namespace {

// Used in both directions, so the two conversions stay each other's inverse; changing it in one
// place only would shift every fraction. Half a second becomes 2147483647.
constexpr long double kFractionScale = 4294967295.0L;  // 2^32 - 1, as the format scales
constexpr long double kEra = 4294967296.0L;
constexpr long double kJulianDayOfTDateTimeZero = 2415018.5L;  // 1899-12-30 0h

// Indexed directly by the getters in FieldText, so GetLI must stay within 0 to 3 and GetMode
// within 0 to 7.
const char* const kLiTexts[4] = {" no warning ", " last minute has 61 seconds ",
                                 " last minute has 59 seconds ",
                                 " alarm condition (clock not synchronized) "};
const char* const kModeTexts[8] = {" reserved ",
                                   " symmetric active ",
                                   " symmetric passive ",
                                   " client ",
                                   " server ",
                                   " broadcast ",
                                   " reserved for NTP control message ",
                                   " reserved for private use "};
const char* const kStratumTexts[4] = {" unspecified or unavailable",
                                      " primary reference (e.g., radio clock)",
                                      " secondary reference (via NTP or SNTP)", " reserved"};

// Builds the value by shifts, most significant byte first as NTP sends it, so the result does not
// depend on the byte order of the host.
std::uint32_t ReadWord(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t w)
{
    out.push_back(static_cast<std::uint8_t>(w >> 24));
    out.push_back(static_cast<std::uint8_t>(w >> 16));
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
}

std::uint32_t Swap(std::uint32_t w) { return __builtin_bswap32(w); }

std::string Fixed(long double v) { return core::FormatFixed(v, 12, 6); }

} // namespace

// Julian days begin at noon, hence the half day: 2451545.0 gives 36526.5, noon on 2000-01-01.
long double TDateTimeOfJulianDay(long double jd) { return jd - kJulianDayOfTDateTimeZero; }

void TNTP1::AssignReply(const TNTP1& received)
{
    // Saved first because the assignment below replaces every member, including these local times
    // that no server can supply.
    const std::uint32_t ds = DestinationSec, df = DestinationFrac;
    const std::uint32_t ss = SentTransmitSec, sf = SentTransmitFrac;
    *this = received;
    DestinationSec = ds;
    DestinationFrac = df;
    SentTransmitSec = ss;
    SentTransmitFrac = sf;
    // T1 is taken from what this object sent, not from the copy in the reply. The originate value
    // the reply carried is afterwards found only in `received`.
    OriginateSec = ss;
    OriginateFrac = sf;
}

void TNTP1::SetTransmitTimestamp(long double tdatetime)
{
    TDateTimeToTimestamp(tdatetime, TransmitSec, TransmitFrac);
    // Keeps the words exactly as converted, because AssignReply overwrites the transmit fields
    // with the server's and needs this copy to restore T1.
    SentTransmitSec = TransmitSec;
    SentTransmitFrac = TransmitFrac;
}

void TNTP1::SetReceiveTimestamp(long double tdatetime)
{
    TDateTimeToTimestamp(tdatetime, ReceiveSec, ReceiveFrac);
}

void TNTP1::SetDestinationTimestamp(long double tdatetime)
{
    TDateTimeToTimestamp(tdatetime, DestinationSec, DestinationFrac);
}

void TNTP1::CopyTransmitToOriginate()
{
    // Must run before SetTransmitTimestamp when a request is turned into its answer, or the
    // request's transmit time is already lost.
    OriginateSec = TransmitSec;
    OriginateFrac = TransmitFrac;
}

void TNTP1::SwapByteOrder()
{
    // Reverses each word whatever the host's byte order, so a second call restores the first
    // state. ToBytes and FromBytes do their own ordering and need no swap around them. The digest
    // is a plain byte sequence and stays as it is, as do the local destination and sent times.
    Header = Swap(Header);
    RootDelay = static_cast<std::int32_t>(Swap(static_cast<std::uint32_t>(RootDelay)));
    for (std::uint32_t* w : {&RootDispersion, &ReferenceIdentifier, &ReferenceSec, &ReferenceFrac,
                             &OriginateSec, &OriginateFrac, &ReceiveSec, &ReceiveFrac, &TransmitSec,
                             &TransmitFrac, &KeyIdentifier})
        *w = Swap(*w);
}

std::vector<std::uint8_t> TNTP1::ToBytes() const
{
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes);
    // The order of this list is the wire layout: twelve words, 48 bytes. Key identifier and digest
    // are not written, although FromBytes reads them.
    for (std::uint32_t w : {Header, static_cast<std::uint32_t>(RootDelay), RootDispersion,
                            ReferenceIdentifier, ReferenceSec, ReferenceFrac, OriginateSec,
                            OriginateFrac, ReceiveSec, ReceiveFrac, TransmitSec, TransmitFrac})
        PutWord(out, w);
    return out;
}

void TNTP1::FromBytes(const std::uint8_t* data, std::size_t size)
{
    // Longer input is cut and shorter input is padded with zeros by the buffer, so a packet
    // without key and digest leaves those members at zero and not at their earlier values.
    if (size > kMaxBytes) size = kMaxBytes;
    std::uint8_t buf[kMaxBytes] = {};
    if (size > 0) std::memcpy(buf, data, size);
    // Same order as in ToBytes, plus the key identifier. RootDelay is signed and cannot be reached
    // through these pointers, so its slot is null and the loop assigns it separately.
    std::uint32_t* words[] = {&Header,       nullptr,       &RootDispersion, &ReferenceIdentifier,
                              &ReferenceSec, &ReferenceFrac, &OriginateSec,  &OriginateFrac,
                              &ReceiveSec,   &ReceiveFrac,   &TransmitSec,   &TransmitFrac,
                              &KeyIdentifier};
    for (int i = 0; i < 13; ++i) {
        const std::uint32_t w = ReadWord(buf + 4 * i);
        if (words[i])
            *words[i] = w;
        else
            RootDelay = static_cast<std::int32_t>(w);
    }
    std::memcpy(Digest.data(), buf + 52, kDigestBytes);
}

long double TNTP1::TimestampToSeconds(std::uint32_t seconds, std::uint32_t fraction)
{
    return static_cast<long double>(seconds) + static_cast<long double>(fraction) / kFractionScale;
}

long double TNTP1::TimestampToEraSeconds(std::uint32_t seconds, std::uint32_t fraction)
{
    long double s = TimestampToSeconds(seconds, fraction);
    // Seconds with the top bit clear are taken as lying after the wrap in 2036, those with it set
    // as before it. Seconds 0 therefore gives 4294967296, and an unset timestamp reads as a moment
    // in 2036, not 1900.
    if ((seconds & 0x80000000u) == 0) s += kEra;
    return s;
}

void TNTP1::SecondsToTimestamp(long double x, std::uint32_t& seconds, std::uint32_t& fraction)
{
    // floor and not truncation, so the fraction is never negative: -0.25 gives whole -1 and a
    // fraction of 0.75, and the seconds wrap to 4294967295.
    const long double whole = std::floor(x);
    // Modulo 2^32 also for times before 1900 or after the wrap.
    long double wrapped = std::fmod(whole, kEra);
    if (wrapped < 0) wrapped += kEra;
    seconds = static_cast<std::uint32_t>(wrapped);
    fraction = static_cast<std::uint32_t>(std::trunc((x - whole) * kFractionScale));
}

void TNTP1::TDateTimeToTimestamp(long double value, std::uint32_t& seconds, std::uint32_t& fraction)
{
    // Day 2 of TDateTime is 1900-01-01, where NTP seconds start, so 2.5 becomes 43200 seconds.
    SecondsToTimestamp((value - 2.0L) * 86400.0L, seconds, fraction);
}

long double TNTP1::TimestampToTDateTime(std::uint32_t seconds, std::uint32_t fraction)
{
    return TimestampToEraSeconds(seconds, fraction) / 86400.0L + 2.0L;
}

void TNTP1::CalcOffsetAndRoundTrip(long double& roundTrip, long double& offset)
{
    // Extending all four times first keeps the differences right across the wrap: sent at second
    // 4294967295 and received at second 1 is 2 seconds apart, not a huge negative number.
    const long double t1 = TimestampToEraSeconds(OriginateSec, OriginateFrac);
    const long double t2 = TimestampToEraSeconds(ReceiveSec, ReceiveFrac);
    const long double t3 = TimestampToEraSeconds(TransmitSec, TransmitFrac);
    const long double t4 = TimestampToEraSeconds(DestinationSec, DestinationFrac);
    // The server's hold time (T3 - T2) is not part of the path.
    RoundTrip = (t4 - t1) - (t3 - t2);
    // Averages the apparent difference of both directions, so equal delays cancel out. With T1 =
    // 10.0, T2 = 15.1, T3 = 15.2 and T4 = 10.3 the round trip is 0.3 - 0.1 = 0.2 and the offset
    // (5.1 + 4.9) / 2 = 5.0; a positive offset means the server's clock is ahead.
    Offset = ((t2 - t1) + (t3 - t4)) / 2;
    // The results are also kept in the members, from which FieldText prints them for kinds -2 and
    // -1.
    roundTrip = RoundTrip;
    offset = Offset;
}

void TNTP1::FillTestValues()
{
    SetLI(1);
    SetVN(2);
    SetMode(3);
    SetStratum(4);
    SetPoll(5);
    SetPrecision(6);
}

std::string TNTP1::HeaderWordBits() const
{
    std::string s;
    // Runs from bit 31 down, so the text reads like the word written in binary, always with 32
    // characters.
    for (int bit = 31; bit >= 0; --bit) s += ((Header >> bit) & 1) ? '1' : '0';
    return s;
}

// Kinds from -4 to -1 are the host, the identifier as letters and the computed results; from 0 on
// they follow the order of the packet. An unknown kind gives an empty string.
std::string TNTP1::FieldText(int kind) const
{
    const auto u = [](std::uint32_t w) { return std::to_string(w); };
    switch (kind) {
    case -4: return "From IP: " + Host;
    case -3: {
        if (ReferenceIdentifier == 0) return "ReferenceIdentifier:     ";
        std::string id;
        // Takes the four bytes as characters, highest first, so 0x4C4F434C reads "LOCL". Kind 8
        // shows the same word as a number.
        for (int shift = 24; shift >= 0; shift -= 8)
            id += static_cast<char>((ReferenceIdentifier >> shift) & 0xFF);
        return "ReferenceIdentifier: " + id;
    }
    case -2: return "Round Trip " + Fixed(RoundTrip);
    case -1: return "Offset     " + Fixed(Offset);
    case 0: return "LI        " + std::to_string(GetLI()) + kLiTexts[GetLI()];
    case 1: return "VN        " + std::to_string(GetVN());
    case 2: return "Mode      " + std::to_string(GetMode()) + kModeTexts[GetMode()];
    case 3: {
        const int st = GetStratum();
        // Maps the byte to four texts: 0, 1, 2 to 15, and everything from 16 up as reserved.
        const int t = st == 0 ? 0 : st == 1 ? 1 : st <= 15 ? 2 : 3;
        return "Stratum   " + std::to_string(st) + kStratumTexts[t];
    }
    case 4: {
        const int p = GetPoll();
        // Poll is a byte; 2^p past 2^63 is written as a general number.
        const std::string interval = p < 64 ? std::to_string(std::uint64_t{1} << p)
                                            : core::FormatGeneral(std::pow(2.0L, p));
        return "Poll      " + std::to_string(p) + " = " + interval + " sec ";
    }
    case 5: {
        const std::string p = std::to_string(GetPrecision());
        return "Precision " + p + "  =  2 ^ " + p + " sec ";
    }
    case 6:
        // Printed as the raw 16.16 fixed-point number, not in seconds: 65536 stands for one second
        // and 32768 for half of one.
        return "RootDelay              " + std::to_string(RootDelay) +
               " fraction point between bit 15 and 16 ";
    case 7:
        return "RootDispersion         " + u(RootDispersion) +
               " fraction point between bit 15 and 16 ";
    case 8: return "ReferenceIdentifier    " + u(ReferenceIdentifier);
    case 9: return "ReferenceTimestampSec  " + u(ReferenceSec);
    case 10: return "ReferenceTimestampFrac " + u(ReferenceFrac);
    case 11: return "OriginateTimestampSec  " + u(OriginateSec);
    case 12: return "OriginateTimestampFrac " + u(OriginateFrac);
    case 13: return "ReceiveTimestampSec    " + u(ReceiveSec);
    case 14: return "ReceiveTimestampFrac   " + u(ReceiveFrac);
    case 15: return "TransmitTimestampSec   " + u(TransmitSec);
    case 16: return "TransmitTimestampFrac  " + u(TransmitFrac);
    case 17: return "KeyIdentifier          " + u(KeyIdentifier);
    case 18: {
        // A digest need not end in a zero byte: never read past its area.
        std::size_t n = 0;
        while (n < kDigestBytes && Digest[n] != 0) ++n;
        return "MessageDigest          " +
               std::string(reinterpret_cast<const char*>(Digest.data()), n);
    }
    default: return {};
    }
}

std::string TNTP1::TimestampText(int kind) const
{
    switch (kind) {
    case 0: return "ReferenceTimestamp   " + TimestampDateTimeText(ReferenceSec, ReferenceFrac);
    case 1: return "OriginateTimestamp   " + TimestampDateTimeText(OriginateSec, OriginateFrac);
    case 2: return "ReceiveTimestamp     " + TimestampDateTimeText(ReceiveSec, ReceiveFrac);
    case 3: return "TransmitTimestamp    " + TimestampDateTimeText(TransmitSec, TransmitFrac);
    case 4:
        return "DestinationTimestamp " + TimestampDateTimeText(DestinationSec, DestinationFrac);
    default: return {};
    }
}

std::string TNTP1::TimestampDateTimeText(std::uint32_t seconds, std::uint32_t fraction)
{
    // Calendar of the UT instant; days since 1899-12-30 to a civil date.
    const long double total = TimestampToEraSeconds(seconds, fraction);  // since 1900
    // 2208988800 is the number of seconds from 1900 to 1970. The result is negative for the
    // earliest times TimestampToEraSeconds can return, which begin in 1968.
    const long double unix = total - 2208988800.0L;
    const long double wholeSec = std::floor(unix);
    int ms = static_cast<int>((unix - wholeSec) * 1000.0L);
    // Keeps the milliseconds at three digits should the multiplication round up to 1000.
    if (ms > 999) ms = 999;
    long long s = static_cast<long long>(wholeSec);
    long long days = s / 86400;
    long long rem = s % 86400;
    // Division in C++ rounds toward zero, so times before 1970 need this step: s = -1 gives day 0
    // and rest -1, corrected to day -1 and 86399, which is 23:59:59 of the day before.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes out the leap days before dividing by 365, which gives the year within the 400-year
    // cycle, 0 to 399.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March as 0; 153 days is the length of each run of five months from
    // there. For 1970-01-01 doy is 306, so mp is 10, d is 1 and m is 1.
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began before them, so the calendar
    // year is one higher: 1969 becomes 1970 in that example.
    if (m <= 2) ++y;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03d", y, m, d,
                  rem / 3600, rem / 60 % 60, rem % 60, ms);
    return buf;
}

} // namespace timesync
