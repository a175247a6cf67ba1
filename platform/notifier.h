#pragma once
// The dialogs the program shows: message box, question, input box and the
// file dialogs. Model code calls these, never Qt. The app installs the Qt
// implementation (platform/notifier_qt.h); tests install a RecordingNotifier.
// This layer is plain: rules about when a box may be shown (the quiet flag
// of a running script) sit above it, in the program's core.
//
// Texts are the program's bytes (Latin-1), passed on unchanged.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The answers, with the values the program compares against.
enum DialogAnswer : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

// YesNoDefaultNo: Yes and No with No preselected (Enter answers No), for a
// question whose Yes loses something.
enum class DialogButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };

// The icon of a box.
enum class DialogKind { Information, Warning, Error, Confirmation };

// The answer a box gives when nobody can answer it: No where there is no
// Cancel, Cancel where there is one, OK for a plain message.
int SafeAnswer(DialogButtons buttons);

struct InputAnswer {
    bool ok = false;
    std::string value;  // the typed text; the default when cancelled
};

// A file dialog. The filter is written as the program writes it:
// "Description|pattern;pattern|Description|pattern".
struct FileDialogRequest {
    std::string title;
    std::string initialFolder;
    std::string filter;
    std::string fileName;          // proposed name
    std::string defaultExtension;  // without the dot; added when none given
};

struct FileDialogAnswer {
    bool ok = false;
    std::string fileName;  // the chosen path; empty when cancelled
};

class Notifier {
public:
    virtual ~Notifier() = default;

    // A message with an OK button.
    virtual void Message(const std::string& text, const std::string& caption,
                         DialogKind kind = DialogKind::Information) = 0;
    // A message with an OK button that the caller does not wait for: the
    // box stays until its OK while the program goes on (a read-out in
    // progress must not stop for a box). Where a notifier cannot show one
    // without waiting, it is a plain Message.
    virtual void Notice(const std::string& text, const std::string& caption,
                        DialogKind kind = DialogKind::Information)
    {
        Message(text, caption, kind);
    }
    // A question; returns IDYES, IDNO, IDCANCEL or IDOK.
    virtual int Question(const std::string& text, const std::string& caption,
                         DialogButtons buttons,
                         DialogKind kind = DialogKind::Confirmation) = 0;
    // A question whose box has a Help button too: Help shows the help of
    // `helpContext` and the question stays open. Where there is no help to
    // show, the plain question.
    virtual int QuestionWithHelp(const std::string& text, const std::string& caption,
                                 DialogButtons buttons, DialogKind kind, int /*helpContext*/)
    {
        return Question(text, caption, buttons, kind);
    }
    // An input box with a prompt and a default text.
    virtual InputAnswer Input(const std::string& caption, const std::string& prompt,
                              const std::string& defaultValue) = 0;
    virtual FileDialogAnswer OpenFile(const FileDialogRequest& request) = 0;
    virtual FileDialogAnswer SaveFile(const FileDialogRequest& request) = 0;
    // A folder chooser; the answer's fileName is the folder.
    virtual FileDialogAnswer SelectFolder(const std::string& caption,
                                          const std::string& initialFolder) = 0;
    // Whether a person answers these boxes. Windows of their own that wait
    // for a person (a chooser) must not be shown when nobody does.
    virtual bool SomeoneAnswers() const { return true; }
};

// Used while nothing is installed (no windows yet, or a program without
// them): writes each box to stderr and gives the safe answer.
class StderrNotifier final : public Notifier {
public:
    void Message(const std::string& text, const std::string& caption, DialogKind kind) override;
    int Question(const std::string& text, const std::string& caption, DialogButtons buttons,
                 DialogKind kind) override;
    InputAnswer Input(const std::string& caption, const std::string& prompt,
                      const std::string& defaultValue) override;
    FileDialogAnswer OpenFile(const FileDialogRequest& request) override;
    FileDialogAnswer SaveFile(const FileDialogRequest& request) override;
    FileDialogAnswer SelectFolder(const std::string& caption,
                                  const std::string& initialFolder) override;
    bool SomeoneAnswers() const override { return false; }
};

// One call a RecordingNotifier saw.
struct NotifierCall {
    enum class Type { Message, Question, Input, OpenFile, SaveFile, SelectFolder };
    Type type = Type::Message;
    std::string text;     // message or question text, input prompt
    std::string caption;  // caption or dialog title
    DialogButtons buttons = DialogButtons::Ok;
    DialogKind kind = DialogKind::Information;
    std::string defaultValue;  // input default
    FileDialogRequest file;    // file dialogs: the request
    int answer = 0;            // questions: the answer given
    int helpContext = 0;       // questions with a Help button: its context
};

// A notifier for tests: records every call and answers from queues; an
// empty queue gives the safe answer. Thread-safe.
class RecordingNotifier final : public Notifier {
public:
    void QueueAnswer(int answer);                               // questions
    void QueueInput(const std::string& value, bool ok = true);  // input boxes
    void QueueFile(const std::string& fileName, bool ok = true);  // file/folder dialogs

    std::vector<NotifierCall> Calls() const;
    // The texts of all calls, in order (message/question text, input prompt).
    std::vector<std::string> Texts() const;
    void Clear();

    void Message(const std::string& text, const std::string& caption, DialogKind kind) override;
    int Question(const std::string& text, const std::string& caption, DialogButtons buttons,
                 DialogKind kind) override;
    int QuestionWithHelp(const std::string& text, const std::string& caption, DialogButtons buttons,
                         DialogKind kind, int helpContext) override;
    InputAnswer Input(const std::string& caption, const std::string& prompt,
                      const std::string& defaultValue) override;
    FileDialogAnswer OpenFile(const FileDialogRequest& request) override;
    FileDialogAnswer SaveFile(const FileDialogRequest& request) override;
    FileDialogAnswer SelectFolder(const std::string& caption,
                                  const std::string& initialFolder) override;

private:
    FileDialogAnswer NextFile(NotifierCall call);
    int Ask(NotifierCall call);

    mutable std::mutex mutex_;
    std::vector<NotifierCall> calls_;
    std::deque<int> answers_;
    std::deque<InputAnswer> inputs_;
    std::deque<FileDialogAnswer> files_;
};

// The process-wide notifier. A StderrNotifier until one is installed; the
// notifier passed stays owned by the caller; nullptr goes back to stderr.
Notifier& CurrentNotifier();
void InstallNotifier(Notifier* notifier);

// Puts `notifier` in place for a scope: for the program on the main thread,
// for the calling thread alone on any other (an image's read-out thread).
class ScopedNotifier {
public:
    explicit ScopedNotifier(Notifier& notifier);
    ~ScopedNotifier();
    ScopedNotifier(const ScopedNotifier&) = delete;
    ScopedNotifier& operator=(const ScopedNotifier&) = delete;

private:
    bool threadOwn_;
    Notifier* previous_;
};

} // namespace platform
