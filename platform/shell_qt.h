#pragma once
// The desktop's shell: documents, folders and addresses open with
// QDesktopServices; executable files start with QProcess and an argument
// vector split from the parameters (no command interpreter sees them).

#include "platform/shell.h"

namespace platform {

class QtShell final : public Shell {
public:
    int Execute(const ShellRequest& request) override;
};

} // namespace platform
