#pragma once
// A simulated GPS receiver for tests: a pseudo-terminal pair whose port end
// the program opens (through GetGPSTime::PortPattern) and whose other end a
// test writes each second's RMC, GGA, GSA, GSV and ZDA to. Optionally paced
// on the counter (WaitUntil), optionally with scripted PPS edges at those
// instants (platform::ScriptedPpsEdgeSource).

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "core/my_time_date.h"
#include "platform/counter.h"
#include "tests/timesync/nmea_sentence.h"

namespace gps_test {

struct ReceiverOptions {
    bool valid = true;       // RMC 'A' and GGA quality 1, else 'V' and 0
    bool timeOnly = false;   // RMC and ZDA left out: GGA names the second alone
    bool noTime = false;     // only GSA and GSV (no time at all)
    bool noSatellites = false;  // GSA and GSV left out: an RMC, GGA and ZDA receiver
};

// The sentences of the UT second `secondsSince2005`.
inline std::string ReceiverSecond(long double secondsSince2005, const ReceiverOptions& o = {})
{
    int y, mo, d, h, mi;
    long double s;
    core::MyTimeDate(secondsSince2005).GetComponents(y, mo, d, h, mi, s);
    int sec = static_cast<int>(s + 0.5L);
    char time[16], date[16], body[160];
    std::snprintf(time, sizeof time, "%02d%02d%02d.00", h, mi, sec);
    std::snprintf(date, sizeof date, "%02d%02d%02d", d, mo, y % 100);
    std::string out;
    if (!o.noTime && !o.timeOnly) {
        std::snprintf(body, sizeof body, "GPRMC,%s,%c,4807.038,N,01131.000,E,0.0,0.0,%s,,", time,
                      o.valid ? 'A' : 'V', date);
        out += NmeaSentence(body);
    }
    if (!o.noTime) {
        std::snprintf(body, sizeof body, "GPGGA,%s,4807.038,N,01131.000,E,%d,08,0.9,545.4,M,46.9,M,,",
                      time, o.valid ? 1 : 0);
        out += NmeaSentence(body);
    }
    if (!o.noSatellites) {
        out += NmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
        out += NmeaSentence("GPGSV,2,1,08,04,40,083,46,05,17,308,41,09,07,344,39,12,22,228,45");
        out += NmeaSentence("GPGSV,2,2,08,24,40,083,46,25,17,308,41,29,07,344,39,31,22,228,45");
    }
    if (!o.noTime && !o.timeOnly) {
        std::snprintf(body, sizeof body, "GPZDA,%s,%02d,%02d,%04d,00,00", time, d, mo, y);
        out += NmeaSentence(body);
    }
    return out;
}

// A pseudo-terminal pair: PortPath() is the receiver's port as the program
// opens it; Send() writes at the receiver's end.
class PtyPair {
public:
    PtyPair()
    {
        char name[128] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        path_ = name;
        // Raw at both ends from the start: no echo, no line editing.
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
    }
    ~PtyPair()
    {
        if (master_ >= 0)
            ::close(master_);
        ::close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& PortPath() const { return path_; }
    int MasterFd() const { return master_; }
    // The receiver goes away (unplugged): the port's end hangs up.
    void CloseReceiverEnd()
    {
        ::close(master_);
        master_ = -1;
    }

    void Send(const std::string& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error("pty write failed");
            done += static_cast<size_t>(n);
        }
    }

    // Bytes queued at the port's end.
    int Queued() const
    {
        int n = 0;
        ::ioctl(slave_, FIONREAD, &n);
        return n;
    }

    // Waits (at most 2 s) until at least `n` bytes are queued at the port's
    // end: a pty hands bytes over through a kernel work queue.
    bool WaitQueued(int n) const
    {
        for (int i = 0; i < 2000 && Queued() < n; ++i)
            ::usleep(1000);
        return Queued() >= n;
    }

    // Sends and waits until the port's end has them.
    void SendAndSettle(const std::string& bytes) const
    {
        int before = Queued();
        Send(bytes);
        WaitQueued(before + static_cast<int>(bytes.size()));
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// A receiver lost midway: a thread that sends the bursts of `t0`, `t0` + 1,
// ... (`seconds` of them) on `pty` at the ticks `first`, `first` + 1 s, ...
// of `counter`, and a second after the last closes the receiver's end. The
// caller joins it.
inline std::thread LoseReceiverAfter(PtyPair& pty, platform::Counter& counter, int64_t first, long double t0,
                                     int seconds = 4)
{
    const int64_t tps = counter.TicksPerSecond();
    return std::thread([&pty, &counter, first, t0, seconds, tps] {
        for (int k = 0; k < seconds; ++k) {
            counter.WaitUntil(first + k * tps);
            pty.Send(ReceiverSecond(t0 + k));
        }
        counter.WaitUntil(first + seconds * tps);
        pty.CloseReceiverEnd();
    });
}

} // namespace gps_test
