// Brenvik's .conf import: a chosen file of any bytes merged into the settings record as the menu's
// import does it (then checked for validity), and the merged record exported again.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_input.h"
#include "proxy-configurator/core/actions.h"
#include "proxy-configurator/core/settings.h"

namespace {

class Picker : public brenvik::FilePicker {
public:
    explicit Picker(std::string path) : m_Path(std::move(path)) {}
    std::optional<std::string> SaveConfFile() override { return m_Path + ".out"; }
    std::optional<std::string> OpenConfFile() override { return m_Path; }

private:
    std::string m_Path;
};

class Window : public brenvik::WindowHooks {
public:
    void Refill() override {}
    void MarkChanged(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchDir() + "/import.conf";
    if (!fuzz::WriteFile(path, data, size)) return 0;
    Picker picker(path);
    Window window;
    const brenvik::iface_list interfaces;
    brenvik::proxy_settings record;
    brenvik::import_action(record, interfaces, picker, window);
    brenvik::export_action(record, interfaces, picker);
    brenvik::settings_free_strings(record);
    return 0;
}
