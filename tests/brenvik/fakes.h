/*
 * Lets a test set results in public fields, run the code under test, and then check what was
 * recorded or changed. The fakes work in memory and share nothing with each other, so a test links
 * them itself, for example by changing the service state from whileOpen.
 */
#pragma once
// Scripted stand-ins for the configurator's seams: service manager, user interface, view.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/servicemanager.h"
#include "proxy-configurator/core/actions.h"
#include "proxy-configurator/core/service_control.h"

namespace brenvik_test {

// Start and stop requests only reach a pending state here; the test has to set state itself to
// complete them.
class FakeServiceManager : public platform::ServiceManager {
public:
    bool installed = true;
    uint32_t state = platform::kServiceStopped;
    std::deque<int> queryErrors;      // next query results (0 = success), consumed in order
    int startError = 0;
    int stopError = 0;
    bool stopWorks = true;            // a successful stop request moves to STOP_PENDING
    std::vector<std::string> calls;

    bool OpenService(const std::string& unit) override {
        calls.push_back("open " + unit);
        opened_ = installed;
        return opened_;
    }
    bool HasService() const override { return opened_; }
    // Every query is recorded, and an error leaves out untouched. With {0, 5} queued, the first
    // call gives the state, the second returns 5 and later ones succeed.
    int QueryState(uint32_t* out) override {
        calls.push_back("query");
        if (!queryErrors.empty()) {
            const int e = queryErrors.front();
            queryErrors.pop_front();
            if (e) return e;
        }
        *out = state;
        return 0;
    }
    int StartService() override {
        calls.push_back("start");
        if (!startError) state = platform::kServiceStartPending;
        return startError;
    }
    int StopService() override {
        calls.push_back("stop");
        if (!stopError && stopWorks) state = platform::kServiceStopPending;
        return stopError;
    }

private:
    bool opened_ = false;
};

struct Message {
    std::string caption;
    brenvik::MessageIcon icon;
    std::string text;
};

class FakeUi : public brenvik::Ui {
public:
    std::vector<Message> messages;
    std::vector<std::string> questions;
    std::deque<bool> answers;           // for AskYesNo; No when empty
    std::function<void()> whileOpen;    // runs inside the next box, as a timer would

    void ShowMessage(const std::string& caption, brenvik::MessageIcon icon, const std::string& text) override {
        messages.push_back({caption, icon, text});
        RunWhileOpen();
    }
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        // Runs before the answer is taken, so the hook can still queue the answer to this very
        // question.
        RunWhileOpen();
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

private:
    void RunWhileOpen() {
        if (!whileOpen) return;
        // The hook is cleared before it is called, so a box opened inside it doesn't run it again,
        // and a new hook that it sets is kept for the next box.
        auto f = std::move(whileOpen);
        whileOpen = nullptr;
        f();
    }
};

class FakeView : public brenvik::ServiceView {
public:
    std::string status = "Gestoppt";
    std::string button = "Starten";
    bool buttonEnabled = false;
    std::string iface = "-", ip = "-", mac = "-";
    bool dirty = false;
    bool saveEnabled = false;

    void dlg_set_service_status(const std::string& s, const char* b, brenvik::ButtonOp op) override {
        status = s;
        // A null label keeps the previous button text.
        if (b) button = b;
        buttonEnabled = op != brenvik::ButtonOp::None;
    }
    void dlg_show_binding(const std::string& i, const std::string& p, const std::string& m) override {
        iface = i;
        ip = p;
        mac = m;
    }
    bool SettingsDirty() const override { return dirty; }
    // Moves saveEnabled along with dirty, which setting the field directly doesn't do.
    void SetSettingsDirty(bool d) override {
        dirty = d;
        saveEnabled = d;
    }
};

// Returns the same preset path on every call; an unset one gives no path.
class FakePicker : public brenvik::FilePicker {
public:
    std::optional<std::string> savePath, openPath;
    std::optional<std::string> SaveConfFile() override { return savePath; }
    std::optional<std::string> OpenConfFile() override { return openPath; }
};

}  // namespace brenvik_test
