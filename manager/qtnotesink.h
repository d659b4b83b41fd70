#pragma once
// Worker notes into a dialog: each note is handed to the dialog's handler on the dialog's thread.
// From the GUI thread the handler runs before notify returns; from any other thread the note is
// queued, in the order sent, and dropped if the dialog is gone by then. Never a blocking call:
// the dialogs' destructors join their workers, which would wait on a GUI thread that waits for them.
#include <QObject>
#include <functional>

#include "manager/core/workernote.h"

class QtNoteSink : public WorkerNoteSink {
public:
    using Handler = std::function<void(const WorkerNote&)>;

    // dialog: the receiver and the context of every delivery; handler runs on its thread.
    QtNoteSink(QObject* dialog, Handler handler);

    void notify(WorkerNote note) override;
    // Runs call on the dialog's thread the same way (direct there, else queued behind earlier notes).
    void Post(std::function<void()> call);

private:
    QObject* m_dialog;
    Handler m_handler;
};
