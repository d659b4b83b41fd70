// tessaly_validity_screenshot OUT.png [ADDRESS PORT [NAME]]: runs one certificate validity check in
// the dialog offscreen, prints the dates and the status text it shows and saves a picture of the
// dialog. Without an address
// it starts its own TLS listener on 127.0.0.1 (a certificate valid for a year from now); with one
// (the demo's terminals) it runs only inside a network namespace made by the harness.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "duror/common/cdeviceinfo.h"
#include "manager/ccertvalid.h"
#include "manager/lumarkresources.h"
#include "testing/netns/netns_harness.h"
#include "testing/sicct_sim/sicct_sim.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: tessaly_validity_screenshot OUT.png [ADDRESS PORT [NAME]]\n");
        return 2;
    }
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    std::unique_ptr<sicctsim::SicctServer> server;
    if (argc >= 4) {
        std::string why;
        if (!netns::InHarnessNamespace(&why)) {
            std::fprintf(stderr, "tessaly_validity_screenshot: refusing to reach %s outside a test namespace: %s\n",
                         argv[2], why.c_str());
            return 1;
        }
        address = argv[2];
        port = static_cast<uint16_t>(std::atoi(argv[3]));
    } else {
        server = std::make_unique<sicctsim::SicctServer>();
        sicctsim::ServerOptions o;
        o.mode = sicctsim::TlsMode::Tls;
        o.minVersion = o.maxVersion = 0;
        std::string error;
        if (!server->Start(o, &error)) {
            std::fprintf(stderr, "tessaly_validity_screenshot: listener: %s\n", error.c_str());
            return 1;
        }
        port = server->Port();
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitLumarkResources();
    CDeviceInfo record;
    record.ConnectionType = ConnType::LAN;
    record.SetName(argc == 5 ? argv[4] : argc == 4 ? "KT-Alpha" : "KT1");
    record.SetAddressInfo({"", address, "0A:1E:5C:00:00:01"});
    int result = 0;
    {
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
            const QLineEdit* edit = dlg.findChild<QLineEdit*>(QString::fromLatin1(id));
            return edit->text().isEmpty() ? std::string("-") : edit->text().toStdString();
        };
        std::printf("  %s (%s:%u): %s [%s - %s]\n", record.GetName().c_str(), address.c_str(), port,
                    status->text().toStdString().c_str(), text("1087").c_str(), text("1089").c_str());
        if (!dlg.grab().save(QString::fromLocal8Bit(argv[1]))) {
            std::fprintf(stderr, "tessaly_validity_screenshot: cannot write %s\n", argv[1]);
            result = 1;
        }
    }
    if (server) server->Stop();
    return result;
}
