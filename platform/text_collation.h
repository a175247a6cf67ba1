#pragma once
// Comparing texts the way the user's language orders them, without regard
// to case (what a List's Sort and the program's name lists need). The
// system implementation follows LC_COLLATE of the environment (the
// program itself keeps only LC_NUMERIC at "C"); tests install their own.
//
// Texts are the program's bytes (Latin-1).

#include <string>

namespace platform {

class TextCollation {
public:
    virtual ~TextCollation() = default;
    // Below 0 when a sorts before b, 0 when they count as equal, above 0 after.
    virtual int CompareText(const std::string& a, const std::string& b) const = 0;
};

// The environment's collation: both texts lowered (Latin-1) and compared
// with wcscoll in the locale LC_COLLATE names; in the "C" locale (or when
// the locale cannot be had) by their lowered bytes.
class SystemTextCollation final : public TextCollation {
public:
    SystemTextCollation();
    ~SystemTextCollation() override;
    SystemTextCollation(const SystemTextCollation&) = delete;
    SystemTextCollation& operator=(const SystemTextCollation&) = delete;
    int CompareText(const std::string& a, const std::string& b) const override;

private:
    void* locale_ = nullptr;  // a locale_t, or none
};

// The process-wide collation (a SystemTextCollation until another is
// installed; the one installed stays owned by the caller, nullptr goes back).
const TextCollation& CurrentTextCollation();
void InstallTextCollation(const TextCollation* collation);

} // namespace platform
