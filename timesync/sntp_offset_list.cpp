#include "timesync/sntp_offset_list.h"

#include <algorithm>
#include <cmath>

#include "core/number_format.h"

namespace timesync {

void TOffsetList::Add(long double offset, long double roundTrip, const std::string& host,
                      long double frequency)
{
    auto r = std::make_unique<TOffsetRecord>();
    r->Offset = offset;
    r->RoundTrip = roundTrip;
    r->Frequency = frequency;
    r->SetHost(host);
    Records.push_back(std::move(r));
}

int TOffsetList::CompareOffset(const TOffsetRecord& a, const TOffsetRecord& b)
{
    return a.Offset < b.Offset ? -1 : a.Offset > b.Offset ? 1 : 0;
}

int TOffsetList::CompareScore(const TOffsetRecord& a, const TOffsetRecord& b)
{
    return a.Score < b.Score ? -1 : a.Score > b.Score ? 1 : 0;
}

bool TOffsetList::Agree(const TOffsetRecord& a, const TOffsetRecord& b)
{
    return std::fabs(a.Offset - b.Offset) <= a.Bound() + b.Bound() + kAgreementSlack;
}

namespace {

// The half width of an answer's interval: its bound and its share of the
// stamping's slack. It is also the bound the answer is weighted by, so an
// answer with no round trip and a perfect server is not taken as exact.
long double HalfWidth(const TOffsetRecord& r) { return r.Bound() + TOffsetList::kAgreementSlack / 2; }

// The largest set of answers that agree pairwise, when one set alone is the
// largest and holds two or more; empty otherwise. Each answer stands for the
// interval its offset +- (bound + half the slack); answers agree
// pairwise exactly when their intervals share a point, and every largest set
// is the set of intervals over some interval's lower end.
std::vector<bool> LargestAgreeingGroup(const std::vector<std::unique_ptr<TOffsetRecord>>& records)
{
    const std::size_t n = records.size();
    const auto half = HalfWidth;
    std::vector<std::vector<bool>> largest;
    std::size_t best = 0;
    for (const auto& at : records) {
        const long double point = at->Offset - half(*at);
        std::vector<bool> group(n, false);
        std::size_t size = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const TOffsetRecord& r = *records[i];
            if (r.Offset - half(r) <= point && point <= r.Offset + half(r)) {
                group[i] = true;
                ++size;
            }
        }
        if (size > best) {
            best = size;
            largest.assign(1, group);
        } else if (size == best && std::find(largest.begin(), largest.end(), group) == largest.end()) {
            largest.push_back(group);
        }
    }
    if (best < 2 || largest.size() != 1) return {};
    return largest.front();
}

} // namespace

void TOffsetList::CalcBestOffset()
{
    BestFrequency = 0;
    decided_ = true;
    spread_ = 0;
    bestBound_ = 0;
    const std::size_t n = Records.size();
    agreeing_ = static_cast<int>(n);
    if (n == 0) {
        BestOffset = 0;
        return;
    }
    for (auto& r : Records) r->Disagrees = false;
    if (n == 2 && !Agree(*Records[0], *Records[1])) {
        // Beyond their bounds the two servers contradict each other: their
        // mean would be a time neither gave, and which one is right cannot
        // be told, so nothing is taken.
        Records[0]->Disagrees = Records[1]->Disagrees = true;
        decided_ = false;
        agreeing_ = 0;
        BestOffset = 0;
        return;
    }
    if (n > 2) {
        const auto byOffset = [](const auto& a, const auto& b) { return CompareOffset(*a, *b) < 0; };
        std::stable_sort(Records.begin(), Records.end(), byOffset);
        const long double m = (n % 2 == 1) ? Records[n / 2]->Offset
                                           : (Records[n / 2 - 1]->Offset + Records[n / 2]->Offset) / 2;
        for (auto& r : Records) r->Score = std::fabs(m - r->Offset) + r->RoundTrip;
        const auto byScore = [](const auto& a, const auto& b) { return CompareScore(*a, *b) < 0; };
        std::stable_sort(Records.begin(), Records.end(), byScore);

        const std::vector<bool> group = LargestAgreeingGroup(Records);
        if (group.empty()) {
            for (auto& r : Records) r->Disagrees = true;
            decided_ = false;
            agreeing_ = 0;
            BestOffset = 0;
            return;
        }
        for (std::size_t i = 0; i < n; ++i) Records[i]->Disagrees = !group[i];
    }
    // The answers taken, each weighted by 1 / bound squared.
    long double weights = 0, offsets = 0, frequencies = 0, frequencyWeights = 0;
    long double low = 0, high = 0;
    int count = 0;
    for (const auto& r : Records) {
        if (r->Disagrees) continue;
        const long double half = HalfWidth(*r);
        const long double w = 1 / (half * half);
        weights += w;
        offsets += w * r->Offset;
        if (r->Frequency > 0) {
            frequencies += w * r->Frequency;
            frequencyWeights += w;
        }
        low = count == 0 ? r->Offset : std::min(low, r->Offset);
        high = count == 0 ? r->Offset : std::max(high, r->Offset);
        ++count;
    }
    agreeing_ = count;
    spread_ = high - low;
    BestOffset = offsets / weights;
    BestFrequency = frequencyWeights > 0 ? frequencies / frequencyWeights : 0;
    bool first = true;
    for (const auto& r : Records) {
        if (r->Disagrees) continue;
        const long double bound = r->Bound() + std::fabs(r->Offset - BestOffset);
        bestBound_ = first ? bound : std::min(bestBound_, bound);
        first = false;
    }
}

const TOffsetRecord* TOffsetList::BestRecord() const
{
    if (Records.empty() || !decided_) return nullptr;
    const TOffsetRecord* best = nullptr;
    for (const auto& r : Records)
        if (!r->Disagrees && (best == nullptr || r->Bound() < best->Bound())) best = r.get();
    return best;
}

bool TOffsetList::Disagreement() const
{
    return std::any_of(Records.begin(), Records.end(), [](const auto& r) { return r->Disagrees; });
}

void TOffsetList::ShowInListBox(std::vector<std::string>* lines) const
{
    if (!lines) return;
    for (const auto& r : Records)
        lines->push_back("Offset " + core::FormatFixed(r->Offset, 12, 5) + " RoundTrip " +
                         core::FormatFixed(r->RoundTrip, 12, 5) + "Sum1 " +
                         core::FormatFixed(r->Score, 12, 5) + "Host " + r->Host +
                         (!r->Disagrees     ? ""
                          : Count() == 2    ? " disagrees with the other server beyond the round trips"
                          : decided_        ? " left out: disagrees with the servers taken beyond the round trips"
                                            : " disagrees: no group of the servers agrees beyond the round trips"));
}

} // namespace timesync
