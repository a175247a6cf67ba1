#include "script/dusk_dawn_qt.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include "core/program_clock.h"

namespace script {

int RunProcessQt(const std::string& program, const std::vector<std::string>& args,
                 const std::string& folder, int timeoutMs)
{
    QStringList list;
    for (const auto& a : args) list << QString::fromLatin1(a.data(), static_cast<qsizetype>(a.size()));
    QProcess process;
    process.setWorkingDirectory(QString::fromLocal8Bit(folder.c_str()));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromLocal8Bit(program.c_str()), list);
    if (!process.waitForStarted(10000)) return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (process.exitStatus() != QProcess::NormalExit) return -1;
    return process.exitCode();
}

TDuskDawn::Hooks DuskDawnHooksQt(std::function<void(const std::string&)> report)
{
    TDuskDawn::Hooks hooks;
    hooks.run = [](const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder) { return RunProcessQt(program, args, folder); };
    hooks.installedCalculator = InstalledSunsetPath();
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
    if (::access((bin + "/sunset").c_str(), X_OK) != 0 && ::access(installed.c_str(), X_OK) == 0)
        return installed;
    return bin + "/sunset";
}

} // namespace script
