#pragma once
// TSNTPForm1, the SNTP window ("SNTP"): the observer's way into SNTP. Its
// pages choose the servers and how clocks are set, its timers start cycles
// periodically or at start, dial-up wraps a cycle, cycles append to the
// offset file, the server list is edited, imported and cut down to the
// best servers near the observer, and the diagnostic pages show the last
// message and both clocks.
//
// The cycle itself is the SNTP core's (TSNTPClient); this window owns it
// and its endpoint and fills its hooks. The window stays thin: settings,
// angle texts, table import and message files are model code
// (sntp_settings.h), dial-up is TDialUp.
//
// Handlers keep the program's names. The server page's handlers live in
// sntp_servers_form.cpp, the diagnostic pages' in sntp_diagnostics_form.cpp.
//
// GUI thread only.

#include <QWidget>

#include <cstdio>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "timesync/dialup_qt.h"
#include "timesync/sntp_client.h"
#include "timesync/sntp_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace core {
class TimeDate;
}
namespace timesync {
class SntpTimer5;
}

class TSNTPForm1 final : public QWidget {
    Q_OBJECT
public:
    // On MainTimeDate and the program folder when none are given; the
    // endpoint factory is the Qt one unless a test gives its own.
    explicit TSNTPForm1(QWidget* parent = nullptr, core::TimeDate* clock = nullptr,
                        const std::string& programFolder = "",
                        timesync::SntpEndpointFactory factory = {});
    ~TSNTPForm1() override;  // FormDestroy

    timesync::TSNTPClient& Client() { return *client_; }
    timesync::TServers& Servers() { return client_->Servers; }

    // ---- settings (setsntp/Settings1.ini) ----
    void ReadSettings(const std::string& fileName);
    bool WriteSettings(const std::string& fileName);
    void SettingsToControls();
    std::string SettingsFileName;
    int PanelNr = 0;
    int CallEvery = 0;
    int CallEverySec = 600;
    int CallAtStart = 0;
    int ExitAfterCalling = 0;
    int ConnectA = 0;
    int HangUpA = 0;
    int EditGuard = 0;
    int LoadingGuard = 0;
    // How Timer4 ends the program (the application's quit; tests replace
    // it). Timer4 runs 1.5 s after a cycle when ExitAfterCalling is set.
    std::function<void()> Terminate;
    long double SystemMinutes = 0;

    // ---- cycle ----
    // One step: dials first when ConnectA asks for it; a request while a
    // cycle runs starts nothing (it would skip the awaited server).
    void GetTime();
    // A cycle an image's line asks for (TSNTPClient::GetTime): when a cycle
    // runs or a dial is awaited it waits for them and goes next, keyed to
    // the line read when it goes, so the image still gets its record.
    void GetTimeAtLine(std::function<int()> readingLine);
    // 1 when no cycle runs and none is waiting to go.
    int Done() const;
    // `told` is called once, on this (the GUI) thread, when the cycle
    // running now (or the next one to run) has ended, after its records
    // and its status (the client's ClockSetProblem says why it got no
    // time). Dropped untold when the window goes first.
    void WhenCycleEnded(std::function<void()> told);
    // The line the status names ("Auto Connect Line:").
    void SetLineNumber(int line);
    int LineNumber = 0;

    // ---- dial-up ----
    // Dials when ConnectA asks for it and no line is up; `then` goes on when
    // the dial has ended (at once without one).
    void AutoConnect(std::function<void()> then = {});
    void AutoHangUp();
    int DialState = 0;  // 1 dialled, 0 not / failed, -1 hung up
    timesync::TDialUp DialUp;

    // ---- offset files ----
    // Appends "key=offset" CR LF to the general offset file (OffsetFileName,
    // "offset.txt"): the records of cycles no line asked for, keyed by the
    // Julian day. A file that cannot be opened or written is a status text
    // (and false).
    bool WriteOffsetRecord(long double key, long double offset);
    void CloseOffsetFile();
    bool OffsetFileOpen() const { return offsetFile_ != nullptr; }
    std::string OffsetFileName;
    std::string DefaultOffsetFileName() const;
    // The same for the records of an image's lines, to that image's file
    // (LineOffsetFileName, its ".off"; none between images). The two files
    // are open side by side, so a timer's cycle during a scan never lands
    // in the image's file, nor a line's record in offset.txt.
    bool WriteLineRecord(int line, long double offset);
    void CloseLineOffsetFile();
    std::string LineOffsetFileName;

