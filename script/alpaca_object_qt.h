#pragma once
// ASCOM Alpaca devices as automation objects: the telescope and focuser
// members scripts call, over the standard's HTTP form.
//
// Identifier: alpaca:http://host:port/api/v1/<device type>/<number>, the
// host a name or address, the port 1-65535, the device type letters and the
// number digits; nothing else (no user, query or fragment) is taken.
// A call goes to the identifier's URL + "/" + the member in lower case
// (member names are letters and digits; any other is refused unsent):
// a property get is a GET, a property put a PUT with the member as written
// as the form key, a method a PUT whose parameter names come from the
// standard's table (SlewToCoordinates: RightAscension, Declination; Move:
// Position; ...); a method with values the table does not know is refused.
// The focuser's "Link" is the standard's Connected. Every request carries
// ClientID and ClientTransactionID; values go as reals with '.', integers,
// True/False or text. A value that cannot be right is refused before
// anything is sent: a real that is not finite, and for the parameters the
// standard bounds a value outside them (RightAscension [0, 24) h,
// Declination [-90, 90] degrees, Position a whole number, ...). The
// reply's Value becomes a Variant (Boolean 11, integer 3, real 5, text 8,
// none 0, arrays 8192 + code).
//
// An ErrorNumber other than 0, an HTTP error, a reply that is no JSON or
// not the standard's shape, or no answer in time raise ScriptError with
// the device's message and number. The answer is read when it is whole
// (Content-Length bytes, or a chunked body's last chunk), whether or not
// the device keeps the connection open; the connection is then closed.
// A call of a script line that may be broken off (script/device_calls.h)
// is sent without waiting: the line is timed work until the answer, the
// connection's failure or the time-out comes from the event loop, and then
// runs again taking that answer. Any other call waits on the calling
// thread without turning the event loop. Either is bounded:
// `connectSeconds` to connect, `callSeconds` for the answer; the end of the
// program (core::SessionEnding) breaks a call off (at once, or within a
// fifth of a second where it waits): its socket is closed and it raises
// ScriptError naming the signal.

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

#include "script/device_calls.h"
#include "script/variants.h"


struct AlpacaTimeouts {
    int connectSeconds = 5;
    int callSeconds = 300;
};

class AlpacaObject final : public script::AutomationObject {
public:
    // Checks the identifier's form (raises ScriptError); no traffic yet.
    AlpacaObject(const std::string& identifier, AlpacaTimeouts timeouts);
    // Asks the device for its interfaceversion: no answer raises.
    void Probe();

    script::Variant Invoke(const std::string& member, Call kind, const std::vector<script::Variant>& values) override;
    std::string Identifier() const override { return identifier_; }

private:
    // What the answer of a call is read as.
    struct Reading {
        std::string where;         // the URL
        std::string what;          // member and device
        std::string propertyRead;  // lower-case member of a property read
    };
    // Sends the request without waiting: `answered` is told once from the
    // event loop. Gives what breaks the call off (its socket is closed).
    std::function<void()> Send(const QByteArray& request, const Reading& reading,
                               std::function<void(script::DeviceAnswer)> answered);

    std::string identifier_;
    std::string host_;
    int port_ = 80;
    std::string path_;  // /api/v1/telescope/0
    std::string deviceType_;
    AlpacaTimeouts timeouts_;
};

// How many of the bytes received so far make the device's whole answer:
// the head and Content-Length bytes of body, or the head and a chunked body
// through its last chunk and trailer; -1 while more must come (an answer
// with neither ends when the device closes). A chunked body whose size line
// is no size is whole as it stands (its reader refuses it).
qsizetype AlpacaReplyLength(const QByteArray& received);

// The Value of a device's whole HTTP answer (status line, headers, body,
// chunked or not); raises ScriptError for an HTTP error, no JSON, a reply
// not of the standard's shape (ErrorNumber no whole number, ErrorMessage no
// text, a Value that is a JSON object) or an ErrorNumber, naming `where`
// (the URL) and `what` (member and device). `propertyRead` is the lower-case
// member of a property read, empty for methods and puts: a read must give a
// Value, of the standard's kind where the standard says (a number for
// rightascension, a Boolean for connected, ...).
script::Variant AlpacaReplyValue(const QByteArray& reply, const std::string& where, const std::string& what,
                                 const std::string& propertyRead = "");

// Whether the identifier is one of ours ("alpaca:").
bool IsAlpacaIdentifier(const std::string& identifier);
