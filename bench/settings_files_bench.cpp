// Every file the program reads from its folders, walked from the list of the
// program's files, at 10 MB in each shape a file of its format can take (many
// sections, one section of many keys, many lines), read and written as the
// program reads it at its start and writes it at its end: by its owner where
// the program has one for it (the settings files, the SNTP settings and time
// servers, the simulated cameras' configuration), by the one reader and
// IniFile otherwise. And the simulated cameras' configuration at its limits:
// the most cameras, each with the largest chips.
//
// Figures per case: seconds (the start's read and the end's write together)
// and peak_rss_mb (the process's peak resident memory during the case).
// Goal on an idle machine: each case within a few seconds and a few hundred
// MB. A smoke run reads the same shapes at 64 KB.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "bench/bench_support.h"
#include "core/file_registry.h"
#include "core/ini_file.h"
#include "core/settings.h"
#include "core/string_list.h"
#include "core/whole_file.h"
#include "driver/sbig_driver.h"
#include "driver/sim_config.h"
#include "driver/sim_driver.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "timesync/sntp_settings.h"
#include "timesync/time_servers.h"

namespace {

using core::FileFormat;
using core::RegisteredFile;

std::size_t FileBytes() { return bench_support::SmokeOr<std::size_t>(10u << 20, 64u << 10); }

// The peak resident memory from here on: the kernel's mark is reset.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The shapes a file of `format` can take, as a text of about `bytes`.
struct Shape {
    const char* name;
    std::string (*make)(const RegisteredFile& file, std::size_t bytes);
};

// A key line of the file: a listed key at its default, else one of its own.
std::string KeyLine(const RegisteredFile& file, std::size_t n)
{
    if (!file.keys.empty()) {
        const core::RegisteredKey& key = file.keys[n % file.keys.size()];
        return key.key + "=" + key.defaultText + "\r\n";
    }
    return "Key" + std::to_string(n) + "=value " + std::to_string(n) + "\r\n";
}

std::string ManySections(const RegisteredFile& file, std::size_t bytes)
{
    std::string text;
    for (std::size_t n = 0; text.size() < bytes; ++n) {
        text += "[Section" + std::to_string(n) + "]\r\n";
        for (std::size_t k = 0; k < std::max<std::size_t>(file.keys.size(), 3); ++k) text += KeyLine(file, k);
    }
    return text;
}

std::string OneSectionManyKeys(const RegisteredFile& file, std::size_t bytes)
{
    // The section the file's first listed key stands in.
    std::string section = "Settings";
    if (!file.keys.empty() && !file.keys.front().section.empty() && file.keys.front().section != "*")
        section = file.keys.front().section;
    std::string text = "[" + section + "]\r\n";
    for (const core::RegisteredKey& key : file.keys) text += key.key + "=" + key.defaultText + "\r\n";
    for (std::size_t n = 0; text.size() < bytes; ++n) text += "Key" + std::to_string(n) + "=value\r\n";
    return text;
}

std::string ManyLines(const RegisteredFile& file, std::size_t bytes)
{
    std::string text;
    for (const core::RegisteredKey& key : file.keys) text += key.key + "=" + key.defaultText + "\r\n";
    for (std::size_t n = 0; text.size() < bytes; ++n)
        text += "Key" + std::to_string(n) + "=line " + std::to_string(n) + "\r\n";
    return text;
}

std::string Bytes(const RegisteredFile&, std::size_t bytes) { return std::string(bytes, '\x5a'); }

const Shape kIniShapes[] = {{"sections", ManySections}, {"keys", OneSectionManyKeys}};
const Shape kLineShapes[] = {{"lines", ManyLines}};
const Shape kBinaryShapes[] = {{"bytes", Bytes}};

std::span<const Shape> ShapesOf(FileFormat format)
{
    switch (format) {
    case FileFormat::Ini: return kIniShapes;
    case FileFormat::Binary: return kBinaryShapes;
    default: return kLineShapes;
    }
}

std::string Folder() { return bench_support::BenchFolder("tarvelo_settings_files_bench_"); }

std::string PathOf(const RegisteredFile& file)
{
    std::string name = file.name;
    if (name.back() == '*') name.replace(name.size() - 1, 1, "bench.txt");
    return (file.folder == core::FileFolder::Program ? Folder() : Folder() + "config/") + name;
}

// What the program does with the file at its start and at its end.
void ReadAndWrite(const RegisteredFile& file, const std::string& path)
{
    const std::string& name = file.name;
    if (file.format == FileFormat::Settings) {
        TSetting settings;
        settings.LoadFromExeDirFile(name);
        settings.SaveToExeDirFile(name);
        return;
    }
    if (name == "setsntp/Settings1.ini") {
        timesync::TSntpSettings sntp;
        sntp.Read(path);
        sntp.Write(path);
        return;
    }
    if (name == "setsntp/NTPServers.ini" || name == "setsntp/NTPServersBak.ini") {
        timesync::TServers servers(Folder());
        servers.LoadFromFile(path);
        servers.SaveToFile(path);
        return;
    }
    if (name == "set/simcamera.ini") {
        std::vector<std::string> errors;
        benchmark::DoNotOptimize(driver::LoadSimConfig(path, &errors));
        return;
    }
    // The one reader and IniFile: every section and key read, one section
    // written anew, saved.
    core::IniFile ini(path);
    for (const std::string& section : ini.ReadSections())
        for (const std::string& key : ini.ReadSection(section))
            benchmark::DoNotOptimize(ini.ReadString(section, key, ""));
    for (const core::RegisteredKey& key : file.keys) benchmark::DoNotOptimize(ini.ReadString(key.section, key.key, ""));
    const std::vector<std::string> sections = ini.ReadSections();
    if (!sections.empty()) ini.EraseSection(sections.front());
    for (int k = 0; k < 50; ++k) ini.WriteString("Written", "Key" + std::to_string(k), "value");
    ini.UpdateFile();
}

void FileCase(benchmark::State& state, const RegisteredFile& file, const Shape& shape)
{
    platform::RecordingNotifier notifier;
    platform::InstallNotifier(&notifier);
    platform::SetProgramFolder(Folder());
    setenv("XDG_CONFIG_HOME", (Folder() + "config").c_str(), 1);
    const std::string path = PathOf(file);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string text = shape.make(file, FileBytes());
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        }
        ResetPeakMemory();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ReadAndWrite(file, path);
        seconds = std::max(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = std::max(peak, PeakMemoryMb());
    }
    state.counters["seconds"] = seconds;
    state.counters["peak_rss_mb"] = peak;
    state.counters["file_mb"] = double(text.size()) / (1 << 20);
    std::filesystem::remove(path);
    platform::InstallNotifier(nullptr);
}

