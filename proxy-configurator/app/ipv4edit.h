#pragma once
// IPv4 address field: four fields of 0 to 255 separated by dots.
#include <QWidget>

#include <array>
#include <cstdint>

class QLineEdit;

namespace brenvik {

class Ipv4Edit : public QWidget {
    Q_OBJECT
public:
    explicit Ipv4Edit(QWidget* parent = nullptr);

    // Number of fields that hold a value.
    int filledCount() const;
    // Address in network byte order, first field first; empty fields count as 0.
    uint32_t address() const;
    void setAddress(uint32_t addressNet);
    QLineEdit* field(int index) const { return fields_[static_cast<size_t>(index)]; }

signals:
    void changed();

private:
    std::array<QLineEdit*, 4> fields_{};
};

}  // namespace brenvik
