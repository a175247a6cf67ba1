// Every example of the script reference page (<pre class="example"> in
// help/script/TarveloScript.htm) runs as a command file in the program's
// own interpreter window, with the simulated camera: each ends by itself,
// and the only errors it leaves are those it announces (data-errors="...").
// A log per example goes to build/test-output/help_examples/.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sim_driver.h"
#include "platform/notifier.h"
#include "platform/screen_saver.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/script_host_qt.h"
#include "core/script_host.h"
#include "tests/test_support.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"

namespace {

struct Example {
    std::string text;
    std::vector<std::string> announced;  // parts of the errors it ends with
};

std::string Unescaped(std::string text)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                   {"&amp;", "&"}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<Example> ExamplesOfThePage()
{
    const std::string page =
        test_support::ReadBytes(std::string(TARVELO_SOURCE_DIR) + "/data/help/script/TarveloScript.htm");
    std::vector<Example> examples;
    const std::regex pre("<pre class=\"example\"( data-errors=\"([^\"]*)\")?>([\\s\\S]*?)</pre>");
    for (std::sregex_iterator it(page.begin(), page.end(), pre), end; it != end; ++it) {
        Example example{Unescaped((*it)[3].str()), {}};
        // Several announced errors are separated by '|'.
        for (std::string rest = (*it)[2].str(); !rest.empty();) {
            const std::size_t bar = rest.find('|');
            example.announced.push_back(Unescaped(rest.substr(0, bar)));
            rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
        }
        examples.push_back(std::move(example));
    }
    return examples;
}

class HelpExamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::App();
        folder_ = test_support::PreparedProgramFolder();
        script::WriteCommandTableFileIfMissing(folder_ + "command/command.dat");
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        core::InterpreterActive = 0;
        driver::CameraConfig camera;
        camera.imagingHeight = 40;
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        windows_ = std::make_unique<ProgramWindows>();
        // Timed commands resume the run through the script host.
        scriptHost_ = std::make_unique<InterpreterScriptHost>(windows_->Runner(), &windows_->Events());
        core::InstallScriptHost(scriptHost_.get());
        TForm_CCD_control& main = windows_->Main();
        main.show();
        main.Timer1Timer();
        main.Timer2Timer();
        // An observer who has looked over the settings once, as images need.
        test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
        core::SettingsChecked = 1;
    }
    void TearDown() override
    {
        core::InstallScriptHost(nullptr);
        scriptHost_.reset();
        // Every window the test opened stood with its whole frame on the screen.
        EXPECT_EQ(test_support::WindowsOffTheScreen(), "");
        windows_.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        driver::ResetSimulation();
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
        core::SettingsChecked = 0;
        core::StopFlag = 0;
    }

    // Runs `text` from the window's editor as the "Run" button does, and
    // waits (turning the event loop) until the run has ended.
    bool Run(const std::string& text)
    {
        TInterpreterForm1& window = windows_->Interpreter();
        window.Memo2->setPlainText(QString::fromLatin1(text.c_str()));
        window.Button7Click();
        window.Button13Click();
        QElapsedTimer timer;
        timer.start();
        while (windows_->Runner().RunPending() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return !windows_->Runner().RunPending();
    }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    std::unique_ptr<ProgramWindows> windows_;
    std::unique_ptr<InterpreterScriptHost> scriptHost_;
};

TEST_F(HelpExamples, EveryExampleRunsAndLeavesOnlyTheErrorsItAnnounces)
{
    const std::vector<Example> examples = ExamplesOfThePage();
    ASSERT_GE(examples.size(), 20u);
    const std::string output = test_support::FreshOutputFolder("help_examples");
    script::TInter1& engine = windows_->Runner().Interpreter();
    for (std::size_t k = 0; k < examples.size(); ++k) {
        const Example& example = examples[k];
        SCOPED_TRACE("example " + std::to_string(k + 1) + ":\n" + example.text);
        EXPECT_TRUE(Run(example.text)) << "the run did not end";
        std::string log = example.text + "----\nmessages:\n";
        for (const std::string& m : engine.Messages.Lines())
            log += m + "\n";
        log += "errors:\n";
        for (const std::string& e : engine.Errors.Lines())
            log += e + "\n";
        std::ofstream(output + "example" + std::to_string(k + 1) + ".log", std::ios::binary) << log;

        std::vector<bool> seen(example.announced.size(), false);
        for (const std::string& error : engine.Errors.Lines()) {
            bool announced = false;
            for (std::size_t a = 0; a < example.announced.size(); ++a)
                if (error.find(example.announced[a]) != std::string::npos)
                    announced = seen[a] = true;
            EXPECT_TRUE(announced) << "unannounced error: " << error;
        }
        for (std::size_t a = 0; a < seen.size(); ++a)
            EXPECT_TRUE(seen[a]) << "announced but did not happen: " << example.announced[a];
        // Without an announced error, the run ended at its own end line.
        if (example.announced.empty()) {
            EXPECT_EQ(engine.EndReached, 1);
        }
    }
}

} // namespace
