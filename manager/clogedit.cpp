#include "manager/clogedit.h"

#include <QScrollBar>

namespace {

// The pane keeps "\n"; "\r\n" and lone "\r" from the callers are line breaks too.
QString PaneText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

}  // namespace

CLogEdit::CLogEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
}

CLogEdit::~CLogEdit() = default;

void CLogEdit::InsertAtCaret(const QString& text) {
    // The pane's own caret moves, so the view follows it (a separate cursor would not scroll).
    moveCursor(m_bNewestFirst ? QTextCursor::Start : QTextCursor::End);
    ensureCursorVisible();
    insertPlainText(text);
    if (!m_bNewestFirst) {
        // The caret is at the end: the view shows the last line.
        ensureCursorVisible();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

void CLogEdit::Write(const std::string& text) { InsertAtCaret(PaneText(text)); }

void CLogEdit::WriteLine(const std::string& text) {
    if (document()->isEmpty()) {
        setPlainText(PaneText(text));
        moveCursor(m_bNewestFirst ? QTextCursor::Start : QTextCursor::End);
        ensureCursorVisible();
        return;
    }
    if (m_bNewestFirst)
        InsertAtCaret(PaneText(text) + QLatin1Char('\n'));
    else
        InsertAtCaret(QLatin1Char('\n') + PaneText(text));
}

void CLogEdit::Clear() { clear(); }
