// What the driver chooser reads from outside: the first byte picks the
// reader, the rest is its input.
//   0  an Alpaca discovery answer (a UDP datagram, at most 4096 bytes)
//   1  a server's /management/v1/configureddevices body (JSON)
//   2  the [Alpaca] Servers list of set/automation.ini (host:port,...)
// Every reader takes any bytes: a port outside 1-65535 is none, a device
// of another kind is left out. A crash, undefined behaviour or memory
// without bound is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QByteArray>

#include "script/driver_chooser_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const auto length = static_cast<qsizetype>(size - 1);
    switch (data[0] % 3) {
    case 0: {
        // The chooser reads no more of a datagram than this.
        const QByteArray datagram(bytes, std::min<qsizetype>(length, 4096));
        const quint16 port = AlpacaDiscoveryPort(datagram);
        (void)port;
        break;
    }
    case 1:
        for (const char* type : {"Telescope", "Focuser"})
            for (const ChooserDevice& device : ConfiguredDevices(QByteArray(bytes, length), "127.0.0.1", 11111, type))
                if (device.identifier.rfind("alpaca:http://127.0.0.1:11111/api/v1/", 0) != 0)
                    std::abort();  // an identifier must stay on the server that answered
        break;
    default:
        for (const auto& [host, port] : AlpacaServerList(std::string(bytes, static_cast<std::size_t>(length))))
            if (port == 0 || host.empty())
                std::abort();
        break;
    }
    return 0;
}
