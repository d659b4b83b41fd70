#include "manager/ccertvalid.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <chrono>
#include <system_error>

#include "gui/dialoggroupbox.h"
#include "gui/dlu.h"
#include "manager/core/longdatetext.h"
#include "manager/core/stringtable.h"
#include "manager/core/workerrules.h"
#include "manager/dialogcontrols.h"
#include "manager/lumarkresources.h"
#include "manager/qtnotesink.h"
#include "manager/statusdisplay.h"
#include "manager/waitcursor.h"
#include "platform/timing.h"

namespace {

// The layout of dialog 183 (440 x 92 dialog units), in one place.
struct Layout {
    static constexpr int kWidth = 440, kHeight = 92;
    static QRect Group(const Dlu& d) { return d.Rect(7, 7, 426, 52); }
    static QRect FromLabel(const Dlu& d) { return d.Rect(16, 23, 44, 8); }
    static QRect From(const Dlu& d) { return d.Rect(62, 21, 200, 12); }
    static QRect ToLabel(const Dlu& d) { return d.Rect(16, 40, 44, 8); }
    static QRect To(const Dlu& d) { return d.Rect(62, 38, 200, 12); }
    static QRect Unused(const Dlu& d) { return d.Rect(272, 21, 152, 29); }
    static QRect Icon(const Dlu& d) { return d.Rect(7, 66, 20, 20); }
    static QRect Status(const Dlu& d) { return d.Rect(33, 72, 400, 8); }
};

// The format's "%s" filled with the arguments in turn; what the arguments hold is never read as a format.
QString FillArguments(const QString& format, const QStringList& arguments) {
    QString out;
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = format.indexOf(QLatin1String("%s"), from);
        if (at < 0) break;
        out += format.mid(from, at - from) + argument;
        from = at + 2;
    }
    return out + format.mid(from);
}

QString Text(uint32_t id) { return QString::fromUtf8(StringTable::Text(id)); }

// A terminal's text: bytes, shown as Latin-1.
QString Latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

CCertValid::CCertValid(CDeviceInfo record, uint16_t port, QWidget* /*parent*/)
    : QDialog(nullptr), m_record(std::move(record)), m_port(port) {
    setObjectName(QStringLiteral("183"));
    InitLumarkResources();
    CreateControls();
    OnInitDialog();
}

CCertValid::~CCertValid() {
    // Joined here, before the QDialog base and the controls go; the check sends nothing once stopped.
    m_check.Stop();
    WaitForWorker();
}

void CCertValid::CreateControls() {
    setFont(Dlu::DialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("gSMC-KT Zertifikat Gültigkeit"));
    const Dlu dlu(font());
    setFixedSize(dlu.Size(Layout::kWidth, Layout::kHeight));

    // The group box frames its controls as a sibling, drawn first so that they lie above it.
    auto* group = new DialogGroupBox(QStringLiteral("IDC_CERTIFICATE"), this);
    group->setObjectName(QStringLiteral("1085"));
    group->setGeometry(Layout::Group(dlu));

    QLabel* fromLabel = MakeLabel(this, QStringLiteral("gültig &ab:"), Layout::FromLabel(dlu), "1086");
    m_from = new QLineEdit(this);
    m_from->setObjectName(QStringLiteral("1087"));
    m_from->setReadOnly(true);
    m_from->setGeometry(Layout::From(dlu));
    fromLabel->setBuddy(m_from);

    QLabel* toLabel = MakeLabel(this, QStringLiteral("gültig &bis:"), Layout::ToLabel(dlu), "1088");
    m_to = new QLineEdit(this);
    m_to->setObjectName(QStringLiteral("1089"));
    m_to->setReadOnly(true);
    m_to->setGeometry(Layout::To(dlu));
    toLabel->setBuddy(m_to);

    auto* unused = new QWidget(this);  // drawn by nobody
    unused->setObjectName(QStringLiteral("1090"));
    unused->setGeometry(Layout::Unused(dlu));

    m_status = MakeLabel(this, QStringLiteral("IDC_TXT_STATUS"), Layout::Status(dlu), "1000");
    m_status->setTextFormat(Qt::PlainText);

    m_icon = MakeLabel(this, QString(), Layout::Icon(dlu), "1037");
    m_icon->setAlignment(Qt::AlignCenter);
    m_busy = MakeLabel(this, QString(), Layout::Icon(dlu), "1056");
    m_busy->setAlignment(Qt::AlignCenter);
}

