#pragma once
// What the main dialog hands to the diagnosis dialog for a terminal of its list.
#include <cstdint>

#include "duror/common/serviceinforecord.h"

class CDeviceInfo;

// The terminal's record, byte by byte from the list record's texts (all 72 bytes zero first);
// a null record gives the zero record.
ServiceInfoRecord BuildServiceInfoRecord(const CDeviceInfo* device);

// The diagnosis port: the configured CT-API port for connection type 0, else the SICCT port.
uint16_t DiagnosisPort(const CDeviceInfo* device);