    // ---- status ----
    // The Status and Compare pages keep their last kListLines lines: a
    // server answering all night adds lines per request.
    static constexpr int kListLines = 2000;
    void ShowStatus(const std::string& text);
    // Puts `text` in place of the newest status line (a measurement's
    // progress is one line that counts up, not a line per step).
    void ReplaceStatus(const std::string& text);
    std::string StatusPanel(int index) const;

    // ---- server list (sntp_servers_form.cpp) ----
    void FillServerList();
    void EnableTopServers();
    void ImportServerNames(const std::string& fileName);
    void ImportServerTable(const std::string& fileName, int stratum);
    void SetServerChecked(int index, bool checked);
    void SelectServer(int index);  // the list's current and only selected entry
    void CopyClick();
    void CropClick();
    void PasteClick();
    void InsertClick();
    void EditClick();
    void DeleteClick();
    void DeleteAllClick();
    void DeleteAllExceptClick();
    void DeleteAllExceptNearTopClick();
    void SortByNameClick();
    void SortByCountryClick();
    void SortByStratumClick();
    void SortByPerformanceClick();
    void SortByDistanceClick();
    void LoadAllServersAgainClick();
    void LoadFromIniClick();
    void SaveToIniClick();
    void ImportFromTxtClick();
    void ExportToTxtClick();
    void ImportStratum1Click();
    void ImportStratum2Click();
    void OpenEditorClick();
    void EnableAllServersClick();
    void DisableAllServersClick();
    void CheckListBox1Click();
    void NewServerClick();
    void AddServerClick();
    void EditServerClick();
    void SetupClick();
    void SetLocationClick();
    // Double click on CountryCode / StateCode: the code's name from
    // setsntp/countrys.ini [countrys] or setsntp/states.ini [states], shown
    // as the only item of a popup menu; "not found" when there is none.
    std::string CodeName(bool country);
    void CodeDblClick(bool country);
    class QMenu* CodePopup = nullptr;
    int EditIndex = -1;

    // ---- diagnostic pages (sntp_diagnostics_form.cpp) ----
    void ShowResultsLastRequestClick();
    void SaveAllClick();
    void LoadAllClick();
    void SaveReplyOnlyClick();
    void LoadReplyOnlyClick();
    void SetFieldClick(const std::string& field);
    void GetFieldClick(const std::string& field);
    void SwapMessageClick();
    void FillTestValuesClick();
    void ShowDateAndTimeClick();
    void TestResolutionClick();
    void TestInternSystemClick();
    void Add2SecToSystemClick();
    void Add2SecToInternClick();
    void SetInternToSystemClick();
    void GetFrqCpuClick();
    void GetOffsetClick();
    void CalibrateClick();
    void ViewResultsClick();
    void CalcOffsetClick();

    // ---- handlers of the settings controls ----
    void GetTimeClick();
    void ConnectClick();
    void HangUpClick();
    void HelpGetTimeClick();
    void SaveStatusClick();
    void CallEverySecChange();
    void InternMinutesChange();
    void SystemMinutesChange();
    void SecToDailChange();
    void AtLineChange();
    void ServerPortChange();
    void PageChange(int index);
    void FormActivate();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void Timer6Timer();
    void Timer7Timer();

