#pragma once
// A dialog's log pane: a read-only multi-line text that its dialog writes through CLog.
#include <QPlainTextEdit>

#include "manager/core/clog.h"

class CLogEdit : public QPlainTextEdit, public CLog {
    Q_OBJECT
public:
    explicit CLogEdit(QWidget* parent = nullptr);
    ~CLogEdit() override;

    void Write(const std::string& text) override;
    void WriteLine(const std::string& text) override;
    void Clear() override;

    // Texts go to the start instead of the end (newest line first).
    void SetNewestFirst(bool on) { m_bNewestFirst = on; }
    bool NewestFirst() const { return m_bNewestFirst; }

private:
    void InsertAtCaret(const QString& text);
    bool m_bNewestFirst = false;
};
