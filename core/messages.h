#pragma once
// The program's boxes with the quiet rule on top of the platform notifier:
// while whoever asks is quiet (core/caller.h Quiet: a script line, an image
// a line started, the user's action in an unattended run), nothing is
// shown; the text goes
// to InterpreterErrors (when that list exists) and the call returns the
// safe answer (OK for a message, No for Yes/No, Cancel where there is a
// Cancel, the default text for an input box), so an unattended run never
// stops on a dialog.
//
// The script's own message and input boxes are shown in any case; the
// interpreter calls platform::CurrentNotifier() directly for them.

#include <string>

#include "platform/notifier.h"

namespace core {

// A message with an OK button, captioned with the program's name.
void ShowMessage(const std::string& text);

// The same message, shown without waiting for its OK: for a caller that
// runs inside a read-out, which a box held open must not stop.
void ShowNotice(const std::string& text);

// A box with an icon and buttons, captioned after its kind ("Confirmation",
// "Warning", "Error", "Information"). Returns platform::IDOK, IDYES, IDNO or
// IDCANCEL.
int MessageDlg(const std::string& text, platform::DialogKind kind,
               platform::DialogButtons buttons);
// The same box with a Help button that shows the help of `helpContext`.
int MessageDlg(const std::string& text, platform::DialogKind kind,
               platform::DialogButtons buttons, int helpContext);

// A box with the caller's caption ("" gives the program's name).
int MessageBox(const std::string& text, const std::string& caption,
               platform::DialogButtons buttons,
               platform::DialogKind kind = platform::DialogKind::Information);

// Questions: platform::IDYES or IDNO (and IDCANCEL for the second).
int AskYesNo(const std::string& text, const std::string& caption = "");
int AskYesNoCancel(const std::string& text, const std::string& caption = "");

// An input box: the typed text, or `defaultValue` when cancelled or quiet
// (the prompt then goes to the error list).
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue);

// An input box that tells OK from Cancel: true and `value` replaced on OK;
// false with `value` unchanged on Cancel or while quiet.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

} // namespace core
