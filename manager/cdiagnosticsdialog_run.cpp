// The diagnosis dialog's runs: the start and cancel button, the worker's view calls and notes,
// and the choice of the CT-API library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "manager/cdiagnosticsdialog.h"
#include "manager/clogedit.h"
#include "manager/core/lumarksettings.h"
#include "manager/ctapilibrarychoice.h"
#include "manager/statusdisplay.h"
#include "manager/trustquestion.h"
#include "manager/uiservices.h"

namespace {

const QString kLibraryNotFound =
    QStringLiteral("Die CTAPI-DLL konnte unter dem angegebenen Pfad nicht gefunden werden!");

}  // namespace

// A bare file name gets the working directory put before it: "lib.so" in /opt/ct becomes
// "/opt/ct/lib.so". Anything with a slash, even a relative path, and the empty path come back
// unchanged.
std::string AbsoluteLibraryPath(const std::string& path) {
    if (path.empty() || path.find('/') != std::string::npos) return path;
    return QDir::current().absoluteFilePath(QString::fromStdString(path)).toStdString();
}

// The type is asked of the open descriptor, so it belongs to the very file that was opened. The
// check is needed because opening a directory for reading succeeds as well. The descriptor is
// closed on both outcomes.
bool LibraryFileReadable(const std::string& path) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

// One button starts and cancels; the run's idle flag decides which.
void CDiagnosticsDialog::OnBnClickedRefresh() {
    if (!m_run.Idle()) {
        // Cancel: the worker stops before its next query and enables the button when it ends.
        m_refresh->setEnabled(false);
        SetRefreshCaption(false);
        // The flag stays set until RunEnded or the next start. It makes an EnableRefresh(true)
        // still on its way from the worker leave the button disabled.
        m_cancelling = true;
        m_run.Cancel();
        return;
    }
    // Type 3 needs no library. For the others the path is checked first, and a path that fails
    // leaves m_ctApiPath, the log and the idle flag as they were, so the next click tries again.
    if (m_connectionType != 3) {
        const std::string path = AbsoluteLibraryPath(m_ctApiEdit->text().toStdString());
        if (!LibraryFileReadable(path)) {
            m_run.SetError(true);
            SetStatusIcon(0);
            ShowMessage(this, kLibraryNotFound);
            return;
        }
        m_ctApiPath = path;
        m_log->Clear();
    }
    SetRefreshCaption(true);
    // The flag changes before the worker starts, so that the next click counts as a cancel.
    m_run.SetIdle(false);
    StartWorker();
}

// The worker gets its inputs as one structure filled on this thread, so it need not read the
// widgets or the dialog's members.
void CDiagnosticsDialog::StartWorker() {
    DiagnosisInputs in;
    in.record = m_record;
    in.ip = m_ip;
    in.port = m_port;
    in.major = m_major;
    in.minor = m_minor;
    in.connectionType = m_connectionType;
    in.protocolId = m_protocolId;
    in.useCtApi = m_useCtApi;
    in.ctApiPath = m_ctApiPath;
    m_cancelling = false;
    m_mismatch.reset();
    // Old results and flags go before Start; clearing them afterwards could wipe what the new
    // worker has already reported.
    FreeResults();
    m_run.Start(std::move(in));
}

void CDiagnosticsDialog::FreeResults() {
    for (auto& slot : m_slots) slot.reset();
}

void CDiagnosticsDialog::SetStatusIcon(int index) { m_status->SetIcon(index); }

void CDiagnosticsDialog::OnWorkerNote(const WorkerNote& note) {
    switch (note.kind) {
        case WorkerNoteKind::Log:
            // A log note with the Icon code chooses the status picture and is not written to the
            // log.
            if (note.code == NoteCode::Icon) {
                if (const auto index = SelectedIcon(note)) SetStatusIcon(*index);
            } else {
                m_logRule.Apply(note, *m_log);
            }
            break;
        case WorkerNoteKind::Busy:
            // The code is inverted: 0 means a worker is busy, any other value that it is not.
            // Export and close follow the flag, as do closeEvent and reject.
            m_busy = note.code == 0;
            m_export->setEnabled(!m_busy);
            m_close->setEnabled(!m_busy);
            break;
        case WorkerNoteKind::Animation:
            m_status->SetAnimation(note.code == 1);
            break;
        case WorkerNoteKind::PeerMismatch:
            // The note is only kept, and a later one replaces it. The question waits for RunEnded,
            // so it does not interrupt the run.
            m_mismatch = note;
            break;
        default:
            break;
    }
}

