/*
 * Builds the configurator's window and carries values between its controls and the settings record
 * behind parts_.live. dlg_fill_controls writes the record into the controls, and dlg_read_controls
 * takes user changes back into it at once and decides whether Save is enabled. The filling_ flag
 * keeps the two apart, since setting a control from code can raise the same signals as typing.
 * Buttons are handed on to ServiceController, which is given this window, and a timer started by
 * service_start_polling makes it poll the service.
 */
#include "proxy-configurator/app/mainwindow.h"

#include <arpa/inet.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>

#include "platform/timing.h"
#include "gui/dialoggroupbox.h"
#include "gui/dlu.h"
#include "gui/ipaddressedit.h"
#include "proxy-configurator/core/validity.h"

namespace brenvik {

QString WindowCaption() { return QStringLiteral("Quessel %1").arg(QString::fromLatin1(kVersionText)); }

namespace {

constexpr const char* kRiseNote = "Das EGK-Ger\u00e4t muss nach dem Dienst-Neustart ab- und wieder angesteckt werden!";

// The program icon, drawn here: a plug over a network link.
QIcon ProgramIcon() {
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents; without this fill the corners outside the rounded
    // square would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0x9f));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(1, 1, 30, 30, 6, 6);
    // The white shapes join up: the two prongs cover rows 2 to 6 and the body starts at row 6, the
    // cable runs from row 18 to 23, and the link bar starts at 24.
    p.setBrush(Qt::white);
    p.drawRect(11, 6, 10, 12);
    p.drawRect(13, 2, 2, 5);
    p.drawRect(17, 2, 2, 5);
    p.drawRect(15, 18, 2, 6);
    p.drawRect(6, 24, 20, 3);
    return QIcon(pixmap);
}

QFont DialogFont() {
    // The dialog font by name; fontconfig falls back to the system's sans-serif face.
    QFont font(QStringLiteral("MS Shell Dlg"), 8);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

// The order of steps matters. The font comes before the controls, which are sized from it, and the
// menu comes before the controls, whose layout adds the menu bar's height. Filling comes after
// both, since it uses every input control. The pointers in parts must stay valid as long as the
// window, because later handlers dereference them again.
MainWindow::MainWindow(MainWindowParts parts) : QMainWindow(nullptr), parts_(std::move(parts)) {
    // There is no maximize button, as BuildControls gives the window a fixed size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(WindowCaption());
    setWindowIcon(ProgramIcon());
    setFont(DialogFont());
    controller_ = std::make_unique<ServiceController>(parts_.manager, *parts_.live, *parts_.store, *parts_.interfaces,
                                                      *parts_.ui, *this, parts_.serviceConfig, parts_.launcher);
    BuildMenu();
    BuildControls();
    Connect();

    // Only created here. No poll runs until service_start_polling is called, so the window can be
    // built without touching the service.
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { controller_->service_poll_status(); });

    dlg_fill_controls();
    // A new button starts enabled and filling does not change Save, so this is what greys it out
    // until the first edit.
    SetSettingsDirty(false);
}

MainWindow::~MainWindow() = default;

// All three actions work on the live settings, including edits not yet saved. Loading defaults and
// importing also receive the window, while exporting does not. The parts are dereferenced when an
// action is triggered, not here.
void MainWindow::BuildMenu() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Einstellungen"));
    QAction* defaults = menu->addAction(QStringLiteral("Standardeinstellungen laden"));
    defaults->setObjectName(QStringLiteral("40000"));
    QAction* import = menu->addAction(QStringLiteral("Importieren..."));
    import->setObjectName(QStringLiteral("40002"));
    QAction* exportAction = menu->addAction(QStringLiteral("Exportieren..."));
    exportAction->setObjectName(QStringLiteral("40001"));

