#include "gui/ipaddressedit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QValidator>

namespace {

// A number of 0..255 with at most three digits, or nothing.
bool IsOctet(const QString& text) {
    static const QRegularExpression octet(QStringLiteral("\\A(25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])?\\z"));
    return octet.match(text).hasMatch();
}

// "a.b.c.d" with four numbers of 0..255; the address in host order.
bool ParseDottedQuad(const QString& text, uint32_t* address) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    uint32_t value = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || !IsOctet(part)) return false;
        value = value << 8 | part.toUInt();
    }
    *address = value;
    return true;
}

// One field takes a number of 0..255, or a whole dotted quad (a paste), which the control then
// spreads over its four fields.
class FieldValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        uint32_t address = 0;
        return IsOctet(input) || ParseDottedQuad(input, &address) ? Acceptable : Invalid;
    }
};

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    auto* validator = new FieldValidator(this);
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
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { OnEdited(i, text); });
        connect(field, &QLineEdit::textChanged, this, &IpAddressEdit::changed);
    }
    setFocusProxy(fields_[0]);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

int IpAddressEdit::IndexOf(const QObject* field) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] == field) return static_cast<int>(i);
    return -1;
}

void IpAddressEdit::OnEdited(size_t index, const QString& text) {
    uint32_t address = 0;
    if (ParseDottedQuad(text, &address)) {
        // A pasted address fills every field; the input goes on at the end of the last one.
        SetAddress(address);
        fields_.back()->setFocus(Qt::OtherFocusReason);
        fields_.back()->end(false);
        return;
    }
    // Three digits complete a field: the next one takes the input.
    if (text.size() == 3 && fields_[index]->cursorPosition() == 3 && index + 1 < fields_.size())
        fields_[index + 1]->setFocus(Qt::TabFocusReason);
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event) {
    const int index = IndexOf(watched);
    if (index < 0 || event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* field = fields_[static_cast<size_t>(index)];
    if (key->text() == QStringLiteral(".")) {
        // "." ends a field that holds a number; in an empty field it does nothing.
        if (!field->text().isEmpty() && index + 1 < static_cast<int>(fields_.size()))
            fields_[static_cast<size_t>(index) + 1]->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (key->key() == Qt::Key_Backspace && index > 0 && field->cursorPosition() == 0 && !field->hasSelectedText()) {
        // Backspace at a field's start goes back to the end of the field before.
        QLineEdit* previous = fields_[static_cast<size_t>(index) - 1];
        previous->setFocus(Qt::OtherFocusReason);
        previous->end(false);
        return true;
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

bool IpAddressEdit::IsBlank() const { return FilledCount() == 0; }

int IpAddressEdit::FilledCount() const {
    int count = 0;
    for (QLineEdit* field : fields_) count += field->text().isEmpty() ? 0 : 1;
    return count;
}
