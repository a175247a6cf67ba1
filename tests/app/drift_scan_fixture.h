/*
 * Each test gets a linked simulated camera, a full set of scan settings and a frame and scan
 * object built on them; it then changes settings or hooks, starts the scan and checks files,
 * stamps, errors and events. Frame and scan work on the same settings, clock and camera
 * information, so a value changed after SetUp reaches both. The set-up order matters: the
 * simulation is configured before the link is made, and the frame exists before the scan that
 * takes it. The helpers at the end inject driver faults and read back what a scan left.
 */
#pragma once
// A drift scan on the simulated camera in fast mode: the acquisition
// fixture's program folder, clock and settings, the driver on the same
// virtual counter with one small ST-7 (40 rows, so the ramp is short), a
// linked camera, the boxes quiet unless a test says otherwise.

#include "tests/app/acquisition_fixture.h"

#include <sys/stat.h>

#include <vector>

#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/time_stamp_files.h"
#include "camera/ccd_info.h"
#include "camera/link_control.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/priority.h"

class DriftScanFixture : public AcquisitionFixture {
public:
    static constexpr int kChipRows = 40;
    // Lines read before the image proper: 40 + 4 = 44, so the default 300 lines store 256 when
    // StoreFirstLines is 0.
    static constexpr int kExtra = 4;
    static constexpr int kWidth = 765;

protected:

    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        core::InterpreterActive = 1;
        core::SettingsChecked = 1;
        core::StopFlag = 0;
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig camera;
        camera.imagingHeight = kChipRows;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        Link();

        settings->UseFit = 1;
        settings->SecPerLine = 0.1;
        settings->NumberOfLinesToRead = 300;
        settings->StoreFirstLines = 0;
        settings->ReadLastLines = 0;
        settings->MaxTimeStampData = 100000;
        // These chip values must agree with the imagingHeight given to the simulated camera above.
        settings->BinnedCCDRows = kChipRows;
        settings->BinnedDumpExtra = kExtra;
        settings->ReadoutRows = kChipRows;
        settings->DumpExtra = kExtra;
        settings->DarkOrLight = 1;
        settings->Interline = false;
        settings->ColorCCD = false;
        settings->ColorImage = false;
        settings->EnableBreak = 1;
        settings->UseEscBreak = 1;
        settings->ViewControlImageNegative = -1;
        settings->FreezeCooler = 0;
        settings->FanOff = 0;
        settings->UseThreadPriority = false;
        settings->UsePriorityClass = false;
        settings->SaveAlwaysIniFile = 1;
        settings->SaveAlwaysTimeStampData = 1;
        settings->CopyFiles = 0;
        settings->AsFastScan = 0;
        settings->DeviceType = sbig::kDeviceUsb;
        settings->ImagingOrTrackingCCD = 0;
        settings->ReadOutMode = 0;
        settings->PartialTDI = 0;
        frame = std::make_unique<TAcquisitionFrame>(*settings, *clock, info, extList);
        scan = std::make_unique<TDriftScan>(*settings, *clock, info, *frame, stamps);
        scan->CameraType = sbig::kCameraSt7;
        // Scan and frame append to one list, so a test can check the order of events across both
        // objects.
        scan->Hooks.RunScriptEvent = [this](const std::string& e) { events.push_back(e); };
        frame->Hooks.RunScriptEvent = [this](const std::string& e) { events.push_back(e); };
    }
    void TearDown() override
    {
        driver::ResetSimulation();
        // A test that stops its scan leaves this global at 1, which would carry over into the next
        // test.
        core::StopFlag = 0;
        core::SettingsChecked = 0;
        AcquisitionFixture::TearDown();
    }

    void Link()
    {
        SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
        sbig::OpenDeviceParams open{sbig::kDeviceUsb, 0, 0};
        SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &open, nullptr);
        sbig::EstablishLinkParams link{0};
        sbig::EstablishLinkResults linked{};
        // A failed assertion returns from here, so the flags below are set only once the link
        // stands.
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);
        CameraFound = 1;
        DummyCamera = 0;
    }

    // Makes command `command` fail with `error` at its call-th call from now.
    void FailAt(short command, int64_t call, uint16_t error = sbig::CE_RX_TIMEOUT)
    {
        driver::FaultRule rule;
        rule.command = command;
        // Example: 151 for CC_READOUT_LINE lets the one dropped line and 149 scan lines through,
        // then fails.
        rule.call = call;
        rule.error = error;
        driver::CurrentSimDriver().AddFault(rule);
    }

    // A running count: to get the calls of one scan, subtract the count taken before it.
    int64_t Calls(short command) { return driver::CurrentSimDriver().CallCount(command); }

    // Empty until an image has been named, which is how tests see that a start was refused.
    std::string ImageName() const { return frame->CurrentImageName; }
    static long FileSize(const std::string& path)
    {
        struct stat st {};
        // -1 tells a missing file from an empty one, which gives 0.
        return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    }
    std::vector<std::string> ErrorLines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < errors.Count(); ++i) lines.push_back(errors[i]);
        return lines;
    }
    bool ErrorListHas(const std::string& part) const
    {
        // Matches part of a line, so a test can give just the fixed words of a message.
        for (const auto& line : ErrorLines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Members are destroyed in reverse order, so scan goes before the frame it refers to, and both
    // go before the scoped counter and priorities.
    platform::ScopedCounter scopedCounter{counter};
    platform::FakePriorities priorities;
    platform::ScopedPriorities scopedPriorities{priorities};
    TTimeStampFiles stamps;
    std::unique_ptr<TAcquisitionFrame> frame;
    std::unique_ptr<TDriftScan> scan;
    std::vector<std::string> events;
};
