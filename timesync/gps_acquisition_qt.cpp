#include "timesync/gps_acquisition_qt.h"

#include <QSocketNotifier>
#include <QTimer>

#include "platform/counter.h"
#include "timesync/gps_acquisition.h"

namespace timesync {

namespace {

// How often the run looks without being woken: deadlines, Stop, the
// program's end, and a waiter without a handle. Short against a second,
// long against a turn of the event loop.
constexpr int kLookMs = 10;

} // namespace

GpsAcquisitionCycle::GpsAcquisitionCycle(QObject* parent) : QObject(parent)
{
    tick_ = new QTimer(this);
    tick_->setInterval(kLookMs);
    connect(tick_, &QTimer::timeout, this, [this] { Look(); });
}

GpsAcquisitionCycle::~GpsAcquisitionCycle()
{
    if (gps_ == nullptr)
        return;
    ended_ = nullptr;
    Progress = nullptr;
    gps_->SetStop(1);
    End();
}

bool GpsAcquisitionCycle::Start(GetGPSTime& gps, int edges, long double& frequency,
                                std::function<void(const GpsRunEnd&)> ended)
{
    if (gps_ != nullptr || gps.Start(edges) > 0)
        return false;
    gps_ = &gps;
    frequency_ = &frequency;
    ended_ = std::move(ended);
    edgesSeen_ = 0;
    // A run that ended at its start is told from the event loop too.
    if (gps.Phase() == GetGPSTime::RunPhase::Done) {
        QTimer::singleShot(0, this, [this] { Look(); });
        return true;
    }
    Watch();
    tick_->start();
    return true;
}

void GpsAcquisitionCycle::LookNow()
{
    if (gps_ != nullptr)
        Look();
}

void GpsAcquisitionCycle::Watch()
{
    // The edge's handle while an edge is waited for, the port's while a
    // second's sentences are read.
    const bool reading = gps_->Phase() == GetGPSTime::RunPhase::Reading;
    const int edgeHandle = reading ? -1 : gps_->EdgeHandle();
    const int portHandle = reading ? gps_->PortHandle() : -1;
    if (!edgeNote_ || edgeNote_->socket() != edgeHandle) {
        edgeNote_.reset();
        if (edgeHandle >= 0) {
            edgeNote_ = std::make_unique<QSocketNotifier>(edgeHandle, QSocketNotifier::Read);
            connect(edgeNote_.get(), &QSocketNotifier::activated, this, [this] { Look(); });
        }
    }
    if (!portNote_ || portNote_->socket() != portHandle) {
        portNote_.reset();
        if (portHandle >= 0) {
            portNote_ = std::make_unique<QSocketNotifier>(portHandle, QSocketNotifier::Read);
            connect(portNote_.get(), &QSocketNotifier::activated, this, [this] { Look(); });
        }
    }
}

void GpsAcquisitionCycle::Look()
{
    if (gps_ == nullptr)
        return;
    platform::Counter& counter = platform::CurrentCounter();
    // An edge taken opens its read window at once; a window ended looks
    // for the next edge at once: at most a few steps a look.
    for (int step = 0; step < 4; ++step) {
        const GetGPSTime::RunPhase phase = gps_->Phase();
        if (phase == GetGPSTime::RunPhase::Edge) {
            gps_->LookForEdge(counter.Ticks());
        } else if (phase == GetGPSTime::RunPhase::Reading) {
            gps_->ReadWhatCame();
            gps_->LookAtWindow();
        } else {
            break;
        }
        if (gps_->Phase() == phase)
            break;
    }
    if (gps_->Phase() != GetGPSTime::RunPhase::Edge && gps_->Phase() != GetGPSTime::RunPhase::Reading) {
        End();
        return;
    }
    Watch();
    if (gps_->AcceptedEdges() != edgesSeen_) {
        edgesSeen_ = gps_->AcceptedEdges();
        if (Progress)
            Progress();
    }
}

void GpsAcquisitionCycle::End()
{
    tick_->stop();
    edgeNote_.reset();
    portNote_.reset();
    GpsRunEnd end;
    end.result = gps_->Finish(end.lastEdgeTicks, end.timeOfSecond, *frequency_);
    gps_ = nullptr;
    frequency_ = nullptr;
    const auto ended = std::move(ended_);
    ended_ = nullptr;
    if (Progress)
        Progress();
    if (ended)
        ended(end);
}

} // namespace timesync
