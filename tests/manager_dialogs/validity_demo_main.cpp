// tessaly_validity_demo OUT.png ADDRESS PORT NAME: the demo's certificate validity check against one
// of its terminals. Runs one check in the dialog offscreen, prints what the dialog shows and saves
// its picture. Only inside a network namespace made by the harness.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "duror/common/cdeviceinfo.h"
#include "manager/ccertvalid.h"
#include "manager/lumarkresources.h"
#include "testing/netns/netns_harness.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tessaly_validity_demo OUT.png ADDRESS PORT NAME\n");
        return 2;
    }
    std::string why;
    if (!netns::InHarnessNamespace(&why)) {
        std::fprintf(stderr, "tessaly_validity_demo: refusing to reach %s outside a test namespace: %s\n", argv[2],
                     why.c_str());
        return 1;
    }
    const std::string address = argv[2];
    const uint16_t port = static_cast<uint16_t>(std::atoi(argv[3]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitLumarkResources();
    CDeviceInfo record;
    record.ConnectionType = ConnType::LAN;
    record.SetName(argv[4]);
    record.SetAddressInfo({"", address, ""});
    CCertValid dlg(record, port);
    dlg.show();
    const QLabel* status = dlg.findChild<QLabel*>(QStringLiteral("1000"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (status->text().isEmpty() && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    const auto text = [&](const char* id) {
        const QString t = dlg.findChild<QLineEdit*>(QString::fromLatin1(id))->text();
        return t.isEmpty() ? std::string("-") : t.toStdString();
    };
    std::printf("  %s (%s:%u): %s [%s - %s]\n", argv[4], address.c_str(), port, status->text().toStdString().c_str(),
                text("1087").c_str(), text("1089").c_str());
    if (!dlg.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "tessaly_validity_demo: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
