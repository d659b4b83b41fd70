// The firmware download dialog: controls, initialisation, the close guard and the dialog's end.
#include "manager/cfwdownloaddlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "gui/dialoggroupbox.h"
#include "gui/dlu.h"
#include "manager/clogedit.h"
#include "manager/core/lumarksettings.h"
#include "manager/dialogcontrols.h"
#include "manager/lumarkresources.h"
#include "manager/statusdisplay.h"
#include "manager/terminalservices.h"
#include "platform/timing.h"

namespace {

// The layout of dialog 139 in dialog units, in one place: three groups, the note, the log and Close.
struct Layout {
    static constexpr int kWidth = 320, kHeight = 300;
    static QRect FileGroup(const Dlu& d) { return d.Rect(7, 7, 306, 32); }
    static QRect Path(const Dlu& d) { return d.Rect(15, 20, 226, 13); }
    static QRect Browse(const Dlu& d) { return d.Rect(247, 19, 58, 14); }
    static QRect DownloadGroup(const Dlu& d) { return d.Rect(7, 44, 306, 50); }
    static QRect CtApiLabel(const Dlu& d) { return d.Rect(15, 59, 46, 9); }
    static QRect CtApi(const Dlu& d) { return d.Rect(63, 57, 152, 13); }
    static QRect BrowseCtApi(const Dlu& d) { return d.Rect(219, 57, 16, 13); }
    static QRect Start(const Dlu& d) { return d.Rect(247, 56, 58, 14); }
    static QRect PortLabel(const Dlu& d) { return d.Rect(15, 77, 46, 9); }
    static QRect PortEdit(const Dlu& d) { return d.Rect(63, 75, 40, 13); }
    static QRect PacketLabel(const Dlu& d) { return d.Rect(111, 77, 46, 9); }
    static QRect PacketEdit(const Dlu& d) { return d.Rect(159, 75, 40, 13); }
    static QRect StatusGroup(const Dlu& d) { return d.Rect(7, 99, 306, 50); }
    static QRect SentLabel(const Dlu& d) { return d.Rect(15, 113, 60, 9); }
    static QRect Sent(const Dlu& d) { return d.Rect(77, 113, 60, 9); }
    static QRect Percent(const Dlu& d) { return d.Rect(231, 113, 30, 9); }
    static QRect Bar(const Dlu& d) { return d.Rect(15, 127, 246, 12); }
    static QRect Icon(const Dlu& d) { return QRect(d.X(271), d.Y(110), 32, 32); }
    static QRect Note(const Dlu& d) { return d.Rect(7, 154, 306, 18); }
    static QRect Log(const Dlu& d) { return d.Rect(7, 176, 306, 98); }
    static QRect Close(const Dlu& d) { return d.Rect(253, 280, 60, 14); }
};

QLineEdit* MakeEdit(QWidget* parent, const char* id, const QRect& place) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(id));
    edit->setGeometry(place);
    return edit;
}

DialogGroupBox* MakeGroup(QWidget* parent, const char* name, const QString& title, const QRect& place) {
    auto* group = new DialogGroupBox(title, parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(place);
    return group;
}

}  // namespace

