// Script arguments into the application command layer: the first byte
// picks a command of the table, the rest, split at line feeds, are its
// arguments. Every text a script can hand over must give a result or a
// ScriptError, nothing else: the number and integer readings, the
// wait arithmetic, the command-line splitting of the process commands.
// Commands that would write files or start programs reach ports that only
// take note.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shared_globals.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "script/exe_com.h"
#include "script/inter1.h"

namespace {

// Ports that do nothing (and start nothing).
struct Quiet final : script::ExeComClock,
                     script::ExeComCooler,
                     script::ExeComImages,
                     script::ExeComFilters,
                     script::ExeComWaits,
                     script::ExeComSystem {
    void SetToUT() override {}
    void ChangeMinutesAheadUT(long double) override {}
    void ChangeMinutesAheadSystemTimer(long double) override {}
    long double MinutesAheadUT() override { return 0; }
    void SetSystemClockFromProgramClock() override {}
    void SetProgramClockFromSystemClock() override {}
    void SetFrequencyCPU(long double) override {}
    std::string TimeNow() override { return "00:00:00.00"; }
    std::string DateNow() override { return "01/01/26"; }
    void RegulationOn() override {}
    void RegulationOff() override {}
    void SetSetpoint(double) override {}
    double CCDTemperature() override { return 0; }
    double AmbientTemperature() override { return 0; }
    bool TakeZivorOrodImage() override { return false; }
    bool TakePartialTDIImage() override { return false; }
    std::string ImageFileName() override { return ""; }
    void SelectItem(const std::string&) override {}
    void SelectFilterCFW10(int) override {}
    void SetCFW10Control(int) override {}
    void OpenRS232CFW10() override {}
    void CloseRS232CFW10() override {}
    void SetCFW10ComPort(int) override {}
    void WaitUntilTimeReached(const std::string&) override {}
    void WaitUntilDateTimeReached(const std::string&, const std::string&) override {}
    void WaitForRA(long double) override {}
    void WaitForRAMode(long double, long double) override {}
    void WaitMilliseconds(std::int64_t ms) override
    {
        if (ms < 1)
            __builtin_trap();  // a wait must never be shorter than 1 ms
    }
    std::optional<long double> RaNow() override { return 12.5L; }
    bool StartProcess(const std::string&, const std::vector<std::string>&, std::int64_t) override { return false; }
    void ShellExecute(const std::string&, const std::string&, const std::string&, const std::string&) override {}
    void Sleep(std::int64_t ms) override
    {
        if (ms < 0)
            __builtin_trap();  // a negative sleep would never end
    }
    void Beep() override {}
    void Message(const std::string&) override {}
    void ExitProgram() override {}
};

struct World {
    World()
    {
        const auto folder = std::filesystem::temp_directory_path() / "tarvelo_exe_com_fuzz/";
        std::filesystem::create_directories(folder / "set");
        platform::SetProgramFolder(folder.string());
        platform::InstallNotifier(&notifier);
        core::InterpreterActive = 1;
        script::WriteCommandTableFileIfMissing((folder / "command/command.dat").string());
        engine = std::make_unique<script::TInter1>(folder.string());
    }
    platform::StderrNotifier notifier;
    std::unique_ptr<script::TInter1> engine;
    TSetting settings;
    Quiet quiet;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World world;
    if (size == 0)
        return 0;
    const auto table = script::CompiledCommandTable();
    const std::string name = table[data[0] % table.size()].name;
    // Files are written only where the fuzzer's folder is.
    if (name == "SettingsSaveToFile" || name == "CreateNewDir")
        return 0;
    std::vector<std::string> args(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == '\n')
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    script::ExeComPorts ports;
    ports.Settings = &world.settings;
    ports.Clock = &world.quiet;
    ports.Cooler = &world.quiet;
    ports.Images = &world.quiet;
    ports.Filters = &world.quiet;
    ports.Waits = &world.quiet;
    ports.System = &world.quiet;
    script::TExeCom exe(world.engine.get(), ports);
    world.engine->Errors.Clear();
    try {
        exe.Execute(name, args);
    } catch (const script::ScriptError&) {
    }
    return 0;
}
