#pragma once
// The main window of Tarvelo. It owns the program's shared model objects and
// creates and frees them in the program's order.

#include <QMainWindow>

class TForm_CCD_control : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm_CCD_control(QWidget* parent = nullptr);
    ~TForm_CCD_control() override;
};
