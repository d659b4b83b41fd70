#pragma once
// The two download dialogs after a run, for their pictures: without an address against a
// simulated terminal of their own on 127.0.0.1, else against the given terminal (the demo's),
// only inside a network namespace made by the harness. The login is answered with admin / 1234.
// A null dialog when the run cannot take place.
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

struct DownloadShot {
    std::unique_ptr<QWidget> dialog;
    std::shared_ptr<void> keep;  // what the dialog needed during its run
};

DownloadShot FirmwareShot(const std::string& address, uint16_t port);
DownloadShot CertListShot(const std::string& address, uint16_t port);