    // ---- controls ----
    QTabWidget* PageControl1 = nullptr;
    QListWidget* CheckListBox1 = nullptr;  // the server check list (page 0 or 1)
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanels[3] = {nullptr, nullptr, nullptr};
    QLabel* WaitLabel = nullptr;      // " Wait !"
    QLabel* LocationLabel = nullptr;
    QLabel* SecToDailLabel = nullptr;
    QLabel* AtLineLabel = nullptr;
    QLineEdit* CallEverySecEdit = nullptr;
    QLineEdit* InternMinutesEdit = nullptr;
    QLineEdit* SystemMinutesEdit = nullptr;
    QLineEdit* SecToDailEdit = nullptr;
    QLineEdit* VersionEdit = nullptr;
    QLineEdit* ServerPortEdit = nullptr;  // the port "Act as a time server" listens on
    QLineEdit* AtLineEdit = nullptr;
    QCheckBox* UseRDTSCBox = nullptr;
    QCheckBox* SetTimerBox = nullptr;
    QCheckBox* CalibrateFrqBox = nullptr;
    QCheckBox* ActiveBox = nullptr;         // "SNTP is Active "
    QCheckBox* CallEveryBox = nullptr;
    QCheckBox* WriteOffsetFileBox = nullptr;
    QCheckBox* CallAtStartBox = nullptr;
    QCheckBox* ExitAfterCallingBox = nullptr;
    QCheckBox* ActAsServerBox = nullptr;
    QCheckBox* ConnectABox = nullptr;
    QCheckBox* HangUpABox = nullptr;
    QCheckBox* TarveloSetTimerBox = nullptr;
    QCheckBox* TarveloCalibrateTimerBox = nullptr;
    QCheckBox* TarveloWriteOffsetFileBox = nullptr;
    // Server editor.
    QLineEdit* HostNameEdit = nullptr;
    QLineEdit* CountryCodeEdit = nullptr;
    QLineEdit* StateCodeEdit = nullptr;
    QLineEdit* TownEdit = nullptr;
    QLineEdit* StratumEdit = nullptr;
    QLineEdit* SNTPVersionEdit = nullptr;
    QCheckBox* CheckedBox = nullptr;
    QLineEdit* CallTimesEdit = nullptr;
    QLineEdit* NorthEdit = nullptr;
    QLineEdit* EastEdit = nullptr;
    QLineEdit* DistanceEdit = nullptr;
    QLineEdit* CallsEdit = nullptr;
    QLineEdit* ResponsesEdit = nullptr;
    QLineEdit* MeanRoundTripEdit = nullptr;
    QPushButton* AddServerButton = nullptr;
    // Diagnostic pages.
    QListWidget* DetailsList = nullptr;
    QListWidget* TestList = nullptr;
    QLineEdit* FieldValueEdit = nullptr;
    QLineEdit* FieldResultEdit = nullptr;
    QLineEdit* HeaderBitsEdit = nullptr;
    QListWidget* StatusList = nullptr;
    QListWidget* ResultsList = nullptr;
    QListWidget* CompareList = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* Timer4 = nullptr;
    QTimer* Timer6 = nullptr;
    QTimer* Timer7 = nullptr;

    // The offset member of the test page ("Get Offset").
    long double TestOffset = 0;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Runs the dial (hang-up) command; its end sets DialState and shows
    // `done` after any failure, then `then` goes on.
    void Dial(const std::string& done, std::function<void()> then);
    void HangUp(const std::string& done);
    void BuildGetTimePage();
    void BuildServersPage();
    void BuildSettingsPage();
    void BuildDetailsPage();
    void BuildTestPage();
    void BuildListPage(const char* caption, QListWidget*& list, const char* name);
    void BuildTarveloPage();
    void ConnectSettingsBoxes();
    void CycleEnded();
    void Trace(const char* handler);
    void MoveServerList(int page);
    void CheckListItemChanged(QListWidgetItem* item);
    void AddListEntry(const std::string& host, bool checked, int row = -1);
    std::string ListText(int row) const;
    int FirstSelected() const;
    void ShowServerInEditor(int index);
    void FillEditorServer(bool editMode);
    bool AskLocation();
    std::string MessageFileDialog(bool save, const std::string& title);

    core::TimeDate* clock_;
    std::string folder_;
    std::unique_ptr<timesync::SntpTimer5> timer5_;
    std::unique_ptr<timesync::TSNTPClient> client_;
    std::FILE* offsetFile_ = nullptr;
    std::FILE* lineOffsetFile_ = nullptr;
    // A line's cycle waiting for the running cycle or the dial.
    std::function<int()> waitingLine_;
    std::vector<std::function<void()>> toldAtCycleEnd_;
    bool dialWait_ = false;  // Timer7 holds a dialled cycle back
    int fillingList_ = 0;
    QWidget* serverHosts_[2] = {nullptr, nullptr};
};

// The one SNTP window; created and freed with the program's windows (null
// until then).
extern TSNTPForm1* SNTPForm1;
