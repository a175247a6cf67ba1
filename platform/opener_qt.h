#pragma once
// The desktop's opener: QDesktopServices hands an address to the browser or
// the e-mail program and a file to the program the desktop has for its kind.

#include "platform/opener.h"

namespace platform {

class DesktopOpener final : public Opener {
public:
    bool Open(const std::string& target) override;
};

// The installed opener, else the desktop's.
Opener& CurrentOpener();

} // namespace platform
