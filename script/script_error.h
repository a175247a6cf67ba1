#pragma once
// The one error a script line raises when it cannot go on: a division by
// zero, an arithmetic overflow or invalid operation, an integer conversion
// beyond 32 bits, a program-line index out of range. The line is abandoned
// where it stood (its line index is kept), the engine files the text in its
// error list and hands the error on to whoever ran the line.

#include <stdexcept>
#include <string>

namespace script {

class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(const std::string& text, bool located = false)
        : std::runtime_error(text), Located(located)
    {}
    // The text names the line already; else the engine adds it when the
    // error leaves the line.
    bool Located = false;
};

// An argument outside its declared domain: the line fails where it stands,
// before the step that reads it does its work, and the run goes on with the
// next line (the engine counts the line as failed). The text names the
// step, the argument, its value and the domain.
class ArgumentRefused : public std::runtime_error {
public:
    explicit ArgumentRefused(const std::string& text) : std::runtime_error(text) {}
};

// A step that could not do its work (an object or a device that failed or
// refused the call) has failed the line with its text already: nothing
// after the step acts (no value of it is pushed, stored, declared or
// shown), and the run goes on with the next line.
class StepFailed : public std::runtime_error {
public:
    explicit StepFailed(const std::string& text) : std::runtime_error(text) {}
};

} // namespace script
