/*
 * Decides which notifier serves a box and holds the ones that need no windows. CurrentNotifier
 * tries the calling thread's own notifier first, then, off the main thread with a poster
 * installed, a forwarder, and otherwise the program-wide slot with stderr behind it. The forwarder
 * hands its calls to the main thread and asks CurrentNotifier again there, where the lookup
 * reaches the slot. The recording notifier answers from queues filled beforehand, under one mutex.
 * ScopedNotifier swaps a notifier into the slot or the thread's pointer and later puts the
 * previous one back.
 */
#include "platform/notifier.h"

#include "platform/main_thread.h"

#include <cstdio>
#include <utility>

#include "platform/current_slot.h"

namespace platform {

namespace {

CurrentSlot<Notifier> currentNotifier;
// A notifier a thread other than the main thread put in place for its own
// boxes (an image's read-out silencing a trial header).
thread_local Notifier* threadNotifier = nullptr;

Notifier& DefaultNotifier()
{
    // Built on first use, so a box shown before main() has run still finds it.
    static StderrNotifier notifier;
    return notifier;
}

const char* ButtonsText(DialogButtons buttons)
{
    switch (buttons) {
    case DialogButtons::Ok: return "OK";
    case DialogButtons::OkCancel: return "OK/Cancel";
    case DialogButtons::YesNo: return "Yes/No";
    case DialogButtons::YesNoDefaultNo: return "Yes/No (No preselected)";
    case DialogButtons::YesNoCancel: return "Yes/No/Cancel";
    }
    return "";
}

const char* AnswerText(int answer)
{
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    }
    return "?";
}

} // namespace

int SafeAnswer(DialogButtons buttons)
{
    switch (buttons) {
    case DialogButtons::Ok: return IDOK;
    case DialogButtons::YesNo:
    case DialogButtons::YesNoDefaultNo: return IDNO;
    case DialogButtons::OkCancel:
    case DialogButtons::YesNoCancel: return IDCANCEL;
    }
    // Reached only by a value outside the enum; the switch covers every named one.
    return IDCANCEL;
}

void StderrNotifier::Message(const std::string& text, const std::string& caption, DialogKind)
{
    std::fprintf(stderr, "Tarvelo [%s]: %s\n", caption.c_str(), text.c_str());
}

int StderrNotifier::Question(const std::string& text, const std::string& caption,
                             DialogButtons buttons, DialogKind)
{
    // For YesNoDefaultNo this is IDNO (7), so the line reads "(Yes/No (No preselected)): ... ->
    // No" and the caller gets 7.
    int answer = SafeAnswer(buttons);
    std::fprintf(stderr, "Tarvelo [%s] (%s): %s -> %s\n", caption.c_str(), ButtonsText(buttons),
                 text.c_str(), AnswerText(answer));
    return answer;
}

InputAnswer StderrNotifier::Input(const std::string& caption, const std::string& prompt,
                                  const std::string& defaultValue)
{
    std::fprintf(stderr, "Tarvelo [%s] input: %s -> cancelled\n", caption.c_str(), prompt.c_str());
    // The default comes back even though ok is false, so the value is the same as from a cancelled
    // input box.
    return {false, defaultValue};
}

FileDialogAnswer StderrNotifier::OpenFile(const FileDialogRequest& request)
{
    std::fprintf(stderr, "Tarvelo [%s] open file: cancelled\n", request.title.c_str());
    return {};
}

FileDialogAnswer StderrNotifier::SaveFile(const FileDialogRequest& request)
{
    std::fprintf(stderr, "Tarvelo [%s] save file: cancelled\n", request.title.c_str());
    return {};
}

FileDialogAnswer StderrNotifier::SelectFolder(const std::string& caption, const std::string&)
{
    std::fprintf(stderr, "Tarvelo [%s] select folder: cancelled\n", caption.c_str());
    return {};
}

void RecordingNotifier::QueueAnswer(int answer)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

void RecordingNotifier::QueueInput(const std::string& value, bool ok)
{
    std::lock_guard lock(mutex_);
    inputs_.push_back({ok, value});
}

void RecordingNotifier::QueueFile(const std::string& fileName, bool ok)
{
    std::lock_guard lock(mutex_);
    files_.push_back({ok, fileName});
}

std::vector<NotifierCall> RecordingNotifier::Calls() const
{
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // recording.
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingNotifier::Texts() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    // File and folder dialogs leave text empty and add an empty string here, which keeps the
    // indexes equal to those of Calls().
    for (const auto& call : calls_)
        texts.push_back(call.text);
    return texts;
}

