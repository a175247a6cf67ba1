/*
 * Holds one process-wide switch, on until a caller turns it off.
 */
#include "script/outside_world.h"

namespace script {

namespace {
bool allowed = true;
}

bool OutsideWorldAllowed()
{
    return allowed;
}

void SetOutsideWorldAllowed(bool value)
{
    allowed = value;
}

} // namespace script
