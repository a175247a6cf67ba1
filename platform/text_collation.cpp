#include "platform/text_collation.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <cstdlib>

namespace platform {

namespace {

const TextCollation* installed = nullptr;

// Latin-1 bytes are the first 256 code points.
std::wstring LoweredWide(const std::string& text, locale_t locale)
{
    std::wstring out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const wint_t w = static_cast<wint_t>(c);
        out.push_back(static_cast<wchar_t>(locale ? towlower_l(w, locale) : towlower(w)));
    }
    return out;
}

unsigned char LowerLatin1(unsigned char c)
{
    // A-Z and the Latin-1 capitals (except the multiplication sign).
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 32);
    return c;
}

} // namespace

SystemTextCollation::SystemTextCollation()
{
    // The environment's choice (LC_ALL, LC_COLLATE, LANG), whatever the
    // process's own locale is set to. A UTF-8 or Latin-1 locale orders the
    // code points alike, since the texts go in as wide characters.
    locale_t l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (l) {
        const char* name = getenv("LC_ALL");
        if (!name || !*name) name = getenv("LC_COLLATE");
        if (!name || !*name) name = getenv("LANG");
        const std::string n = name ? name : "";
        if (n.empty() || n == "C" || n == "POSIX" || n.rfind("C.", 0) == 0) {
            freelocale(l);
            l = static_cast<locale_t>(0);
        }
    }
    locale_ = l;
}

SystemTextCollation::~SystemTextCollation()
{
    if (locale_) freelocale(static_cast<locale_t>(locale_));
}

int SystemTextCollation::CompareText(const std::string& a, const std::string& b) const
{
    if (locale_) {
        const locale_t l = static_cast<locale_t>(locale_);
        const std::wstring wa = LoweredWide(a, l);
        const std::wstring wb = LoweredWide(b, l);
        return wcscoll_l(wa.c_str(), wb.c_str(), l);
    }
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int x = LowerLatin1(static_cast<unsigned char>(a[i]));
        const int y = LowerLatin1(static_cast<unsigned char>(b[i]));
        if (x != y) return x - y;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

const TextCollation& CurrentTextCollation()
{
    static const SystemTextCollation system;
    return installed ? *installed : system;
}

void InstallTextCollation(const TextCollation* collation)
{
    installed = collation;
}

} // namespace platform
