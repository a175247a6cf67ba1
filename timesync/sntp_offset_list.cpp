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
    return std::fabs(a.Offset - b.Offset) <= (a.RoundTrip + b.RoundTrip) / 2 + kAgreementSlack;
}

namespace {

// The largest set of answers that agree pairwise, when one set alone is the
// largest and holds two or more; empty otherwise. Each answer stands for the
// interval its offset +- (half round trip + half the slack); answers agree
// pairwise exactly when their intervals share a point, and every largest set
// is the set of intervals over some interval's lower end.
std::vector<bool> LargestAgreeingGroup(const std::vector<std::unique_ptr<TOffsetRecord>>& records)
{
    const std::size_t n = records.size();
    const auto half = [](const TOffsetRecord& r) {
        return r.RoundTrip / 2 + TOffsetList::kAgreementSlack / 2;
    };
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
    const std::size_t n = Records.size();
    agreeing_ = static_cast<int>(n);
    if (n == 0) {
        BestOffset = 0;
        return;
    }
    if (n == 1) {
        BestOffset = Records[0]->Offset;
        BestFrequency = Records[0]->Frequency;
        return;
    }
    for (auto& r : Records) r->Disagrees = false;
    if (n == 2) {
        // Beyond their round trips the two servers contradict each other:
        // their mean would be a time neither gave, and which one is right
        // cannot be told, so nothing is taken.
        if (!Agree(*Records[0], *Records[1])) {
            Records[0]->Disagrees = Records[1]->Disagrees = true;
            decided_ = false;
            agreeing_ = 0;
            BestOffset = 0;
            return;
        }
        BestOffset = (Records[0]->Offset + Records[1]->Offset) / 2;
        BestFrequency = (Records[0]->Frequency + Records[1]->Frequency) / 2;
        spread_ = std::fabs(Records[0]->Offset - Records[1]->Offset);
        return;
    }
    const auto byOffset = [](const auto& a, const auto& b) { return CompareOffset(*a, *b) < 0; };
    std::stable_sort(Records.begin(), Records.end(), byOffset);
    const long double m = (n % 2 == 1)
                              ? Records[n / 2]->Offset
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
    long double sum = 0, frequencies = 0;
    long double low = 0, high = 0;
    int count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        TOffsetRecord& r = *Records[i];
        r.Disagrees = !group[i];
        if (r.Disagrees) continue;
        sum += r.Offset;
        frequencies += r.Frequency;
        low = count == 0 ? r.Offset : std::min(low, r.Offset);
        high = count == 0 ? r.Offset : std::max(high, r.Offset);
        ++count;
    }
    agreeing_ = count;
    spread_ = high - low;
    BestOffset = sum / count;
    BestFrequency = frequencies / count;
}

const TOffsetRecord* TOffsetList::BestRecord() const
{
    if (Records.empty() || !decided_) return nullptr;
    if (Records.size() == 2)
        return Records[1]->RoundTrip < Records[0]->RoundTrip ? Records[1].get() : Records[0].get();
    for (const auto& r : Records)
        if (!r->Disagrees) return r.get();
    return nullptr;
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
