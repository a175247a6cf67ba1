#include "app/acquisition_display.h"

#include <QLabel>

#include "core/settings.h"
#include "core/window_placement_qt.h"
#include "liveview/control_image_window.h"
#include "liveview/view_line.h"

void StartControlImage(const TSetting& s, TForm_Image& form, TViewLine& viewLine,
                       const std::uint16_t* lineBuffer, const std::atomic<std::int32_t>* runningLineCount)
{
    // Later images of a standard-image series draw on in the same picture.
    if (s.AutoGrabNumberOfImagesAreTaken > 0 && s.KindOfImage == 4) return;
    form.Zoom = s.ZoomH;
    if (s.AutoGrabNumberOfImagesAreTaken == 0) {
        form.Label3->setText(QStringLiteral("-"));
        form.show();
        if (s.EnableBreak == 0) form.HideControls();
        form.SizeImageBitmapToScreen();
        // A standard image leaves the window where the user keeps it; the
        // scans have it over the whole screen, for their long strip (its
        // frame on the screen too).
        if (s.KindOfImage != 4)
            core::ShowFillingScreen(&form);
        else if (form.isMinimized())
            form.showNormal();
        form.Button4Click();
        form.LabelViewImage->setText(s.ViewControlImageNegative == -1
                                         ? QStringLiteral(" Control Image will not be shown ")
                                         : QStringLiteral(" "));
        form.Button1Click();
        form.show();
        form.Label1->setText(QStringLiteral(" In Progress "));
        form.Button6Click();
    }
    viewLine.OnFitError = [&form](const std::string& text) { form.Label1->setText(QString::fromLatin1(text.c_str())); };
    viewLine.Init(s, form.Image(), lineBuffer, runningLineCount, form.height(), 1, s.ZoomH, s.ZoomV);
}
