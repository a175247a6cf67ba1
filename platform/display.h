#pragma once
// The windowing platform when there is no screen. Started by the session
// bus, cron or an ssh login, the program has neither DISPLAY nor
// WAYLAND_DISPLAY; Qt would abort on its default platform. Then it runs on
// Qt's offscreen platform, its windows unseen. A QT_QPA_PLATFORM the caller
// chose stays as it is.

namespace platform {

// The platform to choose for these environment values (nullptr or "" for
// unset): "offscreen" without a display and without a chosen platform,
// else nullptr (Qt's own choice stands).
const char* HeadlessPlatform(const char* display, const char* waylandDisplay, const char* chosen);

// Sets QT_QPA_PLATFORM by that rule; called before the application object.
void ChooseHeadlessPlatform();

} // namespace platform
