#pragma once
// Where the main dialog's search gets its terminals: discovery, the configured terminals and a
// query of one address. The dialog owns one source; tests inject their own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeviceInfo;

class CTerminalSource {
public:
    virtual ~CTerminalSource();
    // Appends one new record per terminal found; the caller owns them.
    virtual void DiscoverTerminals(std::vector<CDeviceInfo*>& found) = 0;
    // Appends one new record per configured port; the caller owns them.
    virtual void ReadConfiguredTerminals(std::vector<CDeviceInfo*>& configured) = 0;
    // address in host order, first dotted number in the top byte; a new record or null.
    virtual CDeviceInfo* QueryTerminalByIp(uint32_t address) = 0;
};

// The program's own source (network and USB discovery, configuration file).
std::unique_ptr<CTerminalSource> CreateDefaultTerminalSource();

// Removes null entries from found, gives each found record the Port of the configured records with
// its LogicalName (the last of them) and deletes those configured records.
void MergeConfiguredPorts(std::vector<CDeviceInfo*>& found, std::vector<CDeviceInfo*>& configured);

// The six texts of a terminal row: Port, Terminal Name, IP-Adresse, MAC-Adresse, Typ, SICCT-Version.
std::string TerminalRowText(const CDeviceInfo* record, int column);
constexpr int kTerminalColumns = 6;
