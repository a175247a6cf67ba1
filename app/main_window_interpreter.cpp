// The main window's command file interpreter: its window, the event form,
// the "disable Interpreter" box and the script's waits.

#include "app/main_window.h"

#include <QCheckBox>

#include "app/script_waits.h"
#include "core/messages.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "script/events_window.h"

// ---- interpreter ------------------------------------------------------------

void TForm_CCD_control::Button33Click() { core::CurrentScriptHost().ShowInterpreterWindow(); }

void TForm_CCD_control::N18Click()
{
    if (Event_Form2)
        Event_Form2->showNormal();
}

void TForm_CCD_control::Button45Click()
{
    const std::string text = core::InputBox("Goto label, test only", "goto label:", "extern_goto StartImage:");
    // Run as an event's routine is: a caller of its own.
    core::CurrentScriptHost().AskScriptEvent(text, {});
}

void TForm_CCD_control::CheckBox1Click()
{
    core::InterpreterActive = CheckBoxDisableInterpreter->isChecked() ? 0 : 1;
    SetControlVisible("Label13", core::InterpreterActive != 0);
    CheckBoxDisableInterpreter->setVisible(core::InterpreterActive != 0);
}

void TForm_CCD_control::WaitUntilTimeReached(const std::string& time) { waits_->WaitUntilTimeReached(time); }

void TForm_CCD_control::WaitUntilDateTimeReached(const std::string& date, const std::string& time)
{
    waits_->WaitUntilDateTimeReached(date, time);
}

void TForm_CCD_control::WaitForRA(long double ra) { waits_->WaitForRA(ra); }

void TForm_CCD_control::WaitForRAMode(long double step, long double offset) { waits_->WaitForRAMode(step, offset); }

void TForm_CCD_control::WaitForSec(long double seconds) { waits_->WaitForSec(seconds); }
