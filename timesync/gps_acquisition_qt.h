#pragma once
// A GPS acquisition on the event loop: the steps of a GetGPSTime run
// (gps_acquisition.h) driven by the pulse waiter's handle and the serial
// port's handle (socket notifiers) and a short timer that looks at the
// deadlines, Stop and the program's end. Nothing here waits: between two
// steps the event loop serves everything else (the window's buttons,
// script calls that only read). The run's end is told once, from the
// event loop, never inside Start.
//
// GUI thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace timesync {

class GetGPSTime;

struct GpsRunEnd {
    int result = -1;  // as GetGPSTime::Acquire returns
    long double lastEdgeTicks = 0;
    std::string timeOfSecond;
};

class GpsAcquisitionCycle : public QObject {
    Q_OBJECT
public:
    explicit GpsAcquisitionCycle(QObject* parent = nullptr);
    // A run under way is ended with what it has; nobody is told.
    ~GpsAcquisitionCycle() override;

    // Starts a run of `gps` for `edges` edges, its frequency going to
    // `frequency`; `ended` is told at its end. False (nothing told, the
    // log says why) while `gps` runs already.
    bool Start(GetGPSTime& gps, int edges, long double& frequency, std::function<void(const GpsRunEnd&)> ended);
    bool Running() const { return gps_ != nullptr; }
    // Looks at the run now (the program ends, Stop was pressed): a run
    // that should end ends here with the seconds it has.
    void LookNow();
    // Told after every step that changed what the run has (a second
    // taken, the run's end), before `ended`.
    std::function<void()> Progress;

private:
    void Look();
    void Watch();
    void End();
    GetGPSTime* gps_ = nullptr;
    long double* frequency_ = nullptr;
    std::function<void(const GpsRunEnd&)> ended_;
    QTimer* tick_ = nullptr;
    std::unique_ptr<QSocketNotifier> edgeNote_;
    std::unique_ptr<QSocketNotifier> portNote_;
    int edgesSeen_ = 0;
};

} // namespace timesync
