// Whole HTTP answers of an Alpaca device (status line, headers, a plain or
// chunked body, the JSON with Value and ErrorNumber) through the readers the
// device objects use: first where the answer ends on a connection the device
// may keep open (as the bytes arrive, in two pieces), then its Value, for a
// method and for property reads of each kind. A refused answer raises
// ScriptError; anything else (a crash, undefined behaviour, memory without
// bound, an end beyond the bytes received) is a fault.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "script/alpaca_object_qt.h"
#include "script/script_error.h"

namespace {

void ReadValue(const QByteArray& reply, const std::string& property)
{
    try {
        const script::Variant v = AlpacaReplyValue(reply, "http://127.0.0.1:1/api/v1/telescope/0/x", "x", property);
        try {
            (void)script::VariantText(v);
        } catch (const script::ScriptError&) {
        }
    } catch (const script::ScriptError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray received(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The first piece as a socket might hand it over.
    const qsizetype split = size == 0 ? 0 : static_cast<qsizetype>(data[0]) * static_cast<qsizetype>(size) / 256;
    const qsizetype early = AlpacaReplyLength(received.left(split));
    if (early > split)
        __builtin_trap();
    const qsizetype whole = AlpacaReplyLength(received);
    if (whole > received.size() || whole < -1)
        __builtin_trap();
    const QByteArray reply = whole >= 0 ? received.left(whole) : received;
    static const char* const properties[] = {"", "rightascension", "connected", "name", "supportedactions"};
    for (const char* property : properties)
        ReadValue(reply, property);
    return 0;
}