    connect(defaults, &QAction::triggered, this,
            [this] { load_defaults_action(*parts_.live, *parts_.defaults, *parts_.interfaces, *this); });
    connect(import, &QAction::triggered, this,
            [this] { import_action(*parts_.live, *parts_.interfaces, *parts_.picker, *this); });
    connect(exportAction, &QAction::triggered, this,
            [this] { export_action(*parts_.live, *parts_.interfaces, *parts_.picker); });
}

// Positions and sizes are in dialog units and are turned into pixels by Dlu from the window's
// font, so another font rescales the whole layout. The numeric object names identify controls;
// those placed with a null id stay unnamed.
void MainWindow::BuildControls() {
    auto* central = new QWidget(this);
    const Dlu dlu(font());
    central->setFixedSize(dlu.X(243), dlu.Y(356));
    setCentralWidget(central);

    std::vector<QGroupBox*> groups;
    auto place = [&](QWidget* w, const char* id, int x, int y, int width, int height) {
        if (id) w->setObjectName(QString::fromLatin1(id));
        w->setGeometry(dlu.Rect(x, y, width, height));
        return w;
    };
    auto label = [&](const QString& text, const char* id, int x, int y, int width, int height) {
        auto* l = new QLabel(text, central);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        place(l, id, x, y, width, height);
        return l;
    };
    auto group = [&](const QString& text, int x, int y, int width, int height) {
        auto* g = new DialogGroupBox(text, central);
        place(g, nullptr, x, y, width, height);
        groups.push_back(g);
    };
    auto button = [&](const QString& text, const char* id, int x, int y, int width, int height) {
        auto* b = new QPushButton(text, central);
        b->setAutoDefault(false);
        place(b, id, x, y, width, height);
        return b;
    };
    auto edit = [&](const char* id, int x, int y, int width, int height, bool digitsOnly) {
        auto* e = new QLineEdit(central);
        // The pattern also accepts an empty text, and a field made with digitsOnly false takes any
        // text. The real check of a number is therefore the one in dlg_read_controls.
        if (digitsOnly) e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        place(e, id, x, y, width, height);
        return e;
    };
    auto combo = [&](const char* id, int x, int y, int width, int height) {
        auto* c = new QComboBox(central);
        c->setEditable(false);
        place(c, id, x, y, width, height);
        return c;
    };

    // Template order, which is also the focus order.
    rbInterface_ = new QRadioButton(QStringLiteral("Interface:"), central);
    place(rbInterface_, "40012", 14, 91, 61, 13);
    rbIp_ = new QRadioButton(QStringLiteral("IP-Adresse:"), central);
    place(rbIp_, "40006", 13, 109, 75, 12);
    rbBroadcast_ = new QRadioButton(QStringLiteral("Broadcast"), central);
    place(rbBroadcast_, "40009", 12, 251, 56, 15);
    rbAddress_ = new QRadioButton(QStringLiteral("Konnektor-Adresse:"), central);
    place(rbAddress_, "40003", 11, 266, 76, 8);
    label(QStringLiteral("Konnektor-UDP-Port:"), nullptr, 13, 237, 68, 14);
    edPort_ = edit("40011", 89, 237, 58, 15, true);
    edHttps_ = edit("40015", 89, 188, 58, 14, false);
    group(QStringLiteral("SICCT Service Announcement"), 7, 209, 229, 88);
    edAddress_ = edit("40016", 90, 263, 140, 12, false);
    lbStatus_ = label(QStringLiteral("Gestoppt"), "40000", 66, 17, 85, 15);
    QFont bold = lbStatus_->font();
    bold.setBold(true);
    lbStatus_->setFont(bold);
    group(QStringLiteral("Dienst"), 7, 7, 229, 72);
    label(QStringLiteral("Status:"), nullptr, 13, 17, 28, 15);
    group(QStringLiteral("Logging"), 7, 130, 229, 45);
    btViewer_ = button(QStringLiteral("Ereignisanzeige"), "40005", 157, 155, 75, 14);
    label(QStringLiteral("Log-Level:"), nullptr, 14, 140, 34, 13);
    cbLevel_ = combo("40002", 90, 140, 142, 14);
    btClose_ = button(QStringLiteral("Schlie\u00dfen"), "40007", 185, 329, 51, 20);
    cbInterface_ = combo("40001", 90, 91, 142, 15);
    group(QStringLiteral("Netzwerkverbindung"), 7, 81, 229, 47);
    btStartStop_ = button(QStringLiteral("Starten"), "40004", 156, 17, 75, 15);
    btSave_ = button(QStringLiteral("Speichern"), "40010", 130, 329, 51, 20);
    group(QStringLiteral("HTTPS Server"), 7, 177, 229, 30);
    label(QStringLiteral("Server-TCP-Port:"), nullptr, 13, 188, 71, 14);
    ipEdit_ = new IpAddressEdit(central);
    place(ipEdit_, "40013", 90, 109, 142, 12);
    edInterval_ = edit("40014", 89, 220, 58, 15, true);
    label(QStringLiteral("Sende-Intervall:"), nullptr, 13, 220, 56, 15);
    label(QStringLiteral("Sekunden"), nullptr, 152, 220, 34, 14);
    group(QStringLiteral("USB"), 7, 299, 229, 25);
    chRise_ = new QCheckBox(QStringLiteral("Optimierung f\u00fcr RISE-Konnektor"), central);
    place(chRise_, "40018", 11, 310, 117, 8);
    btTrigger_ = button(QStringLiteral("Ausl\u00f6sen"), "40019", 156, 279, 74, 15);
    label(QStringLiteral("Aktuelle Schnittstelle:"), nullptr, 13, 37, 68, 9);
    label(QStringLiteral("Aktuelle IP-Adresse:"), nullptr, 14, 51, 64, 9);
    label(QStringLiteral("Aktuelle MAC-Addresse:"), nullptr, 14, 65, 77, 9);
    lbMac_ = label(QStringLiteral("-"), "40021", 101, 65, 128, 9);
    lbIp_ = label(QStringLiteral("-"), "40020", 101, 51, 131, 9);
    lbInterface_ = label(QStringLiteral("-"), "40022", 101, 37, 130, 9);

    // Group boxes only frame their neighbours: keep them below so they never take a click.
    for (auto* g : groups) g->lower();

    // All four radio buttons have the same parent, and Qt would treat them as one exclusive set.
    // Without the two groups, choosing Broadcast would clear the choice between interface and IP
    // address.
    netGroup_ = new QButtonGroup(this);
    netGroup_->addButton(rbInterface_);
    netGroup_->addButton(rbIp_);
    targetGroup_ = new QButtonGroup(this);
    targetGroup_->addButton(rbBroadcast_);
    targetGroup_->addButton(rbAddress_);

    // Stays disabled until dlg_set_service_status reports an operation other than None.
    btStartStop_->setEnabled(false);
    const int menuHeight = menuBar()->sizeHint().height();
    setFixedSize(central->width(), central->height() + menuHeight);
    // Centres the window on the usable area, and leaves the position to the system if there is no
    // screen. With an area of 1920 x 1040 at the origin, the centre is (959, 519), so a window of
    // 400 x 600 goes to (759, 219).
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

// The radio buttons, combo boxes and the check box use signals that only user actions raise. The
// text fields use textChanged, which setText raises too, so dlg_read_controls has to test filling_
// itself. Each radio handler first switches the input fields that belong to the choice and then
// reads all controls.
void MainWindow::Connect() {
    connect(rbInterface_, &QRadioButton::clicked, this, [this] {
        if (filling_) return;
        cbInterface_->setEnabled(true);
        ipEdit_->setEnabled(false);
        dlg_read_controls();
    });
    connect(rbIp_, &QRadioButton::clicked, this, [this] {
        if (filling_) return;
        ipEdit_->setEnabled(true);
        cbInterface_->setEnabled(false);
        dlg_read_controls();
    });
    connect(rbBroadcast_, &QRadioButton::clicked, this, [this] {
        if (filling_) return;
        edAddress_->setEnabled(false);
        dlg_read_controls();
    });
    connect(rbAddress_, &QRadioButton::clicked, this, [this] {
        if (filling_) return;
        edAddress_->setEnabled(true);
        dlg_read_controls();
    });
    for (QLineEdit* e : {edPort_, edHttps_, edAddress_, edInterval_}) {
        connect(e, &QLineEdit::textChanged, this, [this] { dlg_read_controls(); });
    }
    connect(ipEdit_, &IpAddressEdit::changed, this, [this] { dlg_read_controls(); });
    connect(cbLevel_, &QComboBox::activated, this, [this] { dlg_read_controls(); });
    connect(cbInterface_, &QComboBox::activated, this, [this] { dlg_read_controls(); });
    connect(chRise_, &QCheckBox::clicked, this, [this] { dlg_read_controls(); });

    connect(btViewer_, &QPushButton::clicked, this, [this] { controller_->open_event_viewer(); });
    // Both this button and closeEvent only emit quitRequested; ending the program is left to
    // whoever is connected to it.
    connect(btClose_, &QPushButton::clicked, this, [this] { emit quitRequested(); });
    connect(btStartStop_, &QPushButton::clicked, this, [this] { controller_->ButtonClicked(); });
    connect(btSave_, &QPushButton::clicked, this, [this] { controller_->save_action(); });
    connect(btTrigger_, &QPushButton::clicked, this, [this] { controller_->trigger_announcement(); });
}

// Polls once right away, so the first status does not wait for a whole interval. The interval is
// read from the policy here, so a later change to it has no effect until this is called again.
void MainWindow::service_start_polling() {
    controller_->service_poll_status();
    timer_->start(platform::Timing().brenvikPollIntervalMs);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit quitRequested();
}

// Takes every control into the live settings without stopping at the first bad one. A bad number,
// a missing interface or an incomplete IP address leaves the previous value in place and clears
// valid, which disables Save. The mode flags are stored in any case, so the live record can be
// ahead of what the fields have validly filled.
void MainWindow::dlg_read_controls() {
    if (filling_) return;
    proxy_settings& s = *parts_.live;
    const iface_list& list = *parts_.interfaces;
    bool valid = true;

    if (rbInterface_->isChecked()) {
        s.bind_by_ip = 0;
        // The index is -1 when nothing is selected. Otherwise it is also the position in the
        // interface list, because dlg_fill_controls adds the items in list order; after a change
        // to the list, the controls must be filled again before they are read.
        const int pos = cbInterface_->currentIndex();
        if (pos >= 0 && static_cast<size_t>(pos) < list.size()) {
            const std::string& name = list[static_cast<size_t>(pos)].adapter_name;
            // An unset name counts as different, so the first valid choice is stored as well.
            if (!s.bind_interface || *s.bind_interface != name) s.bind_interface = name;
        } else {
            valid = false;
        }
    } else {
        s.bind_by_ip = 1;
        // All four parts must be filled. With "192.168.1" entered, bind_ip keeps its last complete
        // address.
        if (ipEdit_->FilledCount() == 4) {
            // bind_ip is kept in network byte order, and dlg_fill_controls reverses this with
            // ntohl. On a little-endian machine, 0xC0A8010A is stored as 0x0A01A8C0.
            s.bind_ip = htonl(ipEdit_->Address());
        } else {
            valid = false;
        }
    }

    // With no level selected the stored one is kept, so a value the list cannot show survives
    // edits to other controls.
    if (cbLevel_->currentIndex() >= 0) s.loglevel = cbLevel_->currentIndex();

    // Pairs each field with its setting key and the member it fills. The key selects the range to
    // check, so another numeric field needs only one more row here.
    const struct {
        QLineEdit* edit;
        const char* key;
        int32_t proxy_settings::*field;
    } numbers[] = {
        {edHttps_, "https-port", &proxy_settings::https_port},
        {edInterval_, "sicct-announce-interval", &proxy_settings::sicct_announce_interval},
        {edPort_, "sicct-announce-port", &proxy_settings::sicct_announce_port},
    };
    for (const auto& n : numbers) {
        uint32_t value = 0;
        if (parse_dlg_uint(n.edit->text().toStdString(), &value) && setting_in_range(n.key, value)) {
            s.*n.field = static_cast<int32_t>(value);
        } else {
            valid = false;
        }
    }

    if (rbBroadcast_->isChecked()) {
        // The address text is left alone in broadcast mode, both in the settings and in the
        // disabled field, until the controls are filled again.
        s.announce_to_address = 0;
    } else {
        s.announce_to_address = 1;
        // Cut to 254 characters before the conversion to UTF-8. Unlike the numbers, the address is
        // stored before it is checked, so an invalid one reaches the live settings while Save is
        // disabled.
        const std::string text = edAddress_->text().left(254).toStdString();
        s.sicct_announce_address = text;
        if (!announce_address_valid(text)) valid = false;
    }

    const uint8_t rise = chRise_->isChecked() ? 1 : 0;
    if (rise != s.usb_6283_alt_setup) {
        // Stored before the message appears. If the controls are read again while the box is open,
        // the values already match and the note is not shown twice.
        s.usb_6283_alt_setup = rise;
        show_message(*parts_.ui, "Info", MessageIcon::Information, "%s", kRiseNote);
    }

    MarkChanged(valid);
}

// Shows the live settings in the controls without marking them as changed. Whether the settings
// count as dirty is up to the caller, as in the constructor.
void MainWindow::dlg_fill_controls() {
    // Must be set before the first control changes and cleared after the last. Otherwise setting
    // the HTTPS port would trigger a read while the interval and port fields still hold old text,
    // and that text would overwrite the settings not yet shown.
    filling_ = true;
    const proxy_settings& s = *parts_.live;
    const iface_list& list = *parts_.interfaces;

    const bool ipMode = s.bind_by_ip != 0;
    rbIp_->setChecked(ipMode);
    rbInterface_->setChecked(!ipMode);
    // In interface mode the field is given address 0, while bind_ip in the settings keeps its
    // value.
    ipEdit_->SetAddress(ipMode ? ntohl(s.bind_ip) : 0);
    ipEdit_->setEnabled(ipMode);
    cbInterface_->setEnabled(!ipMode);

    // Cleared first because this method can run more than once and would otherwise append the
    // entries again.
    cbInterface_->clear();
    for (const auto& entry : list) cbInterface_->addItem(QString::fromStdString(entry.label));
    cbInterface_->setCurrentIndex(iface_list_find(list, s.bind_interface.value_or("")));

    cbLevel_->clear();
    for (const char* name : log_level_names) cbLevel_->addItem(QString::fromLatin1(name));
    // A level outside the list, such as -1 or kLogLevelCount, selects nothing instead of being
    // changed to a valid one.
    cbLevel_->setCurrentIndex(s.loglevel >= 0 && s.loglevel < kLogLevelCount ? s.loglevel : -1);

    // Shown as unsigned, so a stored -1 appears as 4294967295 and never with a minus sign.
    edHttps_->setText(QString::number(static_cast<uint32_t>(s.https_port)));

    if (s.announce_to_address) {
        rbAddress_->setChecked(true);
        edAddress_->setText(QString::fromStdString(s.sicct_announce_address.value_or("")));
        edAddress_->setEnabled(true);
    } else {
        rbBroadcast_->setChecked(true);
        edAddress_->clear();
        edAddress_->setEnabled(false);
    }

    edInterval_->setText(QString::number(static_cast<uint32_t>(s.sicct_announce_interval)));
    edPort_->setText(QString::number(static_cast<uint32_t>(s.sicct_announce_port)));
    chRise_->setChecked(s.usb_6283_alt_setup != 0);
    filling_ = false;
}

// An invalid edit still makes the settings dirty; only Save is held back until all fields are
// valid. SetSettingsDirty, in contrast, sets both to the same state and does not look at the
// fields.
void MainWindow::MarkChanged(bool valid) {
    dirty_ = true;
    btSave_->setEnabled(valid);
}

void MainWindow::SetSettingsDirty(bool dirty) {
    dirty_ = dirty;
    btSave_->setEnabled(dirty);
}

// A null buttonText keeps the present caption. The operation itself is not stored here; it only
// decides whether the button can be pressed.
void MainWindow::dlg_set_service_status(const std::string& status, const char* buttonText, ButtonOp op) {
    lbStatus_->setText(QString::fromStdString(status));
    if (buttonText) btStartStop_->setText(QString::fromUtf8(buttonText));
    btStartStop_->setEnabled(op != ButtonOp::None);
}

// The texts are shown as given, so a caller that wants to clear a binding has to pass placeholders
// such as the "-" the labels start with.
void MainWindow::dlg_show_binding(const std::string& interfaceLabel, const std::string& ip, const std::string& mac) {
    lbInterface_->setText(QString::fromStdString(interfaceLabel));
    lbIp_->setText(QString::fromStdString(ip));
    lbMac_->setText(QString::fromStdString(mac));
}

}  // namespace brenvik
