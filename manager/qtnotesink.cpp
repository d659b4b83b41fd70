#include "manager/qtnotesink.h"

#include <utility>

QtNoteSink::QtNoteSink(QObject* dialog, Handler handler) : m_dialog(dialog), m_handler(std::move(handler)) {}

void QtNoteSink::notify(WorkerNote note) {
    // The handler is copied into the call so that a queued delivery does not read this sink.
    QMetaObject::invokeMethod(
        m_dialog, [handler = m_handler, note = std::move(note)]() { handler(note); }, Qt::AutoConnection);
}

void QtNoteSink::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(m_dialog, std::move(call), Qt::AutoConnection);
}
