#pragma once
// The settings file kept beside every image, and the camera information its
// lines come from.

class TSettingInfoSource;

// The extension of the settings file written beside an image.
constexpr const char* kImageIniExtension = ".ini";

// The information source installed now (nullptr when none): a recovery
// writes an image's settings with the camera lines its start recorded, not
// those of the camera linked now.
const TSettingInfoSource* CurrentSettingInfoSource();
