// The diagnosis dialog: controls, initialisation, the close guard and the dialog's end.
#include "manager/cdiagnosticsdialog.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>

#include "gui/dialoggroupbox.h"
#include "gui/dlu.h"
#include "manager/clogedit.h"
#include "manager/dialogcontrols.h"
#include "manager/core/lumarksettings.h"
#include "manager/lumarkresources.h"
#include "manager/statusdisplay.h"
#include "manager/terminalservices.h"
#include "platform/timing.h"

namespace {

// The id becomes the object name, by which the group can be looked up. NoFocus keeps the frame out
// of the keyboard's tab order.
QGroupBox* MakeGroup(QWidget* parent, const char* id, const QString& title, const QRect& place) {
    auto* group = new DialogGroupBox(title, parent);
    group->setObjectName(QString::fromLatin1(id));
    group->setGeometry(place);
    group->setFocusPolicy(Qt::NoFocus);
    return group;
}

// Both lists are built here so that they share one setup. The last column is not stretched, so the
// widths OnInitDialog sets stay as given; a stretched last section would take up the rest of the
// row instead.
QTreeWidget* MakeList(QWidget* parent, const char* id, const QRect& place) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(id));
    list->setGeometry(place);
    SetupReportList(list);
    list->header()->setStretchLastSection(false);
    return list;
}

}  // namespace

