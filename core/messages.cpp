#include "core/messages.h"

#include "core/caller.h"
#include "core/image_hold.h"
#include "core/shared_globals.h"

namespace core {

namespace {

using platform::DialogButtons;
using platform::DialogKind;

// True (after noting the text) when the boxes of whoever asks now are kept
// away (core/caller.h).
bool KeptQuiet(const std::string& text)
{
    if (!Quiet()) {
        NoteToldText(text);
        return false;
    }
    AddInterpreterError(text);
    return true;
}

// True (after the refusal notice) when a box that waits for its answer
// would be opened inside an image's read-out: the read-out would stand for
// as long as the box stays open. The asking step takes the safe answer.
bool HeldByImage()
{
    if (!InsideImageReadout())
        return false;
    ShowNotice(kImageBeingTakenText);
    return true;
}

const char* KindCaption(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Information: return "Information";
    case DialogKind::Warning: return "Warning";
    case DialogKind::Error: return "Error";
    case DialogKind::Confirmation: return "Confirmation";
    }
    return "";
}

} // namespace

void ShowMessage(const std::string& text)
{
    if (KeptQuiet(text))
        return;
    // Inside an image's read-out a message is shown without waiting for
    // its OK (from the read-out's own thread the notifier makes it one).
    if (InsideImageReadout())
        return platform::CurrentNotifier().Notice(text, "", DialogKind::Information);
    platform::CurrentNotifier().Message(text, "", DialogKind::Information);
}

void ShowNotice(const std::string& text)
{
    if (KeptQuiet(text))
        return;
    platform::CurrentNotifier().Notice(text, "", DialogKind::Information);
}

int MessageDlg(const std::string& text, DialogKind kind, DialogButtons buttons)
{
    return MessageBox(text, KindCaption(kind), buttons, kind);
}

int MessageDlg(const std::string& text, DialogKind kind, DialogButtons buttons, int helpContext)
{
    if (KeptQuiet(text))
        return platform::SafeAnswer(buttons);
    if (buttons == DialogButtons::Ok)
        return MessageBox(text, KindCaption(kind), buttons, kind);
    if (HeldByImage())
        return platform::SafeAnswer(buttons);
    return platform::CurrentNotifier().QuestionWithHelp(text, KindCaption(kind), buttons, kind, helpContext);
}

int MessageBox(const std::string& text, const std::string& caption, DialogButtons buttons,
               DialogKind kind)
{
    if (KeptQuiet(text))
        return platform::SafeAnswer(buttons);
    if (buttons == DialogButtons::Ok) {
        if (InsideImageReadout())
            platform::CurrentNotifier().Notice(text, caption, kind);
        else
            platform::CurrentNotifier().Message(text, caption, kind);
        return platform::IDOK;
    }
    if (HeldByImage())
        return platform::SafeAnswer(buttons);
    return platform::CurrentNotifier().Question(text, caption, buttons, kind);
}

int AskYesNo(const std::string& text, const std::string& caption)
{
    return MessageBox(text, caption, DialogButtons::YesNo, DialogKind::Confirmation);
}

int AskYesNoCancel(const std::string& text, const std::string& caption)
{
    return MessageBox(text, caption, DialogButtons::YesNoCancel, DialogKind::Confirmation);
}

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultValue)
{
    std::string value = defaultValue;
    InputQuery(caption, prompt, value);
    return value;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    if (KeptQuiet(prompt) || HeldByImage())
        return false;
    platform::InputAnswer answer = platform::CurrentNotifier().Input(caption, prompt, value);
    if (!answer.ok)
        return false;
    value = answer.value;
    return true;
}

} // namespace core
