/*
 * Opens a serial device for this object alone, puts it in raw mode and moves bytes through
 * non-blocking reads and writes. The constructor takes the locks and then applies its defaults
 * through the public setters. Settings held in termios are changed by fetching the current
 * attributes, altering them in a local copy and writing them back, so each setter keeps what the
 * others chose. Methods share the descriptor, where a negative value means closed, and a stored
 * errno. SetDataFormat belongs before SetFlowControl, because raw mode clears IXON.
 */
#include "timesync/serial_port.h"
#include "platform/file_door.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace timesync {

// A failure to open or lock leaves the object closed with the reason in error_, and no exception
// is thrown here, so callers have to check before using the port.
CSerialPort::CSerialPort(const std::string& device)
{
    // No O_CREAT: only an existing device is opened.
    fd_ = platform::OpenSerialDevice(device);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // Not shared: a second open of the same port is refused. flock covers
    // other programs that honour it, TIOCEXCL every other opener of a tty.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may overwrite it. A lock held elsewhere arrives as
        // EWOULDBLOCK and is reported as EBUSY.
        error_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (::ioctl(fd_, TIOCEXCL) != 0) {
        error_ = errno;
        ::close(fd_);
        // Back to -1 so that IsOpen() is false and the destructor does not close the same
        // descriptor number again. Closing has also released the flock.
        fd_ = -1;
        return;
    }
    error_ = 0;
    SetBaudRate(19200);
    SetDataFormat(0, 8, 0);
    // Flags 3 are bits 0 and 1: 3 & 2 turns CRTSCTS on, while 3 & 16 is 0, so XON/XOFF stays off
    // even though characters 17 and 19 are stored.
    SetFlowControl(3, 100, 100, 17, 19);
    SetQueueSizes(4096, 4096);
    SetReadTimeouts(0xFFFFFFFFu, 0, 0);
    SetWriteTimeouts(0, 1000);
    SetStatusInsertion(0);
    int lastError = error_;
    ::tcflush(fd_, TCIOFLUSH);
    error_ = lastError;
}

