#include "manager/clumarkdlg.h"

#include <unistd.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <cstdio>

#include "duror/common/cdeviceinfo.h"
#include "duror/common/clogging.h"
#include "duror/common/moduleversion.h"
#include "manager/caboutdlg.h"
#include "manager/chtmlctrl.h"
#include "manager/core/cversioninfo.h"
#include "manager/core/lumarkrules.h"
#include "manager/core/stringtable.h"
#include "manager/core/terminalsearch.h"
#include "gui/dialoggroupbox.h"
#include "gui/dlu.h"
#include "gui/ipaddressedit.h"
#include "manager/dialogcontrols.h"
#include "manager/uiservices.h"
#include "manager/lumarkresources.h"
#include "manager/terminalitem.h"
#include "platform/timing.h"

namespace {

constexpr size_t kBannerSize = 512;
constexpr size_t kAboutTextSize = 256;  // at most 255 characters

}  // namespace

CLumarkDlg::CLumarkDlg() : CLumarkDlg(Options{}) {}

// The factory moves out of m_options into m_terminals, so m_options.terminals is null from here
// on; versionFile stays in m_options for the About text and the About box. The controls must exist
// before OnInitDialog, which fills them and reads their size.
CLumarkDlg::CLumarkDlg(Options options) : QDialog(nullptr), m_options(std::move(options)) {
    InitLumarkResources();
    m_terminals = m_options.terminals ? std::move(m_options.terminals) : CreateDefaultTerminalFactory();
    setObjectName(QStringLiteral("102"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Tessaly"));
    setWindowIcon(QIcon(QStringLiteral(":/lumark/icon128.png")));
    setSizeGripEnabled(false);
    CreateControls();
    OnInitDialog();
}

// The body runs before QWidget deletes the child controls, so the list and the buttons that its
// signals update are still there. After done the list is already empty and clearing it again
// changes nothing; a dialog that was never run is cleared here for the first time.
CLumarkDlg::~CLumarkDlg() {
    ClearTerminalList();
    // The log object goes before the controls.
    m_pLogging.reset();
}

void CLumarkDlg::CreateControls() {
    setFont(Dlu::DialogFont());
    const Dlu dlu(font());
    resize(dlu.Size(575, 454));

    // Created in tab order; group boxes are siblings of what they frame.
    m_deviceGroup = new DialogGroupBox(QStringLiteral("&Gerät wählen"), this);
    m_deviceGroup->setObjectName(QStringLiteral("1045"));
    m_deviceGroup->setGeometry(dlu.Rect(7, 7, 467, 132));
    m_deviceGroup->setFocusPolicy(Qt::NoFocus);
    m_deviceGroup->installEventFilter(this);  // its mnemonic

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("1012"));
    m_list->setGeometry(dlu.Rect(14, 18, 453, 94));
    SetupReportList(m_list);

    m_search = MakeButton(this, "1001", QStringLiteral("&Suchen"), dlu.Rect(425, 119, 42, 14));
    m_search->setDefault(true);

    m_actionGroup = new DialogGroupBox(QStringLiteral("Aktion wählen"), this);
    m_actionGroup->setObjectName(QStringLiteral("1016"));
    m_actionGroup->setGeometry(dlu.Rect(481, 7, 87, 132));
    m_actionGroup->setFocusPolicy(Qt::NoFocus);

    m_webInterface = MakeButton(this, "1042", QStringLiteral("&Web-Interface"), dlu.Rect(488, 18, 72, 14));
    m_diagnose = MakeButton(this, "1043", QStringLiteral("&Diagnose"), dlu.Rect(488, 36, 72, 14));
    m_firmware = MakeButton(this, "1022", QStringLiteral("&Firmware Download"), dlu.Rect(488, 54, 72, 14));
    m_certDownload = MakeButton(this, "1023", QStringLiteral("&Zertifikate Download"), dlu.Rect(488, 72, 72, 14));
    m_certValidity = MakeButton(this, "1084", QStringLiteral("Zertifikat-Gültig&keit"), dlu.Rect(488, 90, 72, 14));

    QLabel* portLabel = MakeLabel(this, QStringLiteral("Web-Interface &Port:"), dlu.Rect(488, 111, 72, 8));
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("1085"));
    m_port->setGeometry(dlu.Rect(488, 120, 72, 12));
    // Digits only; the range is checked when the field is left, so "70000" must get through.
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    m_port->installEventFilter(this);
    portLabel->setBuddy(m_port);

    QLabel* ipLabel = MakeLabel(this, QStringLiteral("&Terminal IP Adresse:"), dlu.Rect(14, 122, 70, 8));
    m_ipAddress = new IpAddressEdit(this);
    m_ipAddress->setObjectName(QStringLiteral("1011"));
    m_ipAddress->setGeometry(dlu.Rect(86, 120, 90, 12));
    // The first field: the frame itself takes no focus, so as a buddy its mnemonic would do nothing.
    ipLabel->setBuddy(m_ipAddress->Field(0));

    m_add = MakeButton(this, "1083", QStringLiteral("&Hinzufügen"), dlu.Rect(180, 119, 50, 14));

    auto* placeholder = new QLabel(QStringLiteral("IDC_STA_BROWSER"), this);
    placeholder->setObjectName(QStringLiteral("1077"));
    placeholder->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    placeholder->setGeometry(dlu.Rect(7, 146, 561, 300));

    QWidget* chain[] = {m_list,         m_search,   m_webInterface,         m_diagnose,
                        m_firmware,     m_certDownload, m_certValidity,     m_port,
                        m_ipAddress->Field(0), m_ipAddress->Field(1), m_ipAddress->Field(2), m_ipAddress->Field(3),
                        m_add};
    for (size_t i = 0; i + 1 < std::size(chain); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);

    connect(m_search, &QPushButton::clicked, this, &CLumarkDlg::OnBnClickedSearch);
    connect(m_add, &QPushButton::clicked, this, &CLumarkDlg::OnBnClickedAdd);
    connect(m_webInterface, &QPushButton::clicked, this, &CLumarkDlg::OpenWebInterface);
    connect(m_diagnose, &QPushButton::clicked, this, &CLumarkDlg::OnBnClickedDiagnose);
    connect(m_firmware, &QPushButton::clicked, this, &CLumarkDlg::OnBnClickedFirmwareDownload);
    connect(m_certDownload, &QPushButton::clicked, this, &CLumarkDlg::OnBnClickedCertDownload);
    connect(m_certValidity, &QPushButton::clicked, this, &CLumarkDlg::OnBnClickedCertValidity);
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { UpdateActionButtons(); });

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &CLumarkDlg::ShowAboutBox);
}

