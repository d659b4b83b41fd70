#pragma once
// Four-field IPv4 address entry (0..255 each), typed as the dialogs' IP address control: a third
// digit or "." moves on to the next field, Backspace at a field's start moves back, and a pasted
// dotted quad fills all four fields. The address is host order, the first number in the top byte;
// blank fields count as 0.
#include <QFrame>
#include <array>
#include <cstdint>

class QLineEdit;

class IpAddressEdit : public QFrame {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    uint32_t Address() const;
    void SetAddress(uint32_t address);
    void Clear();
    bool IsBlank() const;
    // Fields that hold a number (4: a complete address).
    int FilledCount() const;

    QLineEdit* Field(int i) const { return fields_[static_cast<size_t>(i)]; }

signals:
    // Any field's text changed, by typing or by SetAddress/Clear.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int IndexOf(const QObject* field) const;
    void OnEdited(size_t index, const QString& text);

    std::array<QLineEdit*, 4> fields_{};
};
