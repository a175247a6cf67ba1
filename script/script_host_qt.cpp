#include "script/script_host_qt.h"

#include <QTreeWidget>

#include "script/events_window.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"

bool InterpreterScriptHost::LoadAndRunCommandFile(const std::string& fileName)
{
    if (interpreter_.LoadCommandFile(fileName) != 0) {
        interpreter_.ReportRunEnd({true, interpreter_.Interpreter().LastError});
        return false;
    }
    interpreter_.ShowWindow();
    interpreter_.TreeView1->lower();
    interpreter_.Button13Click(TInterpreterForm1::Caller::Resume);
    return true;
}

void InterpreterScriptHost::ContinueRunLoop() { interpreter_.Button13Click(TInterpreterForm1::Caller::Resume); }

int InterpreterScriptHost::EventEnabled(const std::string& name) { return events_ ? events_->EventEnabled(name) : 0; }

void InterpreterScriptHost::RunScriptEvent(const std::string& line) { interpreter_.RunScriptEvent(line); }

std::string InterpreterScriptHost::EvaluateToText(const std::string& line) { return interpreter_.EvaluateToText(line); }

void InterpreterScriptHost::ShowInterpreterWindow() { interpreter_.ShowWindow(); }
