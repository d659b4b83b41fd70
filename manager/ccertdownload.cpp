/*
 * Runs the certificate download dialog: it picks and reads the list file, asks for the login and
 * hands both to m_run, which works on its own thread. Notes from the run come back through m_sink
 * to OnWorkerNote, and its end comes through RunEnded, which posts its work to the dialog.
 * m_running is set from just before the start until that posted work runs; in between the dialog
 * refuses to close and Busy notes are ignored. Each way out of OnBnClickedStart before the run
 * must call EnableControls, since Start is switched off first.
 */
#include "manager/ccertdownload.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <new>
#include <vector>

#include "gui/dialoggroupbox.h"
#include "gui/dlu.h"
#include "manager/core/lumarksettings.h"
#include "manager/core/securebuffer.h"
#include "manager/dialogcontrols.h"
#include "manager/lumarkresources.h"
#include "manager/terminalservices.h"
#include "manager/trustquestion.h"
#include "manager/uiservices.h"

namespace {

// The layout of dialog 179 (429 x 226 dialog units), in one place.
struct Layout {
    // In dialog units: with base units of 8 and 16 pixels, the dialog becomes 858 x 452 pixels.
    static constexpr int kWidth = 429, kHeight = 226;
    static QRect FileGroup(const Dlu& d) { return d.Rect(7, 7, 415, 32); }
    static QRect Path(const Dlu& d) { return d.Rect(15, 20, 331, 13); }
    static QRect Browse(const Dlu& d) { return d.Rect(352, 19, 62, 14); }
    static QRect DownloadGroup(const Dlu& d) { return d.Rect(7, 44, 415, 32); }
    static QRect Start(const Dlu& d) { return d.Rect(15, 56, 62, 14); }
    static QRect Note(const Dlu& d) { return d.Rect(83, 54, 333, 18); }
    static QRect Log(const Dlu& d) { return d.Rect(7, 82, 415, 116); }
    static QRect Close(const Dlu& d) { return d.Rect(362, 205, 60, 14); }
};

const char kCannotOpen[] = "Datei kann nicht gelesen werden!";
const char kCannotRead[] = "Zertifikate können nicht aus Datei gelesen werden.";

// CannotOpen includes an empty path; CannotRead covers an empty file, a failed seek, a failed
// allocation and a read that yields nothing.
enum class ReadResult { Ok, CannotOpen, CannotRead };

// The whole file as its bytes actually read.
ReadResult ReadList(const std::string& path, std::vector<uint8_t>* out) {
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return ReadResult::CannotOpen;
    ReadResult result = ReadResult::CannotRead;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
        try {
            out->resize(static_cast<size_t>(size));
            // Trims the list to what fread delivered: if 1000 bytes were measured but 600 read,
            // 600 remain and no zero padding follows them.
            out->resize(std::fread(out->data(), 1, out->size(), f));
            if (!out->empty()) result = ReadResult::Ok;
        } catch (const std::bad_alloc&) {
            out->clear();
        }
    }
    std::fclose(f);
    return result;
}

}  // namespace

