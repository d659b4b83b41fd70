#pragma once
// The menu actions on the record as a whole: load defaults, export, import.
#include <vector>

#include "proxy-configurator/core/conf_file.h"
#include "proxy-configurator/core/ifacelist.h"
#include "proxy-configurator/core/settings.h"
#include "proxy-configurator/core/ui.h"

namespace brenvik {

// What an action needs of the window.
class WindowHooks {
public:
    virtual ~WindowHooks() = default;
    // Fill the controls from the record.
    virtual void Refill() = 0;
    // Mark the settings as changed; "Speichern" is enabled when valid.
    virtual void MarkChanged(bool valid) = 0;
};

// The comments the export writes, in order: interval, log level, and the interface's label when
// bind-interface names an entry of the list.
std::vector<conf_comment> export_comments(const proxy_settings& record, const iface_list& list);

void load_defaults_action(proxy_settings& live, const proxy_settings& defaults, const iface_list& list,
                          WindowHooks& window);
void export_action(const proxy_settings& live, const iface_list& list, FilePicker& picker);
void import_action(proxy_settings& live, const iface_list& list, FilePicker& picker, WindowHooks& window);

}  // namespace brenvik
