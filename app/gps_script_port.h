#pragma once
// The script's GPS commands on the GPS window (GPS_Form1), shown or not:
// the program clock and settings are attached at the first command. A
// refused command, or one without the window (GetGPSTime then gives -1 and
// the offset 0), writes why to the error list; so does a failed GetGPSTime,
// and one whose result is partial says so there.

#include "script/exe_com.h"

class TGpsScriptPort final : public script::ExeComGps {
public:
    int AcquireGPSTime() override;
    bool StartGPSTime(std::function<void(int result, const std::string& why)> ended) override;
    void EndGPSTime() override;
    bool SetTarveloTimerAndFRQToGPS() override;
    bool SetTarveloTimerToGPS() override;
    bool SetSystemTimerToGPS() override;
    long double GetGPSOffsetTarvelo() override;
    void ChangeGPSSettings(int port, int baud, int ppsKind, int seconds, int minutesAheadUT,
                           long double addOffset) override;
};

// The one port the program's script layer uses.
TGpsScriptPort& GpsScriptPort();
