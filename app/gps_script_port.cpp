#include "app/gps_script_port.h"

#include "timesync/gps_form.h"

int TGpsScriptPort::AcquireGPSTime()
{
    return GPS_Form1 ? GPS_Form1->AcquireGPSTime() : -1;
}

void TGpsScriptPort::SetTarveloTimerAndFRQToGPS()
{
    if (GPS_Form1)
        GPS_Form1->SetTarveloTimerAndFRQToGPS();
}

void TGpsScriptPort::SetTarveloTimerToGPS()
{
    if (GPS_Form1)
        GPS_Form1->SetTarveloTimerToGPS();
}

void TGpsScriptPort::SetSystemTimerToGPS()
{
    if (GPS_Form1)
        GPS_Form1->SetSystemTimerToGPS();
}

long double TGpsScriptPort::GetGPSOffsetTarvelo()
{
    return GPS_Form1 ? GPS_Form1->GetGPSOffsetTarvelo() : 0.0L;
}

void TGpsScriptPort::ChangeGPSSettings(int port, int baud, int ppsKind, int seconds,
                                       int minutesAheadUT, long double addOffset)
{
    if (!GPS_Form1)
        return;
    GPS_Form1->Port = port;
    GPS_Form1->Baud = baud;
    GPS_Form1->PPS_Kind = ppsKind;
    GPS_Form1->WaitSeconds = seconds;
    GPS_Form1->MinutesAheadUT = minutesAheadUT;
    GPS_Form1->AddOffset = addOffset;
}

TGpsScriptPort& GpsScriptPort()
{
    static TGpsScriptPort port;
    return port;
}
