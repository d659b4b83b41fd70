#include "platform/versionrecord_format.h"

namespace platform {

std::string VersionTableName(uint16_t, uint16_t) { return ""; }
std::vector<uint8_t> BuildVersionBlock(const VersionRecordFields&) { return {}; }

}  // namespace platform
