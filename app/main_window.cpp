#include "app/main_window.h"

TForm_CCD_control::TForm_CCD_control(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("Form_CCD_control");
    setWindowTitle("Tarvelo");
    resize(800, 560);
}

TForm_CCD_control::~TForm_CCD_control() = default;
