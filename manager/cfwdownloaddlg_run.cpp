// The firmware download dialog's runs: the file choices, the start and cancel button, the
// worker's notes and view calls.
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdio>

#include "manager/cdiagnosticsdialog.h"
#include "manager/cfwdownloaddlg.h"
#include "manager/clogedit.h"
#include "manager/core/lumarksettings.h"
#include "manager/ctapilibrarychoice.h"
#include "manager/core/securebuffer.h"
#include "manager/core/stringtable.h"
#include "manager/statusdisplay.h"
#include "manager/trustquestion.h"
#include "manager/uiservices.h"

namespace {

const QString kLibraryNotFound =
    QStringLiteral("Die CTAPI-DLL konnte unter dem angegebenen Pfad nicht gefunden werden!");

// The size of the file at path, or nothing when it does not open for reading.
std::optional<long> FileSize(const std::string& path) {
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    if (size < 0) return std::nullopt;
    return size;
}

QString InvalidFirmwareText(const std::string& path) {
    return QString::fromUtf8(StringTable::Text(113)).replace(QLatin1String("%s"), QString::fromStdString(path));
}

}  // namespace

void CFWDownloadDlg::UpdateStartButton() {
    const bool pathSet = !m_pathEdit->text().isEmpty();
    m_start->setEnabled(m_useCtApi ? pathSet && !m_ctApiEdit->text().isEmpty() : pathSet);
}

void CFWDownloadDlg::OnEnChangeFirmwarePath() {
    m_firmwarePath = m_pathEdit->text().toStdString();
    UpdateStartButton();
}

void CFWDownloadDlg::OnBnClickedBrowse() {
    IFileDialogs::OpenRequest request;
    // "Alle Dateien" is preselected; "*" also shows names without a dot.
    request.filters = {QStringLiteral("Binär-Dateien (*.bin)"), QStringLiteral("SIM-Dateien (*.sim)"),
                       QStringLiteral("Alle Dateien (*)")};
    request.selectedFilter = request.filters.back();
    request.startPath = QString::fromStdString(m_firmwarePath);
    const QString chosen = FileDialogs().OpenFile(this, request);
    if (!chosen.isEmpty()) {
        m_pathEdit->setText(chosen);
        m_firmwarePath = chosen.toStdString();
        LumarkSettings::SetLastFirmwareFileLocation(m_firmwarePath);
        if (!FileSize(m_firmwarePath))
            ShowMessage(this, InvalidFirmwareText(m_firmwarePath), IMessageBoxes::Icon::Error);
    }
    UpdateStartButton();
}

void CFWDownloadDlg::OnBnClickedBrowseCtApi() {
    ChooseCtApiLibrary(this, m_ctApiEdit, &m_ctApiPath);
    UpdateStartButton();
}

void CFWDownloadDlg::ResetProgress() {
    const std::optional<long> size = FileSize(m_firmwarePath);
    if (!size) return;
    const int upper = static_cast<int>(std::min<long>(*size, INT32_MAX));
    const int step = m_progress.Step();
    m_progress = ProgressRule();
    m_progress.SetRange(0, upper);
    m_progress.SetStep(step);
    // Qt draws a range of 0..0 as a busy bar.
    m_bar->setRange(0, upper > 0 ? upper : 1);
    m_bar->setValue(0);
    m_percent->setText(QStringLiteral("0 %"));
}

void CFWDownloadDlg::OnBnClickedStart() {
    m_sent->setText(QStringLiteral("0"));
    m_run.Cancel().store(false);
    ResetProgress();
    m_run.SetError(false);
    LumarkSettings::SetLastFirmwareFileLocation(m_firmwarePath);
    if (!FileSize(m_firmwarePath)) {
        ShowMessage(this, InvalidFirmwareText(m_firmwarePath), IMessageBoxes::Icon::Error);
        return;
    }
    if (!m_run.Idle()) {
        // Cancel: the worker stops at its next check and enables the button when it ends.
        m_run.Cancel().store(true);
        m_start->setEnabled(false);
        m_run.SetIdle(true);
        return;
    }
    m_run.JoinPrevious();
    m_log->Clear();

    FirmwareInputs in;
    in.firmwarePath = m_firmwarePath;
    in.useCtApi = m_useCtApi;
    in.ip = m_ip;
    in.port = m_port;
    in.protocolId = m_protocolId;
    in.version = m_version;
    if (!m_useCtApi) {
        std::string user;
        SecureBuffer password;
        if (!AskLogin(this, &user, &password)) return;
        m_client.SetCredentials(user, password);
        StartWorker(std::move(in));
        return;
    }
    const std::string library = AbsoluteLibraryPath(m_ctApiEdit->text().toStdString());
    if (!LibraryFileReadable(library)) {
        m_run.SetError(true);
        SetStatusIcon(NoteIcon::Error);
        ShowMessage(this, kLibraryNotFound);
        return;
    }
    in.ctApiPath = library;
    in.ctApiPort = CtApiPortFromField(m_portEdit->text().toStdString());
    StartWorker(std::move(in));
}

void CFWDownloadDlg::StartWorker(FirmwareInputs inputs) {
    m_mismatch.reset();
    m_run.Start(std::move(inputs));
    m_start->setText(QStringLiteral("Abbrechen"));
}

void CFWDownloadDlg::SetStatusIcon(int index) { m_status->SetIcon(index); }

void CFWDownloadDlg::SetAnimation(bool on) {
    m_status->SetAnimation(on);
    // The override cursor is a stack: only the cursor this dialog set is taken off again.
    if (on && !m_holdsCursor) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_holdsCursor = true;
    } else if (!on && m_holdsCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_holdsCursor = false;
    }
}

void CFWDownloadDlg::ShowProgress() {
    m_sent->setText(QString::fromStdString(m_progress.TotalText()));
    m_bar->setValue(m_progress.Position());
    m_percent->setText(QString::fromStdString(m_progress.PercentText()));
}

void CFWDownloadDlg::OnWorkerNote(const WorkerNote& note) {
    switch (note.kind) {
        case WorkerNoteKind::Log:
            if (note.code == NoteCode::Icon) {
                if (const auto index = SelectedIcon(note)) SetStatusIcon(*index);
            } else {
                m_logRule.Apply(note, *m_log);
            }
            break;
        case WorkerNoteKind::Busy:
            // Start stays as it is, so that it can cancel.
            m_busy = note.code == 0;
            for (QPushButton* b : {m_close, m_browse, m_browseCtApi}) b->setEnabled(!m_busy);
            break;
        case WorkerNoteKind::Progress:
            m_progress.Apply(note);
            ShowProgress();
            break;
        case WorkerNoteKind::PacketSize:
            m_progress.SetStep(note.code);
            break;
        case WorkerNoteKind::Animation:
            SetAnimation(note.code == 1);
            break;
        case WorkerNoteKind::PeerMismatch:
            m_mismatch = note;
            break;
        default:
            break;
    }
}

// ---- the worker's view calls, each run on this dialog's thread in the worker's order

void CFWDownloadDlg::EnableStart(bool on) {
    m_sink.Post([this, on] { m_start->setEnabled(on); });
}

void CFWDownloadDlg::RunEnded(uint8_t protocolId) {
    m_sink.Post([this, protocolId] {
        m_protocolId = protocolId;
        UpdateStartButton();
        m_start->setText(QStringLiteral("Starten"));
        if (m_mismatch) {
            const WorkerNote mismatch = *m_mismatch;
            m_mismatch.reset();
            AskTrustChangedCertificate(this, mismatch);
        }
    });
}
