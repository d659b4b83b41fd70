#include "manager/cpwdedit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

#include "manager/core/loginrules.h"

CPwdEdit::CPwdEdit(QWidget* parent) : QLineEdit(parent) {}

CPwdEdit::~CPwdEdit() = default;

bool CPwdEdit::IsValidChar(uint32_t ch) const { return LoginRules::IsValidChar(ch); }

bool CPwdEdit::OnChar(uint32_t ch, int textLength, int selectionLength) const {
    return LoginRules::WithinLimit(ch, textLength, selectionLength, m_limit) && IsValidChar(ch);
}

void CPwdEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Keys that never become a character pass on unchecked.
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Delete: QLineEdit::keyPressEvent(event); return;
        default: break;
    }
    // The character Windows would send, whatever text the platform gives.
    QList<uint32_t> chars;
    if (key == Qt::Key_Backspace) {
        chars.append(ctrl ? 127 : 8);
    } else if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) {
        chars.append(static_cast<uint32_t>(key - Qt::Key_A + 1));
    } else {
        const QString text = event->text();
        if (text.isEmpty()) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        for (QChar c : text) chars.append(c.unicode());
    }
    const int selection = static_cast<int>(selectedText().size());
    for (uint32_t ch : chars) {
        if (!OnChar(ch, static_cast<int>(this->text().size()), selection)) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CPwdEdit::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (commit.isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // Each committed character is taken as if it had been typed.
    QString kept;
    int length = static_cast<int>(text().size());
    int selection = static_cast<int>(selectedText().size());
    for (QChar c : commit) {
        if (!OnChar(c.unicode(), length, selection)) continue;
        kept.append(c);
        length += 1 - selection;
        selection = 0;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->setAccepted(filtered.isAccepted());
}
