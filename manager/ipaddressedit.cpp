#include "manager/ipaddressedit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    // The alternatives admit 250 to 255, 200 to 249 and 0 to 199, so 256 is refused; the outer "?"
    // lets a field be empty. One validator, owned by this widget, serves all four fields.
    auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])?")), this);
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0) layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("field%1").arg(i));
        field->setValidator(validator);
        field->setAlignment(Qt::AlignCenter);
        field->setFrame(false);
        field->installEventFilter(this);
        layout->addWidget(field, 1);
        fields_[i] = field;
        if (i + 1 < fields_.size()) {
            // Three digits complete a field: the next one takes the input.
            connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
                // textEdited reports the user's edits but not setText, so SetAddress does not move
                // the focus.
                if (text.size() == 3) fields_[i + 1]->setFocus(Qt::TabFocusReason);
            });
        }
    }
    setFocusProxy(fields_[0]);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->text() == QStringLiteral(".")) {
            // The dot is consumed in every field and never reaches the text. It moves on only from
            // a filled field, so a second dot in a row skips nothing; the last field has no
            // successor.
            for (size_t i = 0; i + 1 < fields_.size(); ++i) {
                if (watched == fields_[i]) {
                    if (!fields_[i]->text().isEmpty()) fields_[i + 1]->setFocus(Qt::TabFocusReason);
                    return true;
                }
            }
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

uint32_t IpAddressEdit::Address() const {
    uint32_t address = 0;
    for (QLineEdit* field : fields_) address = address << 8 | (field->text().toUInt() & 0xFF);
    return address;
}

void IpAddressEdit::SetAddress(uint32_t address) {
    for (size_t i = 0; i < fields_.size(); ++i)
        fields_[i]->setText(QString::number((address >> (8 * (3 - i))) & 0xFF));
}

void IpAddressEdit::Clear() {
    for (QLineEdit* field : fields_) field->clear();
}

bool IpAddressEdit::IsBlank() const {
    for (QLineEdit* field : fields_)
        if (!field->text().isEmpty()) return false;
    return true;
}
