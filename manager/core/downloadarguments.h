#pragma once
// What the main dialog hands to the two download dialogs for a terminal of its list.
#include <cstdint>
#include <string>

class CDeviceInfo;

// The security protocol id of a LogicalName: 0 without ':'; otherwise the decimal number that the
// at most two characters after the last ':' begin with (0 when they begin with no digit).
uint8_t DownloadProtocolId(const std::string& logicalName);

// The download port: the registry's "Port" (a value of another type reads as 0) when not 0; else
// the configured CT-API port for connection type 0 and the SICCT port for every other type.
uint32_t DownloadPort(const CDeviceInfo* device);
