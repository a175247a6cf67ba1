/*
 * Starts one drift scan from a request in an environment variable. MakeTestScanStart parses it and
 * returns a script host that claims the StartProgram event once; the event queues Scan on the Qt
 * event loop, which writes the request into the shared settings and then presses the drift scan's
 * button.
 */
#include "app/test_scan_start.h"

#include <cstdlib>
#include <string>

#include <QTimer>

#include "app/drift_scan.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "core/shared_globals.h"

namespace {

struct ScanRequest {
    bool fits = true;
    int lines = 0;
    std::string name;
};

bool ParseRequest(const std::string& text, ScanRequest& request)
{
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) return false;
    const std::string kind = text.substr(0, first);
    if (kind != "fit" && kind != "st") return false;
    request.fits = kind == "fit";
    // Text that is no number becomes 0, which the last test refuses.
    request.lines = core::TextToIntDef(text.substr(first + 1, second - first - 1), 0);
    // Only the first two colons split: fit:500:a:b gives 500 lines and the name a:b.
    request.name = text.substr(second + 1);
    // A plain name: the scan writes into the program's own image folder.
    return request.lines > 0 && !request.name.empty() && request.name.find('/') == std::string::npos &&
           request.name.find('\\') == std::string::npos;
}

class TestScanStart final : public core::ScriptHost {
public:
    // Scan and settings are held by reference and the queued call holds this object, so all three
    // must live until the scan has run.
    TestScanStart(TDriftScan& scan, TSetting& settings, ScanRequest request)
        : scan_(scan), settings_(settings), request_(std::move(request)) {}

    bool IsPresent() const override { return false; }
    bool LoadAndRunCommandFile(const std::string&) override { return false; }
    void ContinueRunLoop() override {}
    int EventEnabled(const std::string& name) override { return name == "StartProgram" && !started_ ? 1 : 0; }
    void RunScriptEvent(const std::string& line) override
    {
        if (line != "extern_goto StartProgram:" || started_) return;
        // Set before queuing, so a repeated event starts no second scan.
        started_ = true;
        // After the start-up handler has returned, like a script would.
        QTimer::singleShot(0, [this] { Scan(); });
    }
    std::string EvaluateToText(const std::string&) override { return ""; }
    void ShowInterpreterWindow() override {}

private:
    void Scan()
    {
        core::InterpreterActive = 1;
        TSetting& s = settings_;
        s.UseFit = request_.fits ? 1 : 0;
        s.NextFileName = request_.name;
        s.NumberOfLinesToRead = request_.lines;
        s.StoreFirstLines = 1;
        s.ReadLastLines = 0;
        // Seconds per line: 500 lines take about 10 s.
        s.SecPerLine = 0.02;
        s.AutoGrabNumberOfImages = 1;
        scan_.TakeZivorOrodImage_Button6Click();
    }

    TDriftScan& scan_;
    TSetting& settings_;
    ScanRequest request_;
    bool started_ = false;
};

} // namespace

std::unique_ptr<core::ScriptHost> MakeTestScanStart(TDriftScan& scan, TSetting& settings)
{
    const char* text = std::getenv("TARVELO_TEST_DRIFT_SCAN");
    ScanRequest request;
    // A malformed request is treated like an unset variable: no host and no message.
    if (text == nullptr || !ParseRequest(text, request)) return nullptr;
    return std::make_unique<TestScanStart>(scan, settings, std::move(request));
}