// The simulated cameras at the configuration's limits: the most cameras,
// each with the largest chips, built by the driver as a start builds them.
void BM_SimCamerasAtTheirLimits(benchmark::State& state)
{
    std::string text;
    for (std::size_t n = 0; n < driver::kMaxSimCameras * 4; ++n)
        text += "[Camera" + std::to_string(n) + "]\r\nModel=ST-10XME\r\nDevices=ETH\r\nWidth=" +
                std::to_string(sbig::kMaxLinePixels) + "\r\nHeight=" + std::to_string(sbig::kMaxLinePixels) + "\r\n";
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        ResetPeakMemory();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> errors;
        driver::ConfigureSimulation(driver::ParseSimConfig(text, &errors));
        SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
        SBIGUnivDrvCommand(sbig::CC_CLOSE_DRIVER, nullptr, nullptr);
        seconds = std::max(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peak = std::max(peak, PeakMemoryMb());
        driver::ResetSimulation();
    }
    state.counters["seconds"] = seconds;
    state.counters["peak_rss_mb"] = peak;
    state.counters["cameras"] = double(driver::kMaxSimCameras);
}
BENCHMARK(BM_SimCamerasAtTheirLimits)->Iterations(1)->Unit(benchmark::kMillisecond);

// One case per file of the list and shape of its format.
const bool kRegistered = [] {
    for (const RegisteredFile& file : core::FileRegistry())
        for (const Shape& shape : ShapesOf(file.format))
            benchmark::RegisterBenchmark(("BM_ReadAndWrite/" + file.name + "/" + shape.name).c_str(),
                                         [&file, &shape](benchmark::State& state) { FileCase(state, file, shape); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
