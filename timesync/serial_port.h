#pragma once
// CSerialPort: one serial port over termios, opened for the GPS receiver.
//
// The port is opened exclusively (TIOCEXCL and flock, so no second program
// or object shares it), non-blocking and without becoming the controlling
// terminal, and only when the device exists. Reads never block: a read
// takes at most what is queued (FIONREAD). Writes wait at most the write
// time-out (1000 ms by default). Every operation stores errno of its last
// failure as the last error (0 after a call that succeeded), and the caller
// reads it there.
//
// Counterparts of the original's serial settings on Linux: DSR output flow
// control (flag bit 0) has none; DTR and RTS are kept on, as receivers are
// often powered from them. CTS flow control (bit 1) is CRTSCTS. Queue sizes
// and line-status insertion are the kernel's business and do nothing here.
// Waiting for the pulse edge is the job of platform/pps_edge.h.

#include <cstdint>
#include <string>

struct termios;

namespace timesync {

// Modem status bits of GetModemStatus.
inline constexpr unsigned kMsCtsOn = 0x10;
inline constexpr unsigned kMsDsrOn = 0x20;
inline constexpr unsigned kMsRingOn = 0x40;
inline constexpr unsigned kMsRlsdOn = 0x80;

class CSerialPort {
public:
    // Opens `device` (a path such as /dev/ttyS0) and applies the defaults:
    // 19200 baud, 8N1, flow flags 3, XON/XOFF characters 17/19, reads that
    // return at once, writes that wait at most 1000 ms. GetError() after
    // construction tells whether the port is usable.
    explicit CSerialPort(const std::string& device);
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    int GetError() const { return error_; }

    int SetBaudRate(int baud);
    // parity 0 none, 1 odd, 2 even (3 mark and 4 space have no counterpart
    // and give EINVAL); stop bits 0 one, 2 two (1, one and a half, is taken
    // as two).
    int SetDataFormat(int parity, int dataBits, int stopBits);
    int SetFlowControl(int flags, int xonLimit, int xoffLimit, int xonChar, int xoffChar);
    int SetQueueSizes(int inputBytes, int outputBytes);
    int SetReadTimeouts(uint32_t interval, uint32_t multiplier, uint32_t constant);
    int SetWriteTimeouts(uint32_t multiplier, uint32_t constant);
    int SetStatusInsertion(int escapeChar);

    // The modem lines as kMs* bits; 1, or 0 with the last error set (a
    // pseudo-terminal has no modem lines: ENOTTY).
    int GetModemStatus(unsigned& status);
    // Bytes queued for reading, or -1 with the last error set.
    int BytesQueued();

    // At most `count` bytes; with waitForAll 0 at most what is queued, and
    // never waiting. With waitForAll set it waits for `count` bytes, at most
    // the write time-out per byte-less stretch. Returns the bytes read.
    int Read(char* buffer, int count, int waitForAll);
    int Write(const char* buffer, int count);
    int Idle() { return 0; }

private:
    bool ReadAttributes(::termios& t);
    int WriteAttributes(const ::termios& t);
    int Fail();

    int fd_ = -1;
    int error_ = 0;
    uint32_t writeTimeoutMs_ = 1000;
};

} // namespace timesync
