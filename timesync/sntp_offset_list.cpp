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

void TOffsetList::CalcBestOffset()
{
    BestFrequency = 0;
    const std::size_t n = Records.size();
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
        // Each offset is known to within half its round trip; beyond that
        // the two servers contradict each other and the results say so.
        const bool apart = std::fabs(Records[0]->Offset - Records[1]->Offset) >
                           (Records[0]->RoundTrip + Records[1]->RoundTrip) / 2;
        Records[0]->Disagrees = Records[1]->Disagrees = apart;
        BestOffset = (Records[0]->Offset + Records[1]->Offset) / 2;
        BestFrequency = (Records[0]->Frequency + Records[1]->Frequency) / 2;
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
    BestOffset = Records[0]->Offset;
    BestFrequency = Records[0]->Frequency;
}

const TOffsetRecord* TOffsetList::BestRecord() const
{
    if (Records.empty()) return nullptr;
    if (Records.size() == 2)
        return Records[1]->RoundTrip < Records[0]->RoundTrip ? Records[1].get() : Records[0].get();
    return Records[0].get();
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
                         (r->Disagrees ? " disagrees with the other server beyond the round trips"
                                       : ""));
}

} // namespace timesync
