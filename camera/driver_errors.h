#pragma once
// How a driver failure reaches the user: the program's own texts for the
// driver's error numbers, the driver's text fetched from the driver, and
// the one reporting routine every camera command ends in.
//
// A report is " Error :  " + number + " = " + the driver's text + " " and,
// for the context variant, the step's name. It is shown in a message box,
// or, while whoever asks is quiet (core/caller.h Quiet), appended to
// the error list (core::InterpreterErrors) as one line.

#include <string>

// The program's own text of a driver error number (0..36); any other number
// gives " unknown error ". Used where a text is kept rather than shown at
// once (the cooler's status text, the filter-wheel commands).
std::string ErrorCodeToText(int code);

// The driver's own text for an error number (CC_GET_ERROR_STRING). When the
// driver cannot give it, " can not read error string " (" can not read error
// string !! " when the call itself threw), after a message box that only
// appears while the quiet flag is clear.
std::string ReadDriverErrorString(int code);

// Reports a driver result above 0 and returns it unchanged; 0 and negative
// results are not reported.
short ShowDriverError(short code);
// As ShowDriverError, with the step's context text after the final blank.
short ShowDriverErrorContext(short code, const std::string& context);

// The main window's "Get Error String": asks for a number (caption "Input
// error nr", prompt " Input number", default "1"; unreadable text is 0) and
// shows the driver's text for it.
void ShowDriverErrorStringOfInput();
// The main window's "Show all error strings": one box with the driver's
// texts for 0..35, each followed by a line break.
void ShowAllDriverErrorStrings();
