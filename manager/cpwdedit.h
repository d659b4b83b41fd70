#pragma once
// The password field of the login dialogs: typed keys are checked against a length limit and a
// character rule before the field takes them. Pasted and preset text is not checked.
#include <QLineEdit>
#include <cstdint>

class CPwdEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CPwdEdit(QWidget* parent = nullptr);
    ~CPwdEdit() override;

    // 0: no limit (the value after construction). The field keeps no limit of its own.
    void SetLimit(unsigned limit) { m_limit = limit; }
    unsigned GetLimit() const { return m_limit; }

    virtual bool IsValidChar(uint32_t ch) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // The limit step, then the character rule, for one character as Windows would send it.
    bool OnChar(uint32_t ch, int textLength, int selectionLength) const;

    unsigned m_limit = 0;
};