// m_run receives the address of m_sink, so m_sink has to stay declared before m_run in the class:
// it is then built first and destroyed last.
CCertDownload::CCertDownload(const std::string& ip, uint32_t port, QWidget* /*parent*/, uint8_t protocolId,
                             int32_t connectionType, uint16_t sicctVersion)
    : QDialog(nullptr),
      m_ip(ip),
      m_port(port),
      m_protocolId(protocolId),
      m_connectionType(connectionType),
      m_version(sicctVersion),
      m_sink(this, [this](const WorkerNote& note) { OnWorkerNote(note); }),
      m_run(TerminalSettings(), TerminalPins(), &m_sink, this) {
    setObjectName(QStringLiteral("179"));
    setWindowTitle(QStringLiteral("Konnektor CA Zertifikate Download"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    CreateControls();
    OnInitDialog();
}

CCertDownload::~CCertDownload() {
    // Program end during a run: the client is aborted and the thread joined.
    m_run.Stop();
    // A run stopped by the destructor may leave the work posted by RunEnded undone. The override
    // cursor belongs to the whole application and would outlive the dialog, so it is taken back
    // here.
    if (m_holdsCursor) QGuiApplication::restoreOverrideCursor();
}

void CCertDownload::CreateControls() {
    InitLumarkResources();
    setFont(Dlu::DialogFont());
    // The font has to be set before this, because every rectangle below is scaled by the base
    // units measured from it.
    const Dlu dlu(font());
    setFixedSize(dlu.Size(Layout::kWidth, Layout::kHeight));

    // Both group boxes are created before the controls they frame: they are siblings, and later
    // ones lie on top.
    auto* fileGroup = new DialogGroupBox(QStringLiteral("&Zertifikat Datei wählen"), this);
    fileGroup->setObjectName(QStringLiteral("fileGroup"));
    fileGroup->setGeometry(Layout::FileGroup(dlu));
    auto* downloadGroup = new DialogGroupBox(QStringLiteral("Download"), this);
    downloadGroup->setObjectName(QStringLiteral("downloadGroup"));
    downloadGroup->setGeometry(Layout::DownloadGroup(dlu));

    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("1030"));
    m_pathEdit->setGeometry(Layout::Path(dlu));
    m_browse = MakeButton(this, "1028", QStringLiteral("&Durchsuchen..."), Layout::Browse(dlu));
    m_start = MakeButton(this, "1031", QStringLiteral("St&arten"), Layout::Start(dlu));
    QLabel* note = MakeLabel(this,
                             QStringLiteral("Bitte während des Downloads das Gerät nicht ausschalten und ohne "
                                            "Aufforderung keine Tasten betätigen"),
                             Layout::Note(dlu));
    note->setWordWrap(true);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("1000"));
    m_log->setGeometry(Layout::Log(dlu));
    m_log->setReadOnly(true);
    m_log->setUndoRedoEnabled(false);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_close = MakeButton(this, "1", QStringLiteral("Schließen"), Layout::Close(dlu));
    m_close->setDefault(true);

    connect(m_browse, &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnBnClickedStart(); });
    // accept() does not pass the check in reject(); during a run this way out is shut by disabling
    // the button.
    connect(m_close, &QPushButton::clicked, this, [this] { accept(); });
}

bool CCertDownload::OnInitDialog() {
    setWindowIcon(QIcon(QStringLiteral(":/lumark/icon128.png")));
    m_path = LumarkSettings::LastCertFileLocation();
    m_pathEdit->setText(QString::fromStdString(m_path));
    // Only an empty path blocks Start. A remembered file that has since gone is reported by
    // ReadList when Start is pressed.
    if (m_path.empty()) m_start->setEnabled(false);
    return true;
}

void CCertDownload::OnBnClickedBrowse() {
    IFileDialogs::OpenRequest request;
    // "Alle Dateien" is preselected; "*" also shows names without a dot.
    request.filters = {QStringLiteral("Zertifikatslisten (*.bin)"), QStringLiteral("Alle Dateien (*)")};
    request.selectedFilter = request.filters.back();
    request.startPath = QString::fromStdString(m_path);
    const QString chosen = FileDialogs().OpenFile(this, request);
    // Cancelling the file dialog returns an empty name and keeps the previous path, both here and
    // in the settings.
    if (!chosen.isEmpty()) {
        m_path = chosen.toStdString();
        LumarkSettings::SetLastCertFileLocation(m_path);
    }
    // Written back after a cancel too, so that typed text gives way to the path Start will really
    // use.
    m_pathEdit->setText(QString::fromStdString(m_path));
    m_start->setEnabled(!m_path.empty());
}

