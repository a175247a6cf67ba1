/*
 * Ties the control that starts each image kind to its window's click handler in one constant
 * table, and hands that table out as a read-only view.
 */
#include "app/image_kinds.h"

#include <array>

#include "app/main_window.h"
#include "app/multi_camera_window.h"

namespace {

using Main = TForm_CCD_control;
constexpr ImageKindWindow kMain = ImageKindWindow::Main;

// Each row fills TImageKindStart in member order, so a main window row ends at mainStart and
// leaves setStart null, while the multi-camera row passes nullptr first to reach setStart. The
// size 9 must grow with an added row.
const std::array<TImageKindStart, 9> kKinds = {{
    {"drift scan", kMain, "Takedriftscanimage1", "Take &drift scan image", &Main::TakeZivorOrodImage_Button6Click},
    {"partial TDI", kMain, "TakepartialTDIimage1", "Take partial TDI image", &Main::TakepartialTDIimage1Click},
    {"timed stare", kMain, "TakeStandardImage1", "Take Standard Image", &Main::TakeStandardImage1Click},
    {"sync stare", kMain, "Standardimagesync1", "Standard image - sync", &Main::Standardimagesync1Click},
    {"fast scan", kMain, "TakeFastScanImage1", "Take Fast Scan Image", &Main::TakeFastScanImage1Click},
    {"speckle", kMain, "TakeSpeckleImage1", "Take Speckle Image", &Main::TakeSpeckleImage1Click},
    {"sub-array", kMain, "TakeSubArrayImage1", "Take SubArray Image", &Main::TakeSubArrayImage1Click},
    {"sub frame", kMain, "Takesubframeimage1", " Take sub frame image", &Main::Takesubframeimage1Click},
    {"all cameras", ImageKindWindow::MultiCamera, "Button9", "Start Image", nullptr,
     &TFormMultiCamera::Button9Click},
}};

} // namespace

std::span<const TImageKindStart> ImageKinds() { return kKinds; }
