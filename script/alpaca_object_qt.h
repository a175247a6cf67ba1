#pragma once
// ASCOM Alpaca devices as automation objects: the telescope and focuser
// members scripts call, over the standard's HTTP form.
//
// Identifier: alpaca:http://host:port/api/v1/<device type>/<number>.
// A call goes to the identifier's URL + "/" + the member in lower case:
// a property get is a GET, a property put a PUT with the member as written
// as the form key, a method a PUT whose parameter names come from the
// standard's table (SlewToCoordinates: RightAscension, Declination; Move:
// Position; ...); a method with values the table does not know is refused.
// The focuser's "Link" is the standard's Connected. Every request carries
// ClientID and ClientTransactionID; values go as reals with '.', integers,
// True/False or text. The reply's Value becomes a Variant (Boolean 11,
// integer 3, real 5, text 8, none 0, arrays 8192 + code).
//
// An ErrorNumber other than 0, an HTTP error, a reply that is no JSON or
// no answer in time raise ScriptError with the device's message and
// number. Calls wait on the calling thread without turning the event loop,
// bounded: `connectSeconds` to connect, `callSeconds` for the answer.

#include <QByteArray>

#include <memory>
#include <string>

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
    std::string identifier_;
    std::string host_;
    int port_ = 80;
    std::string path_;  // /api/v1/telescope/0
    std::string deviceType_;
    AlpacaTimeouts timeouts_;
};

// The Value of a device's whole HTTP answer (status line, headers, body,
// chunked or not); raises ScriptError for an HTTP error, no JSON or an
// ErrorNumber, naming `where` (the URL) and `what` (member and device).
script::Variant AlpacaReplyValue(const QByteArray& reply, const std::string& where, const std::string& what);

// Whether the identifier is one of ours ("alpaca:").
bool IsAlpacaIdentifier(const std::string& identifier);
