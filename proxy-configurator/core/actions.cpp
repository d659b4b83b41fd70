/*
 * Carries out the menu actions on the live settings record, without knowing the window beyond
 * WindowHooks. A cancelled file dialog ends an action before it touches anything.
 */
#include "proxy-configurator/core/actions.h"

#include "proxy-configurator/core/validity.h"

namespace brenvik {

std::vector<conf_comment> export_comments(const proxy_settings& record, const iface_list& list) {
    std::vector<conf_comment> comments;
    comments.push_back({"sicct-announce-interval", "Seconds"});
    const int level = record.loglevel;
    // A level outside the table gets an empty name, so the comment reads Loglevel "" and the array
    // is not read out of bounds.
    const char* levelName = level >= 0 && level < kLogLevelCount ? log_level_names[level] : "";
    comments.push_back({"loglevel", std::string("Loglevel \"") + levelName + "\""});
    if (record.bind_interface) {
        const int index = iface_list_find(list, *record.bind_interface);
        // An interface that is not in the current list gets no comment, as there is no label to
        // show.
        if (index >= 0) {
            comments.push_back({"bind-interface", "Network interface \"" + list[static_cast<size_t>(index)].label + "\""});
        }
    }
    return comments;
}

void load_defaults_action(proxy_settings& live, const proxy_settings& defaults, const iface_list& list,
                          WindowHooks& window) {
    settings_copy(live, defaults);
    // Refill comes first to show the new values; MarkChanged then sets the Save button, which
    // filling leaves alone.
    window.Refill();
    window.MarkChanged(settings_valid(live, list));
}

void export_action(const proxy_settings& live, const iface_list& list, FilePicker& picker) {
    const auto path = picker.SaveConfFile();
    if (!path) return;
    const auto comments = export_comments(live, list);
    // An export that cannot be written is not reported.
    conf_write_file(*path, live, generator_title().c_str(), &comments);
}

void import_action(proxy_settings& live, const iface_list& list, FilePicker& picker, WindowHooks& window) {
    const auto path = picker.OpenConfFile();
    if (!path) return;
    conf_read_file(*path, live);
    window.Refill();
    window.MarkChanged(settings_valid(live, list));
}

}  // namespace brenvik