void CCertDownload::OnBnClickedStart() {
    m_start->setEnabled(false);
    m_log->clear();
    // Painted at once, because the file is read on this thread before control returns to the event
    // loop.
    m_log->repaint();

    // The stored or chosen path; what was typed into the field is not read.
    CertificateListInputs in;
    // The file is read before the login is asked for, so an unreadable list never costs the user a
    // password entry.
    switch (ReadList(m_path, &in.list)) {
        case ReadResult::CannotOpen:
            AddLog(kCannotOpen);
            EnableControls();
            return;
        case ReadResult::CannotRead:
            AddLog(kCannotRead);
            EnableControls();
            return;
        case ReadResult::Ok:
            break;
    }
    in.password = std::make_unique<SecureBuffer>();
    if (!AskLogin(this, &in.user, in.password.get())) {
        EnableControls();
        return;
    }
    in.ip = m_ip;
    in.port = m_port;
    in.protocolId = m_protocolId;
    in.version = m_version;

    // Set before m_run.Start so that the first note already meets a running dialog. Clearing
    // m_mismatch keeps a certificate question from being carried over from an earlier run.
    m_running = true;
    m_mismatch.reset();
    m_close->setEnabled(false);
    m_browse->setEnabled(false);
    // Override cursors stack, so the flag pairs one set with one restore, made either in RunEnded
    // or in the destructor.
    if (!m_holdsCursor) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_holdsCursor = true;
    }
    // The list and the password buffer move into the run; the dialog keeps no copy of either.
    m_run.Start(std::move(in));
}

void CCertDownload::EnableControls() {
    m_close->setEnabled(true);
    m_browse->setEnabled(true);
    m_start->setEnabled(true);
}

void CCertDownload::AddLog(const std::string& text) {
    // Takes the same path as the worker's notes, so that m_logRule treats the dialog's own
    // messages alike.
    if (!text.empty()) OnWorkerNote(WorkerNote::Text(text));
}

void CCertDownload::SetLogText(const std::string& text) {
    // "\r\n" is one line break in the pane.
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_log->setPlainText(shown);
    m_log->moveCursor(QTextCursor::End);
    m_log->ensureCursorVisible();
    // Shows the new text immediately, even when the caller goes on working without returning to
    // the event loop.
    m_log->viewport()->repaint();
}

void CCertDownload::OnWorkerNote(const WorkerNote& note) {
    switch (note.kind) {
        case WorkerNoteKind::Log: {
            QString old = m_log->toPlainText();
            // The pane separates lines with "\n" while m_logRule is given "\r\n": "A\nB" goes in
            // as "A\r\nB", and SetLogText turns the result back. When the rule returns no text,
            // the pane stays as it is.
            old.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            if (const auto text = m_logRule.Apply(old.toStdString(), note)) SetLogText(*text);
            break;
        }
        case WorkerNoteKind::Busy:
            // During a run the controls stay off until its end.
            if (m_running) break;
            // Outside a run, code 0 switches both buttons off and any other code switches them on;
            // Start is not affected.
            for (QPushButton* b : {m_close, m_browse}) b->setEnabled(note.code != 0);
            break;
        case WorkerNoteKind::PeerMismatch:
            // Kept for RunEnded, which asks the question once the run is over; a later mismatch
            // replaces an earlier one.
            m_mismatch = note;
            break;
        default:
            break;
    }
}

// Called on the run's thread, so it touches no member but m_sink itself; everything else happens
// in the posted function, with protocolId captured by value.
void CCertDownload::RunEnded(uint8_t protocolId) {
    m_sink.Post([this, protocolId] {
        // The protocol the run ended with becomes the one the next Start uses.
        m_protocolId = protocolId;
        if (m_holdsCursor) {
            QGuiApplication::restoreOverrideCursor();
            m_holdsCursor = false;
        }
        m_running = false;
        EnableControls();
        if (!m_mismatch) return;
        // Asked after the run's end, from the event loop, never inside the exchange.
        const WorkerNote mismatch = *m_mismatch;
        // The copy is what the timer's function holds, so the member can be emptied and the
        // question comes once per run.
        m_mismatch.reset();
        // With the dialog as context object, the question is dropped if the dialog is destroyed
        // before the timer fires.
        QTimer::singleShot(0, this, [this, mismatch] { AskTrustChangedCertificate(this, mismatch); });
    });
}

// Refuses the title bar's close button during a run, when the worker still reports to this dialog.
void CCertDownload::closeEvent(QCloseEvent* event) {
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape arrives here without a close event, so the check in closeEvent alone would not hold the
// dialog open.
void CCertDownload::reject() {
    if (m_running) return;
    QDialog::reject();
}
