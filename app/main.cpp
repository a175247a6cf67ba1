#include <clocale>

#include <QApplication>

#include "app/main_window.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Numbers in files and scripts always use '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Tarvelo");

    TForm_CCD_control window;
    window.show();
    return app.exec();
}
