#pragma once
// How an automation object that is a device elsewhere (an Alpaca device on
// the network, an object of another program on the session bus, the
// device chooser's window) calls it for the running script line: one flow
// for every such device, and no call ever waits on the main thread.
//
// - The line runs again after an answer (script/device_calls.h): the
//   call's recorded answer is its value, or its failure, and nothing is
//   sent.
// - The line may be broken off (no member in progress acted before its
//   values, the call is in the outermost line or a text that is part of
//   it, its caller waits for a second run, no timed work of the line is
//   under way whose end only its caller hears): the request is sent
//   without waiting as the line's timed work, the line is broken off
//   (DeviceCallPending), and once the answer has come from the event loop,
//   and every wait the line began before the call has ended, the line runs
//   again from its record and takes it. Reads are answered meanwhile; the
//   program's end breaks the call off: `send`'s break-off makes it fail at
//   once.
// - Otherwise nothing is sent and the call fails at once, saying why it
//   cannot be the line's timed work there; once the program's end was
//   asked it fails as broken off.
//
// GUI thread only.

#include <functional>
#include <string>

#include "script/device_calls.h"
#include "script/variants.h"

namespace script {

struct DeviceCall {
    // The call as the line makes it, the same in every evaluation of the
    // line (nothing that changes from one sending to the next).
    std::string request;
    // Sends the request without waiting; `answered` is told once, from
    // the event loop, with the device's value or why the call failed (the
    // texts a call that waits raises). Gives what breaks the call off: it
    // stops the call and tells `answered` that it failed.
    std::function<std::function<void()>(std::function<void(DeviceAnswer answer)> answered)> send;
    // What is called, for the texts of a call that fails before it is
    // sent ("D-Bus call Park of dbus:...").
    std::string what;
};

// The call's value for the running line; raises ScriptError as the call
// fails, DeviceCallPending as the line is broken off until the answer.
Variant CallDeviceForLine(const DeviceCall& call);

} // namespace script