void CDiagnosticsDialog::OnBnClickedBrowseCtApi() {
    ChooseCtApiLibrary(this, m_ctApiEdit, &m_ctApiPath);
    // A click now would start a second run over a live worker.
    if (!m_run.WorkerActive()) m_refresh->setEnabled(true);
}

// ---- the worker's view calls, each run on this dialog's thread in the worker's order

void CDiagnosticsDialog::ClearLists(bool both) {
    // The values are captured by copy, here and in the calls below, because the posted function
    // may run after the worker's call has returned and its arguments are gone.
    m_sink.Post([this, both] {
        if (both) m_fuList->clear();
        m_details->clear();
    });
}

void CDiagnosticsDialog::EnableRefresh(bool on) {
    // m_cancelling is read when the posted function runs, not when the worker calls, so a cancel
    // made in between still counts.
    m_sink.Post([this, on] { m_refresh->setEnabled(on && !m_cancelling); });
}

void CDiagnosticsDialog::SetFirmwareVersion(const std::string& text) {
    // Each byte becomes one character, read as ISO-8859-1, and the text ends at the first zero
    // byte. The other texts from the worker are treated alike.
    m_sink.Post([this, text] { m_firmware->setText(QString::fromLatin1(text.c_str())); });
}

void CDiagnosticsDialog::SetManufacturer(const std::string& text) {
    m_sink.Post([this, text] { m_manufacturer->setText(QString::fromLatin1(text.c_str())); });
}

void CDiagnosticsDialog::SetTerminalType(const std::string& text) {
    m_sink.Post([this, text] { m_type->setText(QString::fromLatin1(text.c_str())); });
}

void CDiagnosticsDialog::SetSlot(int i, const DiagnosisSlot& slot) {
    // The slot has to be posted before its row is selected, since FillFuDetails reads it from
    // m_slots and shows nothing for an empty one.
    m_sink.Post([this, i, slot] {
        if (i >= 0 && i < kDiagnosisSlotCount) m_slots[static_cast<size_t>(i)] = slot;
    });
}

void CDiagnosticsDialog::AddRow(int i, int image, const std::string& name, const std::string& type,
                                const std::string& number) {
    m_sink.Post([this, i, image, name, type, number] {
        auto* row = new QTreeWidgetItem(m_fuList);
        // An image number outside the loaded pictures leaves the row without an icon; the row is
        // still added.
        if (image >= 0 && static_cast<size_t>(image) < m_images.size()) row->setIcon(0, QIcon(m_images[static_cast<size_t>(image)]));
        row->setText(1, QString::fromLatin1(name.c_str()));
        row->setText(2, QString::fromLatin1(type.c_str()));
        row->setText(3, QString::fromLatin1(number.c_str()));
        // This is the number FillFuDetails reads back to find the slot.
        row->setData(0, Qt::UserRole, i);
    });
}

// Selecting the row fires itemSelectionChanged, which fills the details. An empty list is left
// alone.
void CDiagnosticsDialog::SelectFirstRow() {
    m_sink.Post([this] {
        if (m_fuList->topLevelItemCount() == 0) return;
        m_fuList->setCurrentItem(m_fuList->topLevelItem(0));
        m_fuList->topLevelItem(0)->setSelected(true);
    });
}

void CDiagnosticsDialog::RunEnded() {
    // The button and its caption are restored before the question, so the dialog is ready again
    // while it is open. The note is copied and reset first, so one changed certificate is not
    // asked about again after a later run.
    m_sink.Post([this] {
        m_cancelling = false;
        m_refresh->setEnabled(true);
        SetRefreshCaption(false);
        if (m_mismatch) {
            const WorkerNote mismatch = *m_mismatch;
            m_mismatch.reset();
            AskTrustChangedCertificate(this, mismatch);
        }
    });
}