void RecordingNotifier::Clear()
{
    // Answers queued but not yet used go too, so a test must queue its answers after clearing, not
    // before.
    std::lock_guard lock(mutex_);
    calls_.clear();
    answers_.clear();
    inputs_.clear();
    files_.clear();
}

void RecordingNotifier::Message(const std::string& text, const std::string& caption,
                                DialogKind kind)
{
    NotifierCall call;
    call.type = NotifierCall::Type::Message;
    call.text = text;
    call.caption = caption;
    call.kind = kind;
    // Nothing is returned to the caller; OK is recorded because it is the only button a message
    // has. Queued answers are left untouched.
    call.answer = IDOK;
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

int RecordingNotifier::Question(const std::string& text, const std::string& caption,
                                DialogButtons buttons, DialogKind kind)
{
    // Both kinds of question share one path and one record type; a helpContext of 0 in the record
    // stands for a plain question.
    return QuestionWithHelp(text, caption, buttons, kind, 0);
}

int RecordingNotifier::QuestionWithHelp(const std::string& text, const std::string& caption,
                                        DialogButtons buttons, DialogKind kind, int helpContext)
{
    NotifierCall call;
    call.type = NotifierCall::Type::Question;
    call.text = text;
    call.caption = caption;
    call.buttons = buttons;
    call.kind = kind;
    call.helpContext = helpContext;
    return Ask(call);
}

// Takes the answer and records the call under one lock, so the order of calls_ matches the order
// in which answers were used. With only IDYES queued, two YesNo questions get 6 and then 7, the
// safe answer. A queued answer is given as it stands, without a check against the buttons.
int RecordingNotifier::Ask(NotifierCall call)
{
    const DialogButtons buttons = call.buttons;
    std::lock_guard lock(mutex_);
    if (answers_.empty()) {
        call.answer = SafeAnswer(buttons);
    } else {
        call.answer = answers_.front();
        answers_.pop_front();
    }
    calls_.push_back(call);
    return call.answer;
}

InputAnswer RecordingNotifier::Input(const std::string& caption, const std::string& prompt,
                                     const std::string& defaultValue)
{
    NotifierCall call;
    call.type = NotifierCall::Type::Input;
    call.text = prompt;
    call.caption = caption;
    call.defaultValue = defaultValue;
    std::lock_guard lock(mutex_);
    // This is the result when nothing is queued: cancelled, with the default as its value.
    InputAnswer answer{false, defaultValue};
    if (!inputs_.empty()) {
        answer = inputs_.front();
        inputs_.pop_front();
        // A cancelled input box gives back its default, whatever was typed.
        if (!answer.ok)
            answer.value = defaultValue;
    }
    // Only whether the box was accepted is recorded; the value given back is not kept in the call.
    call.answer = answer.ok ? IDOK : IDCANCEL;
    calls_.push_back(std::move(call));
    return answer;
}

// Open, save and folder dialogs draw from the same queue, first in first out, so a test queues
// files in the order the dialogs will appear, whatever their type. An empty queue gives a
// cancelled answer, and a cancelled one loses its name even if one was queued with it.
FileDialogAnswer RecordingNotifier::NextFile(NotifierCall call)
{
    std::lock_guard lock(mutex_);
    FileDialogAnswer answer;
    if (!files_.empty()) {
        answer = files_.front();
        files_.pop_front();
        if (!answer.ok)
            answer.fileName.clear();
    }
    call.answer = answer.ok ? IDOK : IDCANCEL;
    calls_.push_back(std::move(call));
    return answer;
}

FileDialogAnswer RecordingNotifier::OpenFile(const FileDialogRequest& request)
{
    NotifierCall call;
    call.type = NotifierCall::Type::OpenFile;
    call.caption = request.title;
    call.file = request;
    return NextFile(std::move(call));
}

FileDialogAnswer RecordingNotifier::SaveFile(const FileDialogRequest& request)
{
    NotifierCall call;
    call.type = NotifierCall::Type::SaveFile;
    call.caption = request.title;
    call.file = request;
    return NextFile(std::move(call));
}

FileDialogAnswer RecordingNotifier::SelectFolder(const std::string& caption,
                                                 const std::string& initialFolder)
{
    NotifierCall call;
    call.type = NotifierCall::Type::SelectFolder;
    call.caption = caption;
    // The folder dialog has no request of its own, so its caption and start folder are put in the
    // request fields, where a test finds them as for the other file dialogs.
    call.file.title = caption;
    call.file.initialFolder = initialFolder;
    return NextFile(std::move(call));
}

namespace {

// Boxes asked for by another thread (an image's read-out) are shown by the
// main thread, where the windows and the installed notifier live: a message
// goes up as a notice the asking thread does not wait for; a question, an
// input or a file dialog waits there for its answer.
class MainThreadNotifier final : public Notifier {
public:
    void Message(const std::string& text, const std::string& caption, DialogKind kind) override
    {
        // Even a plain message becomes a notice here, so this returns without waiting for the OK.
        Notice(text, caption, kind);
    }
    void Notice(const std::string& text, const std::string& caption, DialogKind kind) override
    {
        // The strings are captured by copy because the work may run after this call has returned
        // and the caller's strings are gone. CurrentNotifier is called inside the work, so it is
        // looked up when the box is shown, not when it was asked for.
        PostToMain([text, caption, kind] { CurrentNotifier().Notice(text, caption, kind); });
    }
    int Question(const std::string& text, const std::string& caption, DialogButtons buttons,
                 DialogKind kind) override
    {
        // Capturing by reference is enough here: AnswerOnMain returns only once the work has run,
        // so the arguments outlive it.
        return AnswerOnMain([&] { return CurrentNotifier().Question(text, caption, buttons, kind); });
    }
    int QuestionWithHelp(const std::string& text, const std::string& caption, DialogButtons buttons,
                         DialogKind kind, int helpContext) override
    {
        // Forwarded separately because the base version would fall back to Question and drop
        // helpContext before the installed notifier saw it.
        return AnswerOnMain([&] { return CurrentNotifier().QuestionWithHelp(text, caption, buttons, kind, helpContext); });
    }
    InputAnswer Input(const std::string& caption, const std::string& prompt,
                      const std::string& defaultValue) override
    {
        return AnswerOnMain([&] { return CurrentNotifier().Input(caption, prompt, defaultValue); });
    }
    FileDialogAnswer OpenFile(const FileDialogRequest& request) override
    {
        return AnswerOnMain([&] { return CurrentNotifier().OpenFile(request); });
    }
    FileDialogAnswer SaveFile(const FileDialogRequest& request) override
    {
        return AnswerOnMain([&] { return CurrentNotifier().SaveFile(request); });
    }
    FileDialogAnswer SelectFolder(const std::string& caption, const std::string& initialFolder) override
    {
        return AnswerOnMain([&] { return CurrentNotifier().SelectFolder(caption, initialFolder); });
    }
    bool SomeoneAnswers() const override
    {
        // The base version would say true without asking; with only stderr behind the slot the
        // answer is false. Like a question, this makes the calling thread wait for the main
        // thread, so it must not hold a lock the main thread needs.
        return AnswerOnMain([&] { return CurrentNotifier().SomeoneAnswers(); });
    }

};

} // namespace

Notifier& CurrentNotifier()
{
    // Comes before the thread test, so a thread with its own notifier is answered on the spot and
    // never waits for the main thread.
    if (threadNotifier != nullptr) return *threadNotifier;
    // Both conditions matter. On the main thread the forwarder would only lead back to this
    // function, and without a poster there is no event loop to hand the box to, so the slot is
    // used directly from the calling thread.
    if (!OnMainThread() && HasMainThreadPoster()) {
        // One instance serves all threads, which works because it has no state of its own.
        static MainThreadNotifier onMain;
        return onMain;
    }
    Notifier* installed = currentNotifier.Get();
    return installed ? *installed : DefaultNotifier();
}

// Changes the program-wide slot from whichever thread calls it; a thread's own notifier stays in
// place and still comes first there.
void InstallNotifier(Notifier* notifier) { currentNotifier.Set(notifier); }

// On the main thread a scope puts its notifier in place for the program;
// on another thread for that thread only.
ScopedNotifier::ScopedNotifier(Notifier& notifier)
    : threadOwn_(!OnMainThread()),
      previous_(threadOwn_ ? std::exchange(threadNotifier, &notifier) : currentNotifier.Exchange(&notifier))
{
}

ScopedNotifier::~ScopedNotifier()
{
    // Uses the choice stored at construction, so the place that was changed is the one restored.
    // Scopes must end in reverse order and on the thread that made them: with A and then B in
    // place, B's end brings back A, and A's end brings back what stood before, possibly null.
    if (threadOwn_)
        threadNotifier = previous_;
    else
        InstallNotifier(previous_);
}

} // namespace platform
