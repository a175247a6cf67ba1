// The serial port on a pseudo-terminal: queued reads, a missing device, the
// exclusive open, and the modem lines a pty does not have.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/timesync/simulated_gps_receiver.h"
#include "timesync/serial_port.h"

using timesync::CSerialPort;

TEST(SerialPort, ReadsTakeWhatIsQueuedAndNeverWait)
{
    gps_test::PtyPair pty;
    CSerialPort port(pty.PortPath());
    ASSERT_EQ(port.GetError(), 0);
    ASSERT_TRUE(port.IsOpen());

    char buf[512];
    EXPECT_EQ(port.Read(buf, 255, 0), 0); // empty queue: 0 at once

    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>('A' + i % 26));
    pty.SendAndSettle(bytes);
    ASSERT_EQ(port.BytesQueued(), 300);
    EXPECT_EQ(port.Read(buf, 255, 0), 255);
    EXPECT_EQ(std::string(buf, 255), bytes.substr(0, 255));
    EXPECT_EQ(port.BytesQueued(), 45);
    EXPECT_EQ(port.Read(buf, 255, 0), 45);
    EXPECT_EQ(std::string(buf, 45), bytes.substr(255));
    EXPECT_EQ(port.Read(buf, 255, 0), 0);

    // Bytes the program writes reach the receiver's end.
    EXPECT_EQ(port.Write("$PX\r\n", 5), 5);
    char got[8] = {};
    for (int i = 0; i < 1000; ++i) {
        if (::read(pty.MasterFd(), got, 5) == 5)
            break;
        ::usleep(1000);
    }
    EXPECT_EQ(std::string(got, 5), "$PX\r\n");
}

TEST(SerialPort, MissingDeviceSecondOpenAndModemLines)
{
    CSerialPort missing("/dev/tarvelo-no-such-port");
    EXPECT_EQ(missing.GetError(), ENOENT);
    EXPECT_FALSE(missing.IsOpen());
    char buf[16];
    EXPECT_EQ(missing.Read(buf, 16, 0), 0);
    EXPECT_EQ(missing.Write("x", 1), 0);
    EXPECT_EQ(missing.SetBaudRate(4800), 0);

    gps_test::PtyPair pty;
    CSerialPort first(pty.PortPath());
    ASSERT_EQ(first.GetError(), 0);
    CSerialPort second(pty.PortPath());
    EXPECT_NE(second.GetError(), 0);
    EXPECT_FALSE(second.IsOpen());

    // Settings: a rate and format the port takes, a rate it cannot.
    EXPECT_EQ(first.SetBaudRate(4800), 1);
    EXPECT_EQ(first.GetError(), 0);
    EXPECT_EQ(first.SetBaudRate(4801), 0);
    EXPECT_EQ(first.GetError(), EINVAL);
    EXPECT_EQ(first.SetDataFormat(2, 7, 0), 1);
    EXPECT_EQ(first.SetDataFormat(0, 8, 0), 1);
    EXPECT_EQ(first.SetFlowControl(3, 100, 100, 17, 19), 1);

    // A pseudo-terminal has no modem lines.
    unsigned status = 0xFFFF;
    EXPECT_EQ(first.GetModemStatus(status), 0);
    EXPECT_EQ(first.GetError(), ENOTTY);
    EXPECT_EQ(status, 0u);
}