bool CCertValid::OnInitDialog() {
    // The icon table and the animation; both labels stay hidden until the worker reports.
    m_display = std::make_unique<StatusDisplay>(m_icon, m_busy);
    m_icon->hide();

    findChild<QGroupBox*>(QStringLiteral("1085"))
        ->setTitle(FillArguments(Text(200), {Latin1(m_record.GetName()), Latin1(m_record.GetIPAddress())}));

    const WaitCursor wait;
    m_status->clear();
    m_status->repaint();
    StartWorker();
    return true;
}

void CCertValid::StartWorker() {
    m_sink = std::make_unique<QtNoteSink>(this, [this](const WorkerNote& note) { OnWorkerNote(note); });
    const std::string ip = m_record.GetIPAddress();
    try {
        m_worker = std::thread([this, ip] {
            m_check.ValidityThreadProc(ip, m_port, m_sink.get());
            {
                std::lock_guard<std::mutex> lock(m_doneMutex);
                m_workerDone = true;
            }
            m_doneCv.notify_all();
        });
    } catch (const std::system_error&) {
        ShowStatus(NoteIcon::Error);  // no thread to be had: no certificate either
    }
}

void CCertValid::WaitForWorker() {
    if (!m_worker.joinable()) return;
    {
        // Stop() has woken the connect or handshake; the wait is only a bound for the record.
        std::unique_lock<std::mutex> lock(m_doneMutex);
        m_doneCv.wait_for(lock, std::chrono::milliseconds(platform::Timing().validityCloseWaitMs),
                          [this] { return m_workerDone; });
    }
    m_worker.join();
}

void CCertValid::OnWorkerNote(const WorkerNote& note) {
    switch (note.kind) {
        case WorkerNoteKind::Log:
            OnWorkerLog(note.code, note.param);
            break;
        case WorkerNoteKind::Animation:
            OnWorkerAnimation(note.code);
            break;
        case WorkerNoteKind::Validity:
            OnWorkerValidity(note.validFrom, note.validTo);
            break;
        default:
            break;
    }
}

void CCertValid::OnWorkerLog(int code, int64_t param) {
    if (code == NoteCode::Icon) ShowStatus(param);
}

void CCertValid::ShowStatus(int64_t index) {
    const ValidityIconAction action = ValidityIconFor(index);
    if (action.kind == ValidityIconAction::Nothing) return;
    if (action.kind == ValidityIconAction::Hide) {
        m_icon->hide();
        return;
    }
    if (m_display->Icon(action.index).isNull()) return;
    m_display->SetIcon(action.index);
    m_status->setText(Text(static_cast<uint32_t>(action.textId)));
    m_display->SetAnimation(false);  // stops a running animation, shows the icon, hides the animation
    m_icon->repaint();
}

void CCertValid::OnWorkerAnimation(int on) { m_display->SetAnimation(on == 1); }

void CCertValid::OnWorkerValidity(const std::optional<UtcTime>& from, const std::optional<UtcTime>& to) {
    m_from->setText(from ? QString::fromStdString(LongDateTimeText(*from)) : QString());
    m_to->setText(to ? QString::fromStdString(LongDateTimeText(*to)) : QString());
    // The result is shown at once, as the message the dialog sends itself.
    OnWorkerLog(NoteCode::Icon, ValidityResult(from, to, UtcNow()));
}
