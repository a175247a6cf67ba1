// Texts as Variants go through every automation conversion the store
// offers (what a script's ChangeType, SetIntValue, SetDoubleValue and
// SetBoolValue do to outside text, and the text of the result). A refused
// conversion raises ScriptError; anything else (a crash, undefined
// behaviour) is a fault. The first byte picks the user's separator.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/user_locale.h"
#include "script/script_error.h"
#include "script/variants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    platform::ScopedUserDecimalSeparator locale(data[0] & 1 ? ',' : '.');
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 256, 8197};
    for (const int code : codes) {
        try {
            const script::Variant v = script::ConvertVariant(script::Variant::Text(text), code);
            (void)script::VariantText(v);
        } catch (const script::ScriptError&) {
        }
    }
    script::TVariantList store;
    for (auto set : {&script::TVariantList::SetIntValue, &script::TVariantList::SetDoubleValue,
                     &script::TVariantList::SetBoolValue, &script::TVariantList::SetUString}) {
        try {
            (store.*set)("v", text);
            (void)store.VariantToAnsiString(script::Variant::Text("v"));
        } catch (const script::ScriptError&) {
        }
    }
    (void)store.Find(text);
    return 0;
}
