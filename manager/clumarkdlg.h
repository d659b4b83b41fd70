#pragma once
// Tessaly's main window: the terminal list with search and adding by address, the action buttons,
// the web-interface port and the embedded welcome page.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

class CDeviceInfo;
class CHtmlCtrl;
class CLogging;
class CTerminalFactory;
class IpAddressEdit;
class QAction;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CLumarkDlg : public QDialog {
    Q_OBJECT
public:
    struct Options {
        std::unique_ptr<CTerminalFactory> terminals;  // null: the program's own transports and configuration
        QString versionFile;                          // empty: the program itself
    };

    CLumarkDlg();
    explicit CLumarkDlg(Options options);
    ~CLumarkDlg() override;

    // Main dialog
    void UpdateActionButtons();
    uint32_t GetWebInterfacePort() const;
    void OnEnKillfocusPort();
    void OpenWebInterface();
    void OnShowWelcomePage();
    void ShowAboutBox();

    // Terminal list and search
    void OnBnClickedSearch();
    void SearchTerminals();
    bool InsertTerminalRow(CDeviceInfo* record, int index);
    void AddOrReplaceTerminalRow(CDeviceInfo* record);
    void ClearTerminalList();
    void OnBnClickedAdd();

    // Terminal actions
    void OnBnClickedFirmwareDownload();
    void OnBnClickedCertDownload();
    void OnBnClickedDiagnose();
    void OnBnClickedCertValidity();

    // The focused row (the current item, not the selection) and its record.
    QTreeWidgetItem* FocusedRow() const;
    static CDeviceInfo* RowRecord(const QTreeWidgetItem* row);

    QAction* AboutAction() const { return m_aboutAction; }
    CHtmlCtrl* Browser() const { return m_browser; }
    QTreeWidget* TerminalList() const { return m_list; }

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    bool OnInitDialog();
    void LogStartBanner();
    // The search that OnInitDialog posts: it runs once the window is on the screen.
    void RunPostedSearch();
    void StopAwaitingExpose();
    // Paints the window at once when it is on the screen (the search then blocks the thread).
    void PaintNow();

    Options m_options;
    std::unique_ptr<CTerminalFactory> m_terminals;
    std::unique_ptr<CLogging> m_pLogging;
    QTreeWidget* m_list = nullptr;       // 1012
    IpAddressEdit* m_ipAddress = nullptr;  // 1011
    QPushButton* m_search = nullptr;     // 1001
    QLineEdit* m_port = nullptr;         // 1085
    QGroupBox* m_deviceGroup = nullptr;  // 1045
    QGroupBox* m_actionGroup = nullptr;  // 1016
    QPushButton* m_webInterface = nullptr;  // 1042
    QPushButton* m_diagnose = nullptr;      // 1043
    QPushButton* m_firmware = nullptr;      // 1022
    QPushButton* m_certDownload = nullptr;  // 1023
    QPushButton* m_certValidity = nullptr;  // 1084
    QPushButton* m_add = nullptr;           // 1083
    CHtmlCtrl* m_browser = nullptr;         // replaces 1077
    QAction* m_aboutAction = nullptr;
    int m_minWidth = 0;
    int m_minHeight = 0;
    bool m_closing = false;
    bool m_searchAwaitsExpose = false;
};
