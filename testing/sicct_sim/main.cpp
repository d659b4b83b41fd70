// sicct-sim: simulated SICCT terminals for the demo, inside a test network namespace only.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "testing/netns/netns_harness.h"
#include "testing/sicct_admin_sim/sicct_admin_sim.h"
#include "testing/sicct_sim/simconfig.h"

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fputs(sicctsim::kDescriptionHelp, argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    std::string why;
    if (!netns::InHarnessNamespace(&why)) {
        std::fprintf(stderr, "sicct-sim: refusing to run outside a test network namespace: %s\n", why.c_str());
        return 1;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::fprintf(stderr, "sicct-sim: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    sicctsim::SimDescription description;
    if (!sicctsim::ParseDescription(text.str(), &description, &why)) {
        std::fprintf(stderr, "sicct-sim: %s: %s\n", argv[1], why.c_str());
        return 1;
    }

    // Block the stop signals before any thread starts, so that only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sicctsim::DiscoveryResponder responder;
    if (description.haveResponder) {
        for (const auto& t : description.terminals) responder.AddTerminal(t);
        if (!responder.Start(description.responder, &why)) {
            std::fprintf(stderr, "sicct-sim: discovery responder: %s\n", why.c_str());
            return 1;
        }
        std::printf("udp %s:%u\n", description.responder.bindAddress.c_str(), responder.Port());
    }
    // The terminals outlive the servers that run their handlers.
    std::vector<std::unique_ptr<adminsim::AdminTerminal>> admins;
    std::vector<std::unique_ptr<sicctsim::SicctServer>> servers;
    for (const auto& d : description.servers) {
        auto server = std::make_unique<sicctsim::SicctServer>();
        if (d.admin) {
            auto admin = std::make_unique<adminsim::AdminTerminal>(*server);
            admin->SetCredentials(d.adminOptions.user, d.adminOptions.password);
            admin->SetAnonymous(d.adminOptions.anonymous);
            admins.push_back(std::move(admin));
        }
        if (d.haveCertificate) {
            sicctsim::Certificate certificate = sicctsim::MakeSelfSigned(d.certificate);
            if (!certificate.valid()) {
                std::fprintf(stderr, "sicct-sim: tcp %s:%u: no certificate with the given dates\n",
                             d.options.bindAddress.c_str(), d.options.port);
                return 1;
            }
            server->SetCertificate(std::move(certificate));
        }
        for (const auto& [key, body] : d.answers) {
            const sicctsim::Bytes answer = body;
            server->On(key, [answer](const sicctsim::RecordedMessage& m) {
                return sicctsim::Script{sicctsim::Write(sicctsim::Answer(m, answer))};
            });
        }
        if (!server->Start(d.options, &why)) {
            std::fprintf(stderr, "sicct-sim: tcp %s:%u: %s\n", d.options.bindAddress.c_str(), d.options.port, why.c_str());
            return 1;
        }
        std::printf("tcp %s:%u\n", d.options.bindAddress.c_str(), server->Port());
        servers.push_back(std::move(server));
    }
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
