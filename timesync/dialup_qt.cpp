#include "timesync/dialup_qt.h"

#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <utility>

#include "core/script_host.h"

namespace timesync {

namespace {

// How often a command that runs looks whether the program ends (the signal
// only sets a flag).
constexpr int kEndLookMs = 100;

} // namespace

struct TDialUp::Command {
    QProcess process;
    QTimer limit;
    QTimer endLook;
    std::string what;
    Ended ended;
    bool told = false;
};

TDialUp::TDialUp() = default;

// A command still running ends with the dial-up (the program's end); its
// caller is gone and hears nothing.
TDialUp::~TDialUp()
{
    if (running_) {
        running_->told = true;
        running_->process.kill();
    }
}

void TDialUp::Run(const std::string& command, const char* what, Ended ended)
{
    // Split as a command line is, but run without a shell: the words are
    // the program and its arguments, nothing more.
    QStringList words = QProcess::splitCommand(QString::fromLocal8Bit(command.c_str()));
    if (words.isEmpty()) {
        ended(false, std::string("no ") + what + " command set (setsntp/Settings1.ini, " +
                         (std::string(what) == "dial" ? "DialCommand" : "HangUpCommand") +
                         "); Linux has no dial-up of its own");
        return;
    }
    if (running_) {
        ended(false, std::string("the ") + running_->what + " command still runs, no " + what + " command started");
        return;
    }
    const QString program = words.takeFirst();
    running_ = std::make_unique<Command>();
    Command* c = running_.get();
    c->what = what;
    c->ended = std::move(ended);
    // Told once, after which the command is let go (from the event loop:
    // its process may still be delivering the signal that told).
    const auto finish = [this, c](bool done, const std::string& why) {
        if (c->told)
            return;
        c->told = true;
        c->limit.stop();
        c->endLook.stop();
        Ended told = std::move(c->ended);
        Command* gone = running_.release();
        QTimer::singleShot(0, QCoreApplication::instance(), [gone] { delete gone; });
        told(done, why);
    };
    c->process.setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(&c->process, &QProcess::finished, [c, finish](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            finish(false, "the " + c->what + " command failed, exit status " + std::to_string(code));
        else
            finish(true, "");
    });
    QObject::connect(&c->process, &QProcess::errorOccurred, [c, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false, "the " + c->what + " command did not start: " + c->process.errorString().toStdString());
    });
    c->limit.setSingleShot(true);
    QObject::connect(&c->limit, &QTimer::timeout, [this, c, finish] {
        finish(false, "the " + c->what + " command did not end within " + std::to_string(TimeoutMs / 1000) + " s");
        c->process.kill();
    });
    // The end of the program ends the command with it.
    QObject::connect(&c->endLook, &QTimer::timeout, [c, finish] {
        if (!core::SessionEnding())
            return;
        finish(false, "the " + c->what + " command was ended: the program ends");
        c->process.kill();
    });
    c->limit.start(TimeoutMs);
    c->endLook.start(kEndLookMs);
    c->process.start(program, words);
}

} // namespace timesync
