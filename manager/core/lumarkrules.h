#pragma once
// Rules of the main dialog that need no widgets: the web-interface port field, the web-interface
// URL and which action buttons a focused terminal row enables.
#include <cstdint>
#include <string>

class CDeviceInfo;

// The port field's value: an empty field gives the stored "Port" by the start's rule (443 when
// missing or outside 1..65535); a text is an unsigned decimal, the number when at most 65535,
// else 0 (0 means: no web-interface port).
uint32_t WebPortFromField(const std::string& fieldText);

// The port field's text at start.
std::string StartPortText();

// True for a dotted quad "a.b.c.d" of four decimal numbers 0..255; *address gets it in host order.
bool ParseDottedQuad(const std::string& text, uint32_t* address);

// The web interface of ip at port: 443 "https://ip/", 8080 "http://ip/", else "https://ip:port/".
// "" when there is nothing to open: port 0, or an IP text that is not a unicast dotted quad
// (0.0.0.0, 255.255.255.255 and 224.0.0.0/4 are never opened).
std::string WebInterfaceUrl(const std::string& ip, uint16_t port);

struct ActionButtonStates {
    bool group = false;         // 1016 "Aktion wählen"
    bool diagnose = false;      // 1043
    bool firmware = false;      // 1022
    bool certDownload = false;  // 1023
    bool webInterface = false;  // 1042
    bool certValidity = false;  // 1084
    bool operator==(const ActionButtonStates&) const = default;
};

// record: the focused row's record (null when there is no focused row or it has none).
ActionButtonStates ComputeActionButtons(const CDeviceInfo* record, uint16_t webPort);
