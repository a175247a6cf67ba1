#pragma once
// TOffsetList: the answers of one SNTP cycle and the best offset among them.
// Each answer knows the time only to within its error bound: half its round
// trip plus what its server says of its own distance to the reference (half
// its root delay and its root dispersion). Two answers agree when their
// offsets lie no further apart than their bounds together plus 1 ms (for
// the stamping). Only answers that agree are ever combined, each weighted by
// 1 / bound squared (a bound taken no smaller than the stamping's half
// millisecond), so a slow answer that agrees only because it knows little
// moves the result by next to nothing: one answer is taken as it is; two
// that agree give their weighted mean, two that disagree give nothing; of
// three or more, the weighted mean of the largest group that agrees is taken
// and the others are left out, and when no such group stands alone (all
// disagree, or two groups of the same size) nothing is taken. The records
// are scored and ordered as ever (nearest the median with the shortest
// round trip first), so the results list shows the best first.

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
    // Set by the selection: this answer disagrees with the other one (two
    // answers), or is left out of the group that agrees (three or more), or
    // no group agrees at all.
    bool Disagrees = false;

    // How far the true offset may lie from Offset: half the round trip, half
    // the server's root delay and its root dispersion.
    long double Bound() const { return RoundTrip / 2 + RootDelay / 2 + RootDispersion; }
    void SetHost(const std::string& text) { Host = text; }
};

class TOffsetList {
public:
    // What the stamps of one exchange may add to the half round trips
    // before two offsets contradict each other.
    static constexpr long double kAgreementSlack = 0.001L;
    static bool Agree(const TOffsetRecord& a, const TOffsetRecord& b);

    void Add(long double offset, long double roundTrip, const std::string& host,
             long double frequency);
    void CalcBestOffset();
    long double GetOffset() const { return BestOffset; }
    long double GetFrequency() const { return BestFrequency; }
    // Drops every record; the results of the last selection stay.
    void Clear() { Records.clear(); }
    int Count() const { return static_cast<int>(Records.size()); }
    // False when the last selection found answers that contradict each
    // other and no group of them to take: the best offset is then 0 and
    // nothing may be set from it.
    bool Decided() const { return decided_; }
    // The answers the best offset is the mean of (after a selection).
    int AgreeingCount() const { return agreeing_; }
    // Largest minus smallest offset of the answers taken.
    long double AgreeingSpread() const { return spread_; }
    // How far the true offset may lie from the best offset: of the answers
    // taken, the least of its bound plus its distance from the best offset
    // (0 when nothing was decided).
    long double BestBound() const { return bestBound_; }
    // The answer whose server the clock then follows: of the answers taken,
    // the one with the smallest bound (the first in the results' order of
    // those alike). None when empty or nothing was decided.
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
    bool decided_ = true;
    int agreeing_ = 0;
    long double spread_ = 0;
    long double bestBound_ = 0;
};

} // namespace timesync
