// The pure mappings of the PC/SC layer: card state, ICC type and the attribute fallbacks.
#include <cstring>

#include "platform/pcscapi.h"

namespace pcsc {

uint32_t MapCardState(uint32_t bitmask, uint32_t activeProtocol) {
    const uint32_t bits = bitmask & 0xFFFF & ~kMaskNegotiable;
    if (bits & kMaskAbsent) return kAbsent;
    if (bits & kMaskPresent) {
        if (bits & kMaskPowered) return activeProtocol != kProtocolUndefined ? kSpecific : kPowered;
        if (bits & kMaskSwallowed) return kSwallowed;
        return kPresent;
    }
    return kStateUnknownCard;
}

uint8_t IccTypeFromAtr(const uint8_t* atr, uint32_t atrLength) {
    if (!atr || atrLength == 0) return 0;
    if (atrLength >= 3 && (atr[2] == 0xA2 || atr[2] == 0x92 || atr[2] == 0x49)) return 2;
    return (atr[0] == 0x3B || atr[0] == 0x3F) ? 1 : 0;
}

bool NeedsAttribFallback(uint32_t attrId, uint32_t code) {
    if (code != kUnsupportedFeature) return false;
    switch (attrId) {
    case kAttrAtrString:
    case kAttrIccTypePerAtr:
    case kAttrIccPresence:
    case kAttrIccInterfaceStatus:
    case kAttrVendorName:
        return true;
    default:
        return false;
    }
}

uint32_t FillAttribFromStatus(uint32_t attrId, const CardStatus& status, uint8_t* buffer, uint32_t* length) {
    if (!length) return kInvalidParameter;
    uint8_t value[kMaxAtrSize] = {};
    uint32_t n = 0;
    switch (attrId) {
    case kAttrAtrString:
        n = status.atrLength < kMaxAtrSize ? status.atrLength : kMaxAtrSize;
        std::memcpy(value, status.atr.data(), n);
        break;
    case kAttrIccTypePerAtr:
        value[0] = IccTypeFromAtr(status.atr.data(), status.atrLength);
        n = 1;
        break;
    case kAttrIccPresence:
        value[0] = (status.bitmask & kMaskAbsent) ? 0 : (status.bitmask & kMaskPresent) ? 2 : 0;
        n = 1;
        break;
    case kAttrIccInterfaceStatus:
        value[0] = (status.bitmask & kMaskPowered) ? 1 : 0;
        n = 1;
        break;
    case kAttrVendorName:
        n = 0;
        break;
    default:
        return kUnsupportedFeature;
    }
    if (!buffer) {
        *length = n;
        return kSuccess;
    }
    if (*length < n) {
        *length = n;
        return kInsufficientBuffer;
    }
    if (n) std::memcpy(buffer, value, n);
    *length = n;
    return kSuccess;
}

}  // namespace pcsc