// Output not yet transmitted is discarded. Exclusive mode belongs to the terminal rather than to
// this descriptor, so it is lifted explicitly, while the descriptor is still open.
CSerialPort::~CSerialPort()
{
    if (fd_ >= 0) {
        ::tcflush(fd_, TCIOFLUSH);
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
}

// Must directly follow the failed system call, before anything else can change errno. The 0 lets a
// setter fail with a single return statement.
int CSerialPort::Fail()
{
    error_ = errno;
    return 0;
}

// Also serves as the closed-port check of the termios setters: they stop here with EBADF.
bool CSerialPort::ReadAttributes(termios& t)
{
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    if (::tcgetattr(fd_, &t) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

int CSerialPort::WriteAttributes(const termios& t)
{
    // TCSANOW applies the change at once, without waiting for queued output to drain.
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return Fail();
    return 1;
}

namespace {

// Maps a plain number to the termios constant. B0 marks a rate that is not in the table.
speed_t SpeedOf(int baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

} // namespace

int CSerialPort::SetBaudRate(int baud)
{
    error_ = 0;
    termios t{};
    if (!ReadAttributes(t))
        return 0;
    speed_t speed = SpeedOf(baud);
    // B0 must not reach the driver: termios takes it as a request to hang up the line.
    if (speed == B0) {
        error_ = EINVAL;
        return 0;
    }
    if (::cfsetspeed(&t, speed) != 0)
        return Fail();
    return WriteAttributes(t);
}

int CSerialPort::SetDataFormat(int parity, int dataBits, int stopBits)
{
    error_ = 0;
    termios t{};
    if (!ReadAttributes(t))
        return 0;
    // Raw: no line editing, no translation of bytes, no signals.
    ::cfmakeraw(&t);
    // CREAD enables the receiver; CLOCAL ignores the modem control lines, so a missing carrier
    // does not matter.
    t.c_cflag |= CREAD | CLOCAL;
    // CSIZE is a field of several bits, so the old size has to be cleared before a new one is ORed
    // in.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    switch (dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    // An unsupported value returns before anything is written, so the port keeps its former
    // format.
    default: error_ = EINVAL; return 0;
    }
    switch (parity) {
    case 0: break;
    case 1: t.c_cflag |= PARENB | PARODD; t.c_iflag |= INPCK; break;
    case 2: t.c_cflag |= PARENB; t.c_iflag |= INPCK; break;
    default: error_ = EINVAL; return 0;
    }
    if (stopBits != 0)
        t.c_cflag |= CSTOPB;
    // Set after cfmakeraw, which can leave VMIN at 1. With both at 0, a read does not wait for a
    // first byte.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return WriteAttributes(t);
}

// The two limits are unused; only the flags and the two characters take effect.
int CSerialPort::SetFlowControl(int flags, int xonLimit, int xoffLimit, int xonChar,
                                int xoffChar)
{
    error_ = 0;
    termios t{};
    if (!ReadAttributes(t))
        return 0;
    // Bit 0 (DSR output flow control, DTR handshake) has no Linux
    // counterpart; DTR stays on.
    if (flags & 2)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (flags & 16)
        t.c_iflag |= IXON | IXOFF;
    else
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VSTART] = static_cast<cc_t>(xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(xoffChar);
    if (!WriteAttributes(t))
        return 0;
    // Receivers powered from DTR and RTS keep their power. A port without
    // modem lines (a pseudo-terminal) has nothing to switch.
    int lines = TIOCM_DTR | TIOCM_RTS;
    // The termios settings are already written here, so a failure reported from this step does not
    // undo them.
    if (::ioctl(fd_, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        return Fail();
    return 1;
}

int CSerialPort::SetQueueSizes(int, int)
{
    error_ = fd_ < 0 ? EBADF : 0;
    return fd_ < 0 ? 0 : 1;
}

int CSerialPort::SetReadTimeouts(uint32_t, uint32_t, uint32_t)
{
    // Reads never wait (VMIN 0, VTIME 0 and O_NONBLOCK).
    error_ = fd_ < 0 ? EBADF : 0;
    return fd_ < 0 ? 0 : 1;
}

// Only the constant is kept, in milliseconds; the multiplier is ignored. Read uses the same value
// when it polls.
int CSerialPort::SetWriteTimeouts(uint32_t multiplier, uint32_t constant)
{
    error_ = fd_ < 0 ? EBADF : 0;
    if (fd_ < 0)
        return 0;
    writeTimeoutMs_ = constant;
    return 1;
}

int CSerialPort::SetStatusInsertion(int)
{
    error_ = fd_ < 0 ? EBADF : 0;
    return fd_ < 0 ? 0 : 1;
}

int CSerialPort::GetModemStatus(unsigned& status)
{
    // Cleared first, so a failed call hands back 0 and not stale bits. With CTS and carrier on,
    // the result is 0x10 | 0x80 = 0x90.
    status = 0;
    if (fd_ < 0) {
        error_ = EBADF;
        return 0;
    }
    int lines = 0;
    if (::ioctl(fd_, TIOCMGET, &lines) != 0)
        return Fail();
    error_ = 0;
    if (lines & TIOCM_CTS)
        status |= kMsCtsOn;
    if (lines & TIOCM_DSR)
        status |= kMsDsrOn;
    if (lines & TIOCM_RNG)
        status |= kMsRingOn;
    if (lines & TIOCM_CAR)
        status |= kMsRlsdOn;
    return 1;
}

// An empty queue gives 0, so failure needs the separate value -1.
int CSerialPort::BytesQueued()
{
    if (fd_ < 0) {
        error_ = EBADF;
        return -1;
    }
    int queued = 0;
    if (::ioctl(fd_, FIONREAD, &queued) != 0) {
        error_ = errno;
        return -1;
    }
    return queued;
}

int CSerialPort::Read(char* buffer, int count, int waitForAll)
{
    if (fd_ < 0 || buffer == nullptr)
        return 0;
    if (!waitForAll) {
        int queued = BytesQueued();
        if (queued < 0)
            return 0;
        // Asked for 100 bytes with 40 queued, the call reads 40.
        if (count > queued)
            count = queued;
    }
    // Also keeps a negative count from becoming a huge size_t below.
    if (count <= 0)
        return 0;
    int done = 0;
    while (done < count) {
        ssize_t n = ::read(fd_, buffer + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && waitForAll) {
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(writeTimeoutMs_));
            if (r > 0)
                continue;
            if (r == 0)
                break; // nothing more came: what was read so far
            if (errno == EINTR)
                continue;
        }
        // EAGAIN only means that nothing is queued, so it is not recorded as an error.
        if (n < 0 && errno != EAGAIN)
            error_ = errno;
        break;
    }
    return done;
}

// Returns the bytes the driver accepted, which can be fewer than count. The time-out applies to
// each stall, not to the whole call, so a slow line that keeps making progress can take longer in
// total.
int CSerialPort::Write(const char* buffer, int count)
{
    if (fd_ < 0 || buffer == nullptr || count <= 0)
        return 0;
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, buffer + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The output queue is full: wait for room, at most the time-out.
            pollfd p{fd_, POLLOUT, 0};
            int r = ::poll(&p, 1, static_cast<int>(writeTimeoutMs_));
            if (r > 0)
                continue;
            // If 4 of 10 bytes were accepted and no room appears in time, the call returns 4 and
            // the last error is ETIMEDOUT.
            if (r == 0) {
                error_ = ETIMEDOUT;
                break;
            }
            if (errno == EINTR)
                continue;
        }
        error_ = errno;
        break;
    }
    return done;
}

} // namespace timesync