int32_t CtApiPortFromField(const std::string& text) {
    if (text.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return 0;
    // strtol takes leading blanks; the field's whole text must be the number.
    if (text[0] == ' ' || text[0] == '\t' || text[0] == '\n') return 0;
    return static_cast<int32_t>(value);
}

CFWDownloadDlg::CFWDownloadDlg(const std::string& ip, uint32_t port, QWidget* /*parent*/, uint8_t protocolId,
                               int32_t connectionType, uint16_t sicctVersion)
    : QDialog(nullptr),
      m_ip(ip),
      m_port(port),
      m_protocolId(protocolId),
      m_connectionType(connectionType),
      m_version(sicctVersion),
      m_sink(this, [this](const WorkerNote& note) { OnWorkerNote(note); }),
      m_client(TerminalSettings(), TerminalPins()),
      m_run(m_client, &m_sink, this) {
    setObjectName(QStringLiteral("139"));
    setWindowTitle(QStringLiteral("Firmware Download"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    CreateControls();
    OnInitDialog();
}

CFWDownloadDlg::~CFWDownloadDlg() {
    // The worker ends here, while every member it reports to still exists.
    SetAnimation(false);
    m_run.Stop(platform::Timing().firmwareCloseWaitMs);
    m_client.SetCredentials("", {});
}

void CFWDownloadDlg::CreateControls() {
    InitLumarkResources();
    setFont(Dlu::DialogFont());
    const Dlu dlu(font());
    setFixedSize(dlu.Size(Layout::kWidth, Layout::kHeight));

    // Group boxes first: they frame their controls as siblings beneath them.
    MakeGroup(this, "fileGroup", QStringLiteral("&Firmware Datei wählen"), Layout::FileGroup(dlu));
    MakeGroup(this, "downloadGroup", QStringLiteral("Download"), Layout::DownloadGroup(dlu));
    MakeGroup(this, "statusGroup", QStringLiteral("Status"), Layout::StatusGroup(dlu));

    m_pathEdit = MakeEdit(this, "1030", Layout::Path(dlu));
    m_browse = MakeButton(this, "1028", QStringLiteral("&Durchsuchen..."), Layout::Browse(dlu));
    m_ctApiLabel = MakeLabel(this, QStringLiteral("&CT-API DLL:"), Layout::CtApiLabel(dlu), "1072");
    m_ctApiEdit = MakeEdit(this, "1066", Layout::CtApi(dlu));
    m_ctApiLabel->setBuddy(m_ctApiEdit);
    m_browseCtApi = MakeButton(this, "1068", QStringLiteral("&..."), Layout::BrowseCtApi(dlu));
    m_start = MakeButton(this, "1031", QStringLiteral("St&arten"), Layout::Start(dlu));
    m_portLabel = MakeLabel(this, QStringLiteral("P&ort:"), Layout::PortLabel(dlu), "1063");
    m_portEdit = MakeEdit(this, "1039", Layout::PortEdit(dlu));
    m_portLabel->setBuddy(m_portEdit);
    m_packetLabel = MakeLabel(this, QStringLiteral("&Paketgröße:"), Layout::PacketLabel(dlu), "1064");
    m_packetEdit = MakeEdit(this, "1062", Layout::PacketEdit(dlu));
    m_packetLabel->setBuddy(m_packetEdit);

    MakeLabel(this, QStringLiteral("Gesendete Bytes:"), Layout::SentLabel(dlu));
    m_sent = MakeLabel(this, QStringLiteral("0"), Layout::Sent(dlu), "1038");
    m_percent = MakeLabel(this, QStringLiteral("0 %"), Layout::Percent(dlu), "1071");
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("1069"));
    m_bar->setGeometry(Layout::Bar(dlu));
    m_bar->setTextVisible(false);
    m_icon = MakeLabel(this, QString(), Layout::Icon(dlu), "1037");
    m_icon->setAlignment(Qt::AlignCenter);
    m_busyPicture = MakeLabel(this, QString(), Layout::Icon(dlu), "1056");
    m_busyPicture->setAlignment(Qt::AlignCenter);

    QLabel* note = MakeLabel(this,
                             QStringLiteral("Bitte während des Firmwaredownloads das Gerät nicht ausschalten und "
                                            "ohne Aufforderung keine Tasten betätigen"),
                             Layout::Note(dlu));
    note->setWordWrap(true);
    m_log = new CLogEdit(this);
    m_log->setObjectName(QStringLiteral("1000"));
    m_log->setGeometry(Layout::Log(dlu));
    m_close = MakeButton(this, "1", QStringLiteral("Schließen"), Layout::Close(dlu));
    m_close->setDefault(true);

    // The tab order of the table.
    QWidget* order[] = {m_pathEdit, m_browse, m_ctApiEdit, m_browseCtApi, m_start, m_portEdit, m_packetEdit, m_log, m_close};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    m_status = std::make_unique<StatusDisplay>(m_icon, m_busyPicture);

    connect(m_browse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnBnClickedStart(); });
    connect(m_browseCtApi, &QPushButton::clicked, this, [this] { OnBnClickedBrowseCtApi(); });
    connect(m_close, &QPushButton::clicked, this, [this] { accept(); });
}

bool CFWDownloadDlg::OnInitDialog() {
    setWindowIcon(QIcon(QStringLiteral(":/lumark/icon128.png")));
    m_useCtApi = m_connectionType == 0 || m_connectionType == 1 || m_connectionType == 4;
    for (QWidget* w : std::initializer_list<QWidget*>{m_portEdit, m_portLabel, m_ctApiEdit, m_ctApiLabel, m_browseCtApi})
        w->setVisible(m_useCtApi);
    if (m_connectionType != 3) {
        m_ctApiPath = LumarkSettings::CtApi();
        m_ctApiEdit->setText(QString::fromStdString(m_ctApiPath));
    }
    m_packetEdit->hide();
    m_packetLabel->hide();
    m_firmwarePath = LumarkSettings::LastFirmwareFileLocation();
    m_pathEdit->setText(QString::fromStdString(m_firmwarePath));
    m_portEdit->setText(QString::number(m_port));
    m_packetEdit->setText(QStringLiteral("1024"));
    m_client.SetNotifySink(&m_sink);

    m_progress.SetRange(0, 4095);
    m_progress.SetStep(100);
    m_bar->setRange(0, 4095);
    m_bar->setValue(0);
    m_sent->setText(QStringLiteral("0"));
    m_percent->setText(QStringLiteral("0 %"));

    // Typed and set texts alike (the edit's change notification).
    connect(m_pathEdit, &QLineEdit::textChanged, this, [this] { OnEnChangeFirmwarePath(); });
    UpdateStartButton();
    return true;
}

void CFWDownloadDlg::closeEvent(QCloseEvent* event) {
    // While the worker is busy the dialog stays (the system menu's Close is greyed then).
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CFWDownloadDlg::reject() {
    if (m_busy) return;  // Esc would end a download
    QDialog::reject();
}
