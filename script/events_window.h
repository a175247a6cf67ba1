#pragma once
// TEvent_Form2, "Events": the observer ticks the script events whose
// routines should run. The list is read from set/event_list.ini when the
// window is made and written back when it is destroyed; ticking changes the
// list in memory only, which the main window reads at once.
//
// GUI thread only.

#include <QWidget>

#include <string>

#include "core/string_list.h"

class QListWidget;

class TEvent_Form2 : public QWidget {
    Q_OBJECT
public:
    // `fileName` "" gives the program folder's set/event_list.ini.
    explicit TEvent_Form2(const std::string& fileName = "", QWidget* parent = nullptr);
    ~TEvent_Form2() override;

    core::StringList EventList;
    QListWidget* CheckListBox1 = nullptr;

    void FillCheckList();
    void CheckListBox1ClickCheck();
    void Button1Click();  // "Hide"
    // 1 when the list holds name=1.
    int EventEnabled(const std::string& name) const;

private:
    void FormCreate();
    void FormDestroy();

    std::string fileName_;
    // A list that exists but could not be read is never written back: the
    // observer's choices in it would be lost.
    bool writeBack_ = false;
    // A damaged list (bytes kept aside) is written back once the observer
    // ticks an event, not otherwise.
    bool writeOnChange_ = false;
    bool filling_ = false;
};

extern TEvent_Form2* Event_Form2;