// A long module path only cuts the line at 511 characters, since snprintf stops at the buffer's
// size and still ends the text with a zero.
void CLumarkDlg::LogStartBanner() {
    char path[kModulePathSize] = {};
    char version[kModuleVersionSize] = {};
    GetModuleVersionInfo(path, version, nullptr);
    char line[kBannerSize];
    std::snprintf(line, sizeof line, "**** %s V%s, ProcessID = %d ****", path, version, static_cast<int>(getpid()));
    CLogging::Log(LogLevel::Data, "", line, 0, __FILE__, __LINE__);
}

bool CLumarkDlg::OnInitDialog() {
    m_pLogging = std::make_unique<CLogging>();
    LogStartBanner();

    // The About entry of the context menu, when its text can be filled.
    {
        const QByteArray file = m_options.versionFile.isEmpty() ? QByteArray("/proc/self/exe")
                                                                : m_options.versionFile.toLocal8Bit();
        CVersionInfo info(file.constData());
        char text[kAboutTextSize] = {};
        std::snprintf(text, sizeof text, "%s", StringTable::Text(101));
        if (!info.FillFormat(text, sizeof text, -1, "FileDescription")) text[0] = '\0';
        if (text[0]) {
            m_aboutAction = new QAction(QString::fromUtf8(text), this);
            m_aboutAction->setObjectName(QStringLiteral("aboutAction"));
            connect(m_aboutAction, &QAction::triggered, this, &CLumarkDlg::ShowAboutBox);
        }
    }

    m_port->setText(QString::fromStdString(StartPortText()));

    static const char* const kHeadings[kTerminalColumnCount] = {"Port", "Terminal Name", "IP-Adresse",
                                                                "MAC-Adresse", "Typ", "SICCT-Version"};
    static const int kWidths[kTerminalColumnCount] = {40, 200, 120, 120, 80, 100};
    m_list->setColumnCount(kTerminalColumnCount);
    auto* header = new QTreeWidgetItem;
    for (int c = 0; c < kTerminalColumnCount; ++c) {
        header->setText(c, QString::fromUtf8(kHeadings[c]));
        header->setTextAlignment(c, c == 1 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        m_list->setColumnWidth(c, kWidths[c]);
    }
    m_list->setHeaderItem(header);
    m_list->header()->setStretchLastSection(true);  // the last column fills the rest

    auto* browser = new CHtmlCtrl;
    if (browser->CreateFromStatic(QStringLiteral("1077"), this)) {
        m_browser = browser;
        connect(m_browser, &CHtmlCtrl::AppCommand, this, [](const QString&) {});
    } else {
        delete browser;
    }

    m_minWidth = width();
    m_minHeight = height();
    setMinimumSize(m_minWidth, m_minHeight);

    for (QWidget* w : {static_cast<QWidget*>(m_webInterface), static_cast<QWidget*>(m_diagnose),
                       static_cast<QWidget*>(m_firmware), static_cast<QWidget*>(m_certDownload),
                       static_cast<QWidget*>(m_certValidity), static_cast<QWidget*>(m_list)})
        w->setEnabled(false);

    OnShowWelcomePage();

    // The first search runs once the dialog is on the screen.
    QTimer::singleShot(0, this, &CLumarkDlg::RunPostedSearch);
    return true;
}

void CLumarkDlg::RunPostedSearch() {
    QWindow* window = windowHandle();
    if (!isVisible() || !window || window->isExposed()) {
        // Not shown (nothing to wait for), or on the screen and painted already.
        OnBnClickedSearch();
        return;
    }
    // Shown but not on the screen yet: the search follows the first expose, whose handling paints
    // the window. A window that never comes up searches after a bounded wait all the same.
    if (m_searchAwaitsExpose) return;
    m_searchAwaitsExpose = true;
    window->installEventFilter(this);
    QTimer::singleShot(platform::Timing().tessalyFirstPaintWaitMs, this, [this] {
        if (!m_searchAwaitsExpose) return;
        StopAwaitingExpose();
        OnBnClickedSearch();
    });
}

void CLumarkDlg::StopAwaitingExpose() {
    m_searchAwaitsExpose = false;
    if (QWindow* window = windowHandle()) window->removeEventFilter(this);
}

void CLumarkDlg::PaintNow() {
    QWindow* window = windowHandle();
    if (isVisible() && window && window->isExposed()) repaint();
}

void CLumarkDlg::OnShowWelcomePage() {
    if (m_browser) m_browser->LoadFromResource(CHtmlCtrl::kWelcomePage);
}

void CLumarkDlg::ShowAboutBox() {
    CAboutDlg about(this, m_options.versionFile);
    about.exec();
}

QTreeWidgetItem* CLumarkDlg::FocusedRow() const { return m_list ? m_list->currentItem() : nullptr; }

// The pointer is borrowed: the row owns its record, so it must not be kept across a clear, a new
// search or the replacement of the row.
CDeviceInfo* CLumarkDlg::RowRecord(const QTreeWidgetItem* row) { return TerminalItem::RecordOf(row); }

// The buttons are siblings of the group box and not its children, so disabling the box does not
// reach them and each one gets its own state.
void CLumarkDlg::UpdateActionButtons() {
    const ActionButtonStates s =
        ComputeActionButtons(RowRecord(FocusedRow()), static_cast<uint16_t>(GetWebInterfacePort() & 0xFFFF));
    m_actionGroup->setEnabled(s.group);
    m_diagnose->setEnabled(s.diagnose);
    m_firmware->setEnabled(s.firmware);
    m_certDownload->setEnabled(s.certDownload);
    m_webInterface->setEnabled(s.webInterface);
    m_certValidity->setEnabled(s.certValidity);
}

uint32_t CLumarkDlg::GetWebInterfacePort() const { return WebPortFromField(m_port->text().toStdString()); }

// Runs when the focus leaves the port field. A port of 0 counts as invalid and brings the user
// back to the field; any other value is accepted and can change which buttons are enabled.
void CLumarkDlg::OnEnKillfocusPort() {
    // While the dialog closes, the field loses the focus as well; without this test an invalid
    // port would still queue a jump back into it.
    if (m_closing) return;
    const uint16_t port = static_cast<uint16_t>(GetWebInterfacePort() & 0xFFFF);
    if (port == 0) {
        m_port->selectAll();
        // Back into the field once the focus change that is under way has finished.
        QPointer<QLineEdit> field(m_port);
        // The timer drops the call if the dialog is destroyed first, and the QPointer turns null
        // if only the field is gone.
        QTimer::singleShot(0, this, [field] {
            if (field) {
                field->setFocus(Qt::OtherFocusReason);
                field->selectAll();
            }
        });
        return;
    }
    // Shows the number that is really used. An empty field stays empty, although it got a usable
    // port from WebPortFromField.
    if (!m_port->text().isEmpty()) m_port->setText(QString::number(port));
    UpdateActionButtons();
}

// Without a current row nothing happens, and a row without a record leads to the welcome page. A
// port of 0 or an empty address text ends the call before anything is opened.
void CLumarkDlg::OpenWebInterface() {
    QTreeWidgetItem* row = FocusedRow();
    if (!row) return;
    const CDeviceInfo* record = RowRecord(row);
    if (!record) {
        OnShowWelcomePage();
        return;
    }
    const uint16_t port = static_cast<uint16_t>(GetWebInterfacePort() & 0xFFFF);
    if (port == 0) return;
    const std::string url = WebInterfaceUrl(record->GetIPAddress(), port);
    if (url.empty()) return;
    OpenUrl(QUrl(QString::fromStdString(url)));
}

// Accepting, rejecting and closing the window all arrive here. The flag is set before anything
// else, because clearing the list and hiding the window can move the focus and so trigger the port
// check.
void CLumarkDlg::done(int result) {
    m_closing = true;
    ClearTerminalList();
    QDialog::done(result);
}

void CLumarkDlg::resizeEvent(QResizeEvent* event) {
    // A resize can arrive before the pane exists or when it could not be made.
    if (m_browser && m_deviceGroup) {
        const QRect place = m_browser->geometry();
        const int cx = event->size().width();
        const int cy = event->size().height();
        // The right margin copies the pane's left one, and the bottom margin copies the gap above
        // the device group. With the pane at 10, 200 and the group at y = 10, a window of 800 x
        // 600 gives 800 - 20 = 780 by 600 - 200 - 10 = 390.
        m_browser->resize(cx - 2 * place.left(), cy - place.top() - m_deviceGroup->geometry().top());
    }
    QDialog::resizeEvent(event);
}

void CLumarkDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_aboutAction) {
        QDialog::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    // The action belongs to the dialog, so it survives this menu, which is gone when the method
    // returns.
    menu.addAction(m_aboutAction);
    menu.exec(event->globalPos());
}

bool CLumarkDlg::eventFilter(QObject* watched, QEvent* event) {
    if (m_searchAwaitsExpose && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        // Queued, so that it runs after this expose has been handled and the window painted.
        StopAwaitingExpose();
        QMetaObject::invokeMethod(this, &CLumarkDlg::OnBnClickedSearch, Qt::QueuedConnection);
        return QDialog::eventFilter(watched, event);
    }
    if (watched == m_deviceGroup && event->type() == QEvent::Shortcut) {
        // The group box's mnemonic moves the focus to the next control after it that takes it,
        // as in a dialog; the box frames siblings, so it has no child of its own to focus.
        for (QWidget* w = m_deviceGroup->nextInFocusChain(); w && w != m_deviceGroup; w = w->nextInFocusChain()) {
            if (w->window() == this && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::ShortcutFocusReason);
                break;
            }
        }
        return true;
    }
    if (watched == m_port && event->type() == QEvent::FocusOut) {
        // A menu or other popup opening over the field does not count as leaving it.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) OnEnKillfocusPort();
    }
    return QDialog::eventFilter(watched, event);
}
