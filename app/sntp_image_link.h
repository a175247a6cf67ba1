#pragma once
// The SNTP window as the image steps see it (TSntpImageLink over
// SNTPForm1): the drift scan sets the program clock by SNTP before an image
// and has the window write the image's ".off" file during it.
//
// Two guards of our own: the wait before an image ends at the latest after
// the checked servers x 5 s + SecToDail + 5 s (a failing dial would hold the
// image back for ever), said in the status and the error list; and the
// image's offset file is the window's file for line records only, beside
// its general "offset.txt", so no other cycle's record lands in it.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "app/drift_scan.h"

class TSNTPForm1;

class TSntpFormLink final : public TSntpImageLink {
public:
    explicit TSntpFormLink(TSNTPForm1& form) : form_(form) {}

    bool TarveloSetTimer() const override;
    bool TarveloCalibrateTimer() const override;
    bool TarveloWriteOffsetFile() const override;
    int TarveloWriteOffsetFileAtLine() const override;
    double SecToDail() const override;
    bool CalibrateFrq() const override;
    void SaveCallFlags() override;
    void RestoreCallFlags() override;
    void SetCallFlags(bool setTimer, bool calibrate, bool writeAtLine, bool writeOffsetFile) override;
    void SetLineNumber(int line) override;
    void GetTime() override;
    void GetTimeAtLine(int line) override;
    void LineRead(int line) override { readingLine_->store(line); }
    bool WriteOffsetFile() const override;
    bool Done() const override;
    void AutoConnect() override;
    void CloseOffsetFile() override;
    void SetOffsetFileName(const std::string& name) override;
    std::string ClockSetProblem() const override;

    // The longest wait for one cycle, seconds.
    int WaitLimitSeconds() const;
    // Takes the window's settings for the image about to start (windows'
    // thread): its read-out thread reads them so, never waiting for this
    // thread.
    void TakeAtImageStart();

private:
    // Watches the cycle `cycle` from the windows' thread until it is done:
    // then its problem is kept and the read-out's flag set.
    void WatchCycle(unsigned cycle);
    static constexpr int kWatchMs = 5;

    TSNTPForm1& form_;
    std::atomic<bool> setTimer_{false};
    std::atomic<bool> calibrateTimer_{false};
    std::atomic<bool> writeOffsetFile_{false};
    std::atomic<int> writeOffsetFileAtLine_{0};
    std::atomic<double> secToDail_{0};
    std::atomic<bool> generalOffsetFile_{false};
    std::atomic<bool> calibrateFrq_{false};
    // The last cycle asked, and whether the windows' thread saw it end
    // (with why it set no clock).
    std::atomic<unsigned> cycle_{0};
    std::shared_ptr<std::atomic<bool>> cycleDone_ = std::make_shared<std::atomic<bool>>(true);
    mutable std::mutex problemLock_;
    std::string problem_;
    std::chrono::steady_clock::time_point deadline_{};
    mutable bool gaveUp_ = false;
    // The line the scan reads now (the read-out thread tells it, the
    // window's cycle reads it when its request goes out).
    std::shared_ptr<std::atomic<int>> readingLine_ = std::make_shared<std::atomic<int>>(0);
};
