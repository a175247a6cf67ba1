#pragma once
// Help topics and help pop-ups, the parts that need no window.
//
// The program names its help topics as a compiled help file and a page,
// "help\tarvl1.chm::/sett1.htm", relative to the program folder. On Linux
// the program folder holds the pages themselves as HTML: the topic above is
// the file help/tarvl1/sett1.htm. The windows that show them are in
// core/help_window.h and core/popup_window.h.

#include <string>

namespace core {

// Where a topic's page lies.
struct HelpTopicLocation {
    std::string file;      // full path of the page
    std::string fragment;  // the part after '#' in the page ("" when none)
};

// "help\tarvl1.chm::/sett1.htm" -> "help/tarvl1/sett1.htm";
// "help\tarvl1.chm" alone -> "help/tarvl1/index.htm"; a topic that names no
// ".chm" is taken as a page path as it stands. Backslashes become '/'.
// The fragment ("#x") is cut off into `fragment`.
HelpTopicLocation HelpTopicRelativeFile(const std::string& topic);

// The same with the program folder put in front.
HelpTopicLocation HelpTopicFile(const std::string& topic);

// What a help pop-up looks like: black text on red 85, green 255, blue 255,
// 15 pixels of margin on every side, bold 10-point "MS Sans Serif" (the
// desktop's sans-serif font stands in for it where it is missing).
struct HelpPopupStyle {
    int backgroundRed = 85;
    int backgroundGreen = 255;
    int backgroundBlue = 255;
    int margin = 15;
    const char* fontFamily = "MS Sans Serif";
    int fontPointSize = 10;
    bool fontBold = true;
};
inline constexpr HelpPopupStyle HelpPopupAppearance{};

// Pop-ups keep this far from the left and right and from the top and bottom
// edges of the screen.
inline constexpr int HelpPopupMarginX = 250;
inline constexpr int HelpPopupMarginY = 200;

struct HelpPoint {
    int x = 0;
    int y = 0;
};

// The point a pop-up asked for at (x, y) is shown at, on a screen of the
// given size: x raised to at least 250, then lowered to at most width - 250;
// y the same with 200 and height - 200. (10, 10) on 1920 x 1080 gives
// (250, 200).
HelpPoint HelpPopupPoint(int x, int y, int screenWidth, int screenHeight);

} // namespace core