// Members are built in the order the class declares them: m_sink, then m_client, then m_run, which
// gets the client and the sink. Moving these declarations would hand m_run objects that are not
// built yet. The body first derives address, name, port and version from the record, then builds
// the controls. No run starts here; that waits for the refresh button.
CDiagnosticsDialog::CDiagnosticsDialog(const ServiceInfoRecord& record, uint32_t port, const std::string& userName,
                                       const std::string& password, int32_t connectionType, QWidget* parent)
    : QDialog(parent),
      m_record(record),
      m_connectionType(connectionType),
      m_sink(this, [this](const WorkerNote& note) { OnWorkerNote(note); }),
      m_client(TerminalSettings(), TerminalPins()),
      m_run(m_client, &m_sink, this) {
    namespace si = service_info;
    char ip[32];
    std::snprintf(ip, sizeof ip, "%i.%i.%i.%i", record[si::kAddress], record[si::kAddress + 1],
                  record[si::kAddress + 2], record[si::kAddress + 3]);
    m_ip = ip;
    // The name ends at the first zero or at kNameSize, so a name that fills its whole field needs
    // no terminator.
    for (size_t i = 0; i < si::kNameSize && record[si::kName + i] != 0; ++i)
        m_name.push_back(static_cast<char>(record[si::kName + i]));
    // Only connection type 3 takes the port from the record, low byte first: 0x34 followed by 0x12
    // gives 52 + 256 * 18 = 4660. The other types use the port argument.
    m_port = connectionType == 3 ? record[si::kPort] + 256u * record[si::kPort + 1] : port;
    // The minor version stands first in the record and the major version after it.
    m_major = record[si::kVersion + 1];
    m_minor = record[si::kVersion];
    // 1.00 terminals speak the 1.03 session format.
    if (m_major == 1 && m_minor == 0) m_minor = 3;
    m_protocolId = record[si::kProtocols];
    // The password travels in a buffer that is cleansed after use, never in a note or log line.
    SecureBuffer secret;
    secret.Reset(password.size());
    secret.Append(reinterpret_cast<const uint8_t*>(password.data()), password.size());
    m_client.SetCredentials(userName, secret);

    setObjectName(QStringLiteral("157"));
    setWindowTitle(QStringLiteral("SICCT Diagnose"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The controls must exist before OnInitDialog, which writes into them and may move them.
    CreateControls();
    OnInitDialog();
}

CDiagnosticsDialog::~CDiagnosticsDialog() {
    // The worker ends here, while every member it reports to still exists.
    m_status->SetAnimation(false);
    m_run.Stop(platform::Timing().diagnosisCloseWaitMs);
}

void CDiagnosticsDialog::CreateControls() {
    // This comes before the window icon and the function unit pictures are loaded; a ":/" path
    // finds nothing until its resource is registered.
    InitLumarkResources();
    // The font is set before dlu is made from it. Each rectangle below is computed once from that
    // font, so a later font change would not rescale the layout.
    setFont(Dlu::DialogFont());
    const Dlu dlu(font());

    // One place for the layout (dialog units). Group boxes are drawn first, so that what they
    // frame lies above them; controls inside a group start below its caption and its top line
    // and end inside its frame.
    m_deviceGroup = MakeGroup(this, "deviceGroup", QStringLiteral("Geräte-Informationen"), dlu.Rect(7, 7, 220, 64));
    MakeLabel(this, QStringLiteral("Hersteller:"), dlu.Rect(15, 20, 90, 9));
    m_manufacturer = MakeLabel(this, QString(), dlu.Rect(110, 20, 110, 9), "1054");
    MakeLabel(this, QStringLiteral("Typ:"), dlu.Rect(15, 32, 90, 9));
    m_type = MakeLabel(this, QString(), dlu.Rect(110, 32, 110, 9), "1053");
    MakeLabel(this, QStringLiteral("Firmware-Version:"), dlu.Rect(15, 44, 90, 9));
    m_firmware = MakeLabel(this, QString(), dlu.Rect(110, 44, 110, 9), "1051");
    MakeLabel(this, QStringLiteral("SICCT-Protokollversion:"), dlu.Rect(15, 56, 90, 9));
    m_sicctVersion = MakeLabel(this, QString(), dlu.Rect(110, 56, 110, 9), "1052");

    m_statusGroup = MakeGroup(this, "statusGroup", QStringLiteral("Status"), dlu.Rect(233, 7, 114, 64));
    m_refresh = MakeButton(this, "1055", QStringLiteral("&Aktualisieren"), dlu.Rect(241, 19, 64, 14));
    // The icon and the busy picture share one place. Its position is in dialog units, but its size
    // is a fixed 32 by 32 pixels, so the pictures are not scaled with the font.
    m_icon = MakeLabel(this, QString(), QRect(dlu.X(317), dlu.Y(17), 32, 32), "1037");
    m_busyPicture = MakeLabel(this, QString(), QRect(dlu.X(317), dlu.Y(17), 32, 32), "1056");
    m_ctApiLabel = MakeLabel(this, QStringLiteral("&CT-API DLL:"), dlu.Rect(241, 39, 64, 9), "1072");
    m_ctApiEdit = new QLineEdit(this);
    m_ctApiEdit->setObjectName(QStringLiteral("1066"));
    m_ctApiEdit->setGeometry(dlu.Rect(241, 50, 80, 13));
    // The buddy lets the label's Alt+C move the focus to the path field.
    m_ctApiLabel->setBuddy(m_ctApiEdit);
    m_browse = MakeButton(this, "1068", QStringLiteral("&..."), dlu.Rect(324, 50, 16, 13));

    m_fuGroup = MakeGroup(this, "1076", QStringLiteral("Funktionseinheit"), dlu.Rect(7, 77, 340, 128));
    m_fuList = MakeList(this, "1049", dlu.Rect(14, 90, 110, 108));
    m_fuList->setIconSize(QSize(32, 32));
    m_details = MakeList(this, "1050", dlu.Rect(130, 90, 210, 108));

    m_log = new CLogEdit(this);
    m_log->setObjectName(QStringLiteral("1039"));
    // The pane ends at 211 + 80 = 291 and the buttons start at 297. ShowLogPane takes its shift
    // from the bottoms of this pane and of the unit group, so changing either rectangle also
    // changes how far the buttons move.
    m_log->setGeometry(dlu.Rect(7, 211, 340, 80));

    m_export = MakeButton(this, "1057", QStringLiteral("E&xportieren"), dlu.Rect(7, 297, 60, 14));
    m_close = MakeButton(this, "1", QStringLiteral("Schließen"), dlu.Rect(287, 297, 60, 14));
    m_close->setDefault(true);
    m_logButton = MakeButton(this, "1058", QStringLiteral("<< &Log"), dlu.Rect(73, 297, 60, 14));
    setFixedSize(dlu.Size(354, 318));

    // StatusDisplay works on the two labels, so it is made after them.
    m_status = std::make_unique<StatusDisplay>(m_icon, m_busyPicture);
    m_images = FunctionUnitImages();

    connect(m_refresh, &QPushButton::clicked, this, [this] { OnBnClickedRefresh(); });
    connect(m_logButton, &QPushButton::clicked, this, [this] { OnBnClickedLog(); });
    connect(m_export, &QPushButton::clicked, this, [this] { OnBnClickedExport(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBnClickedBrowseCtApi(); });
    // accept() does not look at m_busy, unlike closeEvent and reject. What holds this way out shut
    // during a run is the Busy note, which disables the button.
    connect(m_close, &QPushButton::clicked, this, [this] { accept(); });
    // Any change of selection refills the details, including one made by code, so SelectFirstRow
    // needs no call of its own to show them.
    connect(m_fuList, &QTreeWidget::itemSelectionChanged, this, [this] { OnLvnItemchangedFuList(); });
}

bool CDiagnosticsDialog::OnInitDialog() {
    setWindowIcon(QIcon(QStringLiteral(":/lumark/icon128.png")));
    // The pane is built visible and the dialog is sized for it, so only the hidden case needs work
    // here. The call relies on the geometry from CreateControls.
    m_logVisible = LumarkSettings::ShowDiagnosticsLogOnInit() != 0;
    if (!m_logVisible) ShowLogPane(false);
    m_client.SetNotifySink(&m_sink);

    char version[16];
    // The minor version is padded to two digits: 1 and 3 give "1.03". A 1.00 terminal shows "1.03"
    // too, because the constructor has already raised its minor version.
    std::snprintf(version, sizeof version, "%d.%02d", m_major, m_minor);
    m_sicctVersion->setText(QString::fromLatin1(version));

    // The first column has no caption; it carries the unit's icon and, as hidden data, its slot
    // number.
    m_fuList->setHeaderLabels({QString(), QStringLiteral("Name"), QStringLiteral("Typ"), QStringLiteral("#")});
    const int fuWidths[] = {36, 67, 30, 30};
    for (int c = 0; c < 4; ++c) m_fuList->setColumnWidth(c, fuWidths[c]);
    m_details->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Wert")});
    m_details->setColumnWidth(0, 245);
    m_details->setColumnWidth(1, 80);

    SetRefreshCaption(false);
    // Types 0, 1 and 4 show the library field, filled with the saved path. For the others the
    // label, field and browse button are hidden and the path stays empty.
    m_useCtApi = m_connectionType == 0 || m_connectionType == 1 || m_connectionType == 4;
    if (m_useCtApi) {
        m_ctApiPath = LumarkSettings::CtApi();
        m_ctApiEdit->setText(QString::fromStdString(m_ctApiPath));
    }
    m_ctApiLabel->setVisible(m_useCtApi);
    m_ctApiEdit->setVisible(m_useCtApi);
    m_browse->setVisible(m_useCtApi);
    return true;
}

// This changes the text only. What a click does is decided by m_run.Idle() in OnBnClickedRefresh,
// so callers have to keep the two in step.
void CDiagnosticsDialog::SetRefreshCaption(bool running) {
    m_refresh->setText(running ? QStringLiteral("&Abbrechen") : QStringLiteral("&Aktualisieren"));
}

void CDiagnosticsDialog::closeEvent(QCloseEvent* event) {
    // While a worker runs the dialog stays (the system menu's Close is greyed then).
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Esc arrives here without passing through closeEvent, so the busy check is needed in both places.
void CDiagnosticsDialog::reject() {
    if (m_busy) return;  // Esc while busy
    QDialog::reject();
}
