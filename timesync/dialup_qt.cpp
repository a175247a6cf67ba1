#include "timesync/dialup_qt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "core/script_host.h"

namespace timesync {

bool TDialUp::Run(const std::string& command, const char* what, std::string& why)
{
    // Split as a command line is, but run without a shell: the words are
    // the program and its arguments, nothing more.
    QStringList words = QProcess::splitCommand(QString::fromLocal8Bit(command.c_str()));
    if (words.isEmpty()) {
        why = std::string("no ") + what + " command set (setsntp/Settings1.ini, " +
              (std::string(what) == "dial" ? "DialCommand" : "HangUpCommand") +
              "); Linux has no dial-up of its own";
        return false;
    }
    const QString program = words.takeFirst();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, words);
    if (!process.waitForStarted(5000)) {
        why = std::string("the ") + what + " command did not start: " +
              process.errorString().toStdString();
        return false;
    }
    // The window goes on answering while the line comes up.
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && waited.elapsed() < TimeoutMs) {
        // The end of the program ends the command with it.
        if (core::SessionEnding()) {
            process.kill();
            process.waitForFinished(2000);
            why = std::string("the ") + what + " command was ended: the program ends";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(20);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        why = std::string("the ") + what + " command did not end within " +
              std::to_string(TimeoutMs / 1000) + " s";
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why = std::string("the ") + what + " command failed, exit status " +
              std::to_string(process.exitCode());
        return false;
    }
    why.clear();
    return true;
}

} // namespace timesync
