#pragma once
// A test-only way to take one drift scan in the running program, for the
// end-to-end tests that must kill the real process during a scan (command
// files, the program's own way to start a scan unattended, do not run yet).
//
// With TARVELO_TEST_DRIFT_SCAN=<fit|st>:<lines>:<name> in the environment,
// the program answers its "StartProgram" script event (raised once the
// start-up has linked the camera) by taking one quiet drift scan of <lines>
// stored lines at 20 ms per line into <name> in the image folder of the day.
// Without the variable nothing is installed.

#include <memory>

#include "core/script_host.h"

class TDriftScan;
class TSetting;

// The host to install (nullptr without the variable); the caller keeps it
// installed while the window lives.
std::unique_ptr<core::ScriptHost> MakeTestScanStart(TDriftScan& scan, TSetting& settings);
