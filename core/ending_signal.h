#pragma once
// The signal that ends the session, as its handler took it: a line the end
// breaks off fails with the signal's name, so its caller hears why.
//
// Lock-free: the handler sets it beside the session-ending flag.

#include <string>

namespace core {

// 0 while no signal ends the session.
void SetEndingSignal(int signal);
int EndingSignal();
// "SIGTERM", "SIGINT", ... for the signal that ends the session ("a
// signal" while none is known).
std::string EndingSignalName();

} // namespace core
