#pragma once
// Carries the settings of an image into its header when the image has been
// read: exposure, line time, kind of image, height, ramps, sky position and
// the descriptive texts. The settings object is not changed.

class TSetting;
class TFileInfo;

// 1 when done; 0, with nothing changed, when either object is invalid
// (each shows its own message).
int CopyToFileInfo(const TSetting& setting, TFileInfo& fileInfo);
