#pragma once
// The information-only dummy cameras: they fill the camera-information
// block (camera/ccd_info.h) with the data of one camera model without
// asking the driver, so the settings forms can derive pixel scales and line
// times, and set DummyCamera to 1, which makes every image command refuse.
// The dummy ST-7 stands in whenever a link fails; the others are chosen in
// the camera-information window's list.

#include <string>
#include <vector>

// The entries of the window's dummy-camera list, in list order; the last is
// "An other camera".
const std::vector<std::string>& DummyCameraEntries();

// Fills the block with the camera of this list entry and sets DummyCamera.
// " ", "" and any entry not in the list give the ST-7. "An other camera"
// asks for its data with input boxes.
void SelectDummyCamera(const std::string& entry);

// The dummy ST-7 (after a failed link).
void SetDummyST7();

// "An other camera": asks gain, width, height and pixel size (caption
// "Input "). An unreadable width or height takes 765 or 510; an unreadable
// real ends the questions with a message, keeping what was entered before.
void SetOtherDummyCamera();
