#pragma once
// Four-field IPv4 address entry (0..255 each). The address is host order, the first number in the
// top byte; a blank entry gives 0.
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

    QLineEdit* Field(int i) const { return fields_[static_cast<size_t>(i)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::array<QLineEdit*, 4> fields_{};
};
