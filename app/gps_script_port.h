#pragma once
// The script's GPS commands on the GPS window (GPS_Form1). While the
// window is not there the commands do nothing: GetGPSTime gives -1 and the
// offset 0.

#include "script/exe_com.h"

class TGpsScriptPort final : public script::ExeComGps {
public:
    int AcquireGPSTime() override;
    void SetTarveloTimerAndFRQToGPS() override;
    void SetTarveloTimerToGPS() override;
    void SetSystemTimerToGPS() override;
    long double GetGPSOffsetTarvelo() override;
    void ChangeGPSSettings(int port, int baud, int ppsKind, int seconds, int minutesAheadUT,
                           long double addOffset) override;
};

// The one port the program's script layer uses.
TGpsScriptPort& GpsScriptPort();
