/*
 * Runs a helper program as the timed work of a script line and gathers the Qt side of what
 * TDuskDawn needs. The run hook from DuskDawnHooksQt leads to RunProcessQt, which describes the
 * run as a DeviceCall and hands it to CallDeviceForLine. The call's send function starts a
 * QProcess; its end, a failed start and the break-off all report through one shared callback, so
 * the line gets a single answer, whose integer is the exit status.
 */
#include "script/dusk_dawn_qt.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <utility>

#include "core/ending_signal.h"
#include "core/program_clock.h"
#include "script/device_call_qt.h"
#include "script/script_wait.h"

namespace script {

int RunProcessQt(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                 const std::function<void()>& starting, int timeoutMs)
{
    // The same run in every evaluation of the line: each text with its
    // length, so no two runs read alike.
    std::string request = "run " + std::to_string(program.size()) + ":" + program + " in " +
                          std::to_string(folder.size()) + ":" + folder;
    // The arguments "ab" and "c" add " 2:ab 1:c", while "a" and "bc" add " 1:a 2:bc".
    for (const std::string& a : args)
        request += " " + std::to_string(a.size()) + ":" + a;
    DeviceCall call;
    call.request = request;
    call.what = "the helper program " + program;
    call.send = [program, args, folder, starting, timeoutMs,
                 what = call.what](std::function<void(DeviceAnswer)> answered) -> std::function<void()> {
        auto tell = std::make_shared<std::function<void(DeviceAnswer)>>(std::move(answered));
        const auto finish = [tell](int status) {
            // Taking the callback out before calling it leaves null behind, so whichever end comes
            // second tells nothing.
            if (const auto told = std::exchange(*tell, nullptr)) {
                DeviceAnswer answer;
                answer.value = Variant::Int(status);
                told(std::move(answer));
            }
        };
        if (starting)
            starting();
        QStringList list;
        for (const auto& a : args)
            list << QString::fromLatin1(a.data(), static_cast<qsizetype>(a.size()));
        auto* process = new QProcess;
        process->setWorkingDirectory(QString::fromLocal8Bit(folder.c_str()));
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        QObject::connect(process, &QProcess::finished, process,
                         [process, finish](int code, QProcess::ExitStatus status) {
                             finish(status == QProcess::NormalExit ? code : -1);
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
            // A program that never started sends no finished signal, so it is answered here; after
            // a crash or kill, finished still comes and answers.
            if (error != QProcess::FailedToStart)
                return;
            finish(-1);
            // Not a plain delete: the error can be signalled inside start(), and the lines after
            // that call still use process.
            process->deleteLater();
        });
        // One that takes too long is ended: its end gives -1.
        auto* limit = new QTimer(process);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, process, [process] { process->kill(); });
        process->start(QString::fromLocal8Bit(program.c_str()), list);
        limit->start(timeoutMs);
        // The program's end ends the helper with it: no orphan stays.
        return [tell, what, process = QPointer<QProcess>(process)] {
            // The QPointer is null once the process object is gone, so a late break-off touches
            // nothing.
            if (process) {
                process->kill();
                process->deleteLater();
            }
            // kill() does not wait for the end, so the answer is given here as a failure, not as
            // status -1; the later finished signal finds the callback taken.
            if (const auto told = std::exchange(*tell, nullptr)) {
                DeviceAnswer answer;
                answer.failed = true;
                answer.error = what + " " + kLineBrokenOff + " (" + core::EndingSignalName() + ")";
                told(std::move(answer));
            }
        };
    };
    const Variant status = CallDeviceForLine(call);
    return static_cast<int>(status.integer);
}

TDuskDawn::Hooks DuskDawnHooksQt(std::function<void(const std::string&)> report)
{
    TDuskDawn::Hooks hooks;
    // No time limit is passed, so the default of 120000 ms, two minutes, holds.
    hooks.run = [](const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                   const std::function<void()>& starting) { return RunProcessQt(program, args, folder, starting); };
    hooks.installedCalculator = InstalledSunsetPath();
    // The clock is looked up at each call, so it may be made after the hooks; without one the time
    // is empty.
    hooks.timeNowHundredths = [] {
        return core::MainTimeDate ? core::MainTimeDate->GetTimeStringHundredths() : std::string();
    };
    hooks.reportError = std::move(report);
    return hooks;
}

std::string InstalledSunsetPath()
{
    // Beside the program in the build tree; in an installed prefix the
    // helpers lie in lib/tarvelo.
    const std::string bin = QCoreApplication::applicationDirPath().toStdString();
    const std::string installed = bin + "/../lib/tarvelo/sunset";
    // The installed helper is taken only when none beside the program can be executed; if neither
    // can, the path beside the program is returned all the same.
    if (::access((bin + "/sunset").c_str(), X_OK) != 0 && ::access(installed.c_str(), X_OK) == 0)
        return installed;
    return bin + "/sunset";
}

} // namespace script
