// Script arguments into the application command layer: the first byte
// picks a command of the table, the rest, split at line feeds, are its
// arguments. Every text a script can hand over must give a result or a
// ScriptError, nothing else: the number and integer readings, the
// wait arithmetic, the command-line splitting of the process commands;
// and no port is reached with what the command must refuse (a moment
// that never comes, a set point or filter slot the camera does not have).
// Commands that would write files or start programs reach ports that only
// take note. The domain check lets through only finite numbers inside the
// argument's domain.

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
    std::string ChangeMinutesAheadUT(long double) override { return ""; }
    std::string ChangeMinutesAheadSystemTimer(long double) override { return ""; }
    long double MinutesAheadUT() override { return 0; }
    void SetSystemClockFromProgramClock() override {}
    void SetProgramClockFromSystemClock() override {}
    std::string SetFrequencyCPU(long double) override { return ""; }
    std::string TimeNow() override { return "00:00:00.00"; }
    std::string DateNow() override { return "01/01/26"; }
    bool RegulationOn() override { return true; }
    bool RegulationOff() override { return true; }
    bool SetSetpoint(double degrees) override
    {
        if (!(degrees >= -100 && degrees <= 80))
            __builtin_trap();  // the cooler cannot regulate there
        return true;
    }
    double CCDTemperature() override { return 0; }
    double AmbientTemperature() override { return 0; }
    bool TakeZivorOrodImage() override { return false; }
    bool TakePartialTDIImage() override { return false; }
    std::string ImageFileName() override { return ""; }
    bool SelectItem(const std::string&) override { return true; }
    bool SelectFilterCFW10(int position) override
    {
        if (position < 1 || position > 10)
            __builtin_trap();  // the CFW-10 has no such slot
        return true;
    }
    void SetCFW10Control(int) override {}
    bool OpenRS232CFW10() override { return true; }
    bool CloseRS232CFW10() override { return true; }
    void SetCFW10ComPort(int) override {}
    void WaitUntilTimeReached(const script::ArgumentValue& time) override { Possible(time); }
    void WaitUntilDateTimeReached(const script::ArgumentValue& date, const script::ArgumentValue& time) override
    {
        // A date there is, or today.
        if (date.year != 0 && (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31))
            __builtin_trap();
        Possible(time);
    }
    // A wait is armed only for a time of day there is.
    static void Possible(const script::ArgumentValue& value)
    {
        if (value.hour < 0 || value.hour > 23 || value.minute < 0 || value.minute > 59 || value.second < 0 ||
            value.second > 59 || value.hundredths < 0 || value.hundredths > 99)
            __builtin_trap();
    }
    void WaitForRA(long double) override {}
    void WaitForRAMode(long double, long double) override {}
    void WaitMilliseconds(std::int64_t ms) override
    {
        if (ms < 1)
            __builtin_trap();  // a wait must never be shorter than 1 ms
    }
    std::optional<long double> RaNow() override { return 12.5L; }
    bool StartProcess(const std::string&, const std::vector<std::string>&, std::int64_t) override { return false; }
    bool ShellExecute(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return false;
    }
    void Sleep(std::int64_t ms) override
    {
        if (ms < 0)
            __builtin_trap();  // a negative sleep would never end
    }
    void Beep() override {}
    void Message(const std::string&) override {}
    bool ExitProgram() override { return true; }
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
    // Every argument has a domain, and a number the check lets through is
    // a finite one inside it.
    const script::CommandEntry& entry = table[data[0] % table.size()];
    for (int i = 0; i < entry.count; ++i) {
        const script::ArgumentDomain d = script::EffectiveDomain(entry.args[static_cast<std::size_t>(i)]);
        if (d.name == nullptr)
            __builtin_trap();
        const std::string text = static_cast<std::size_t>(i) < args.size() ? args[static_cast<std::size_t>(i)] : "";
        const auto read = script::ReadArgument(d, text);
        if (read.has_value() != script::DomainRefusal(d, text).empty())
            __builtin_trap();
        if (d.kind != script::ArgumentKind::Number && d.kind != script::ArgumentKind::Whole)
            continue;
        if (read) {
            const long double v = read->number;
            if (!(v >= d.lowest && v <= d.highest) || (d.lowestRefused && v == d.lowest))
                __builtin_trap();
            // The value handed on reads back as the value checked.
            const auto again = script::ReadArgument(d, read->text);
            if (!again || (d.kind == script::ArgumentKind::Whole && again->number != v))
                __builtin_trap();
        }
    }
    return 0;
}
