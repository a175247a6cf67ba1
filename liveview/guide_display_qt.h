#pragma once
// The autoguider's drawing in the control-image window: the sub-frame's
// hooks pointed at the window's control image (its bytes), its normal
// window state and a text renderer that writes a line of text into those
// bytes, so that the window repaints guide images and status lines from
// its backing image like every other picture.

class TForm_Image;
class TSubFrameG;

void ConnectGuideDisplay(TSubFrameG& frame, TForm_Image& window);
// Clears the hooks again (the window goes before the guider).
void DisconnectGuideDisplay(TSubFrameG& frame);
