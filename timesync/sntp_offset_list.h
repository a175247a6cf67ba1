#pragma once
// TOffsetList: the answers of one SNTP cycle and the best offset among them.
// With three or more answers the one nearest the median offset with the
// shortest round trip wins, so one server with a wrong clock or a slow path
// does not decide the result.

#include <memory>
#include <string>
#include <vector>

namespace timesync {

struct TOffsetRecord {
    long double Offset = 0;
    long double RoundTrip = 0;
    long double Score = 0;
    long double Frequency = 0;
    std::string Host;
    // What the server said of its own clock (the time server passes it on
    // when this answer sets or confirms the clock).
    int Stratum = 0;
    long double RootDelay = 0;
    long double RootDispersion = 0;
    std::string Address;
    // Set by the selection: with two answers, their offsets differ by more
    // than half their round trips together allow, so their mean is a time
    // neither server gave.
    bool Disagrees = false;

    void SetHost(const std::string& text) { Host = text; }
};

class TOffsetList {
public:
    void Add(long double offset, long double roundTrip, const std::string& host,
             long double frequency);
    void CalcBestOffset();
    long double GetOffset() const { return BestOffset; }
    long double GetFrequency() const { return BestFrequency; }
    // Drops every record; the results of the last selection stay.
    void Clear() { Records.clear(); }
    int Count() const { return static_cast<int>(Records.size()); }
    // The answer whose server the clock then follows: the only or the best
    // one; of two, the one with the shorter round trip. None when empty.
    const TOffsetRecord* BestRecord() const;
    bool Disagreement() const;
    // One line per record in the current order (appended to `lines`).
    void ShowInListBox(std::vector<std::string>* lines) const;

    static int CompareOffset(const TOffsetRecord& a, const TOffsetRecord& b);
    static int CompareScore(const TOffsetRecord& a, const TOffsetRecord& b);

    std::vector<std::unique_ptr<TOffsetRecord>> Records;

private:
    long double BestOffset = 0;
    long double BestFrequency = 0;
};

} // namespace timesync
