/*
 * Joins four line edits into one IPv4 field and converts between their texts and an address in
 * network byte order. An edit in one of them raises changed, after which the owner asks
 * filledCount and address.
 */
#include "proxy-configurator/app/ipv4edit.h"

#include <arpa/inet.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace brenvik {

Ipv4Edit::Ipv4Edit(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only 0 to 255 can be typed, never more.
    const QRegularExpression octet(QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])?"));
    for (int i = 0; i < 4; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("field%1").arg(i));
        edit->setAlignment(Qt::AlignCenter);
        edit->setValidator(new QRegularExpressionValidator(octet, edit));
        connect(edit, &QLineEdit::textChanged, this, &Ipv4Edit::changed);
        fields_[static_cast<size_t>(i)] = edit;
        layout->addWidget(edit, 1);
        if (i < 3) layout->addWidget(new QLabel(QStringLiteral("."), this));
    }
}

int Ipv4Edit::filledCount() const {
    int count = 0;
    for (auto* f : fields_) count += f->text().isEmpty() ? 0 : 1;
    return count;
}

uint32_t Ipv4Edit::address() const {
    uint32_t host = 0;
    for (auto* f : fields_) host = host << 8 | (static_cast<uint32_t>(f->text().toUInt()) & 0xFFu);
    return htonl(host);
}

void Ipv4Edit::setAddress(uint32_t addressNet) {
    const uint32_t host = ntohl(addressNet);
    for (int i = 0; i < 4; ++i) {
        fields_[static_cast<size_t>(i)]->setText(QString::number((host >> (24 - 8 * i)) & 0xFFu));
    }
}

}  // namespace brenvik
