#pragma once
// The program's run, which main() is: the application object, the dialogs,
// the signal watch, the windows in the program's order, the message loop,
// and the windows freed in the reverse order once the loop has ended.

#include <functional>
#include <memory>

#include "core/window_placement_qt.h"

class TForm_CCD_control;
class TChange_Time_Date;
class TForm_CCD_Info;
class TForm_Driver_Info1;
class TForm_Image;
class TFormQueryUSB;
class TFormTemperature;
class TPriorityForm1;
class TTimeStampForm;
class TFormSettings;
class TSimForm1;
class TSettings_Informations;
class TTD_Form1;
class TTD_Form1B;
class TInterpreterForm1;
class ScriptRunner;
class TEvent_Form2;
class TScriptPorts;
class TAboutForm;
class TCommSettingsForm;
class TGPS_Form1;
class TForm_GPS_Algorithm;
class TFormMultiCamera;
class TSNTPForm1;
class TFocusForm1;

// The program's windows, made in the program's order (the main window
// first, its FormCreate building the shared objects) with their globals
// set, and freed in the reverse order, the main window (FormDestroy) last.
// Windows of later parts of the program join here as they arrive.
class ProgramWindows {
public:
    ProgramWindows();
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    TForm_CCD_control& Main() { return *main_; }
    TInterpreterForm1& Interpreter() { return *interpreter_; }
    // The script engine and its run loop, which the interpreter window
    // shows; made before that window and freed after it.
    ScriptRunner& Runner() { return *runner_; }
    TEvent_Form2& Events() { return *events_; }

private:
    std::unique_ptr<TForm_CCD_control> main_;
    std::unique_ptr<TForm_Driver_Info1> driverInfo_;
    std::unique_ptr<TForm_CCD_Info> ccdInfo_;
    std::unique_ptr<TForm_Image> image_;
    std::unique_ptr<TFocusForm1> focus_;
    std::unique_ptr<TFormSettings> settings_;
    std::unique_ptr<TTimeStampForm> timeStamps_;
    std::unique_ptr<TFormTemperature> temperature_;
    std::unique_ptr<TSettings_Informations> informations_;
    std::unique_ptr<TChange_Time_Date> changeTimeDate_;
    std::unique_ptr<TSimForm1> simulation_;
    std::unique_ptr<TTD_Form1> raTimeList_;
    std::unique_ptr<TTD_Form1B> raCalculator_;
    std::unique_ptr<ScriptRunner> runner_;
    std::unique_ptr<TInterpreterForm1> interpreter_;
    std::unique_ptr<TPriorityForm1> priority_;
    std::unique_ptr<TFormQueryUSB> queryUsb_;
    std::unique_ptr<TSNTPForm1> sntp_;
    std::unique_ptr<TEvent_Form2> events_;
    std::unique_ptr<TScriptPorts> scriptPorts_;
    std::unique_ptr<TCommSettingsForm> commSettings_;
    std::unique_ptr<TGPS_Form1> gps_;
    std::unique_ptr<TAboutForm> about_;
    std::unique_ptr<TForm_GPS_Algorithm> gpsAlgorithm_;
    std::unique_ptr<TFormMultiCamera> multiCamera_;
    // Keeps every window of the program on the screen when it shows.
    std::unique_ptr<core::WindowPlacementFilter> placement_;
};

struct ProgramHooks {
    // Runs on the first turn of the message loop, the main window shown.
    // The end-to-end tests drive the program's own windows from here.
    std::function<void(TForm_CCD_control&)> running;
};

// Returns the program's exit status.
int RunProgram(int argc, char* argv[], const ProgramHooks& hooks = {});
