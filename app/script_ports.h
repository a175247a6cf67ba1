#pragma once
// What the script's application commands reach in this program: the
// settings form's model, the program clock, the cooler, the main window's
// drift-scan images and filter wheels, processes and message boxes. The
// script runner's TExeCom is given Ports(). Parts of the program that
// have not arrived stay unwired; their commands say so in the script's
// error list.
//
// GUI thread only.

#include <memory>

#include "script/exe_com.h"

class TForm_CCD_control;

class TScriptPorts {
public:
    explicit TScriptPorts(TForm_CCD_control& main);
    ~TScriptPorts();
    TScriptPorts(const TScriptPorts&) = delete;
    TScriptPorts& operator=(const TScriptPorts&) = delete;

    script::ExeComPorts Ports();
    // Other waits in place of the main window's (tests).
    void SetWaits(script::ExeComWaits* waits) { waits_ = waits; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    script::ExeComWaits* waits_ = nullptr;
};
