// Whole HTTP answers of an Alpaca device (status line, headers, a plain or
// chunked body, the JSON with Value and ErrorNumber) through the reader the
// device objects use. A refused answer raises ScriptError; anything else (a
// crash, undefined behaviour, memory without bound) is a fault.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "script/alpaca_object_qt.h"
#include "script/script_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const script::Variant v = AlpacaReplyValue(reply, "http://127.0.0.1:1/api/v1/telescope/0/x", "x");
        try {
            (void)script::VariantText(v);
        } catch (const script::ScriptError&) {
        }
    } catch (const script::ScriptError&) {
    }
    return 0;
}
