/*
 * Walks a HID report descriptor item by item and works out the usage of the first top-level
 * collection, the longest report of each kind and whether reports are numbered. Global items build
 * up a state that stays in force until changed, while local items are dropped after each main
 * item. Input, Output and Feature items add their bits to a total per report id, and ReportLength
 * turns those totals into byte counts at the end. The caller's struct is written only after the
 * whole descriptor was parsed, so a failure leaves it as it was.
 */
#include "platform/hidrawdescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace platform {

namespace {

// Item types and tags of short items (prefix: tag in bits 4-7, type in bits 2-3, size in bits 0-1).
constexpr uint8_t kTypeMain = 0;
constexpr uint8_t kTypeGlobal = 1;
constexpr uint8_t kTypeLocal = 2;

constexpr uint8_t kMainInput = 0x8;
constexpr uint8_t kMainOutput = 0x9;
constexpr uint8_t kMainCollection = 0xA;
constexpr uint8_t kMainFeature = 0xB;
constexpr uint8_t kMainEndCollection = 0xC;

constexpr uint8_t kGlobalUsagePage = 0x0;
constexpr uint8_t kGlobalReportSize = 0x7;
constexpr uint8_t kGlobalReportId = 0x8;
constexpr uint8_t kGlobalReportCount = 0x9;
constexpr uint8_t kGlobalPush = 0xA;
constexpr uint8_t kGlobalPop = 0xB;

constexpr uint8_t kLocalUsage = 0x0;

constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr size_t kMaxPushDepth = 32;
// Cap for the bits of one report, 524280. Longer reports would not fit the 16-bit lengths anyway.
constexpr uint64_t kMaxBits = uint64_t(0xFFFF) * 8;

struct Globals {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// Ids are separate reports, so the longest one counts and not their sum. 12 bits round up to 2
// bytes and give 3 with the id byte; 512 bits give 65. A total at the cap would give 65536 and is
// held at 65535.
uint16_t ReportLength(const std::map<uint8_t, uint64_t>& bitsById) {
    if (bitsById.empty()) return 0;
    uint64_t longest = 0;
    for (const auto& [id, bits] : bitsById) longest = std::max(longest, bits);
    const uint64_t bytes = 1 + (longest + 7) / 8;
    return static_cast<uint16_t>(std::min<uint64_t>(bytes, 0xFFFF));
}

}  // namespace

bool ParseReportDescriptor(const uint8_t* data, size_t n, HidDescriptorCaps* caps) {
    if (!caps || (!data && n > 0)) return false;
    HidDescriptorCaps out;
    Globals globals;
    std::vector<Globals> pushed;
    // Bits per report id, for Input, Output and Feature items.
    std::map<uint8_t, uint64_t> bits[3];
    bool haveLocalUsage = false;
    uint32_t localUsage = 0;
    size_t localUsageSize = 0;
    bool haveTop = false;
    unsigned depth = 0;

    size_t pos = 0;
    while (pos < n) {
        const uint8_t prefix = data[pos];
        if (prefix == kLongItemPrefix) {
            // Long item: prefix, data size, tag, data. Carries nothing the caps need.
            if (n - pos < 3) return false;
            const size_t size = data[pos + 1];
            // Written as a subtraction from what is left, so that pos plus a size cannot run past
            // n.
            if (n - pos - 3 < size) return false;
            pos += 3 + size;
            continue;
        }
        size_t size = prefix & 0x3;
        // The two size bits can say 0, 1, 2 or 3, and 3 stands for four data bytes.
        if (size == 3) size = 4;
        if (n - pos - 1 < size) return false;
        uint32_t value = 0;
        // Data bytes are little-endian: 0x34 0x12 becomes 0x1234. An item without data has the
        // value 0.
        for (size_t i = 0; i < size; ++i) value |= uint32_t(data[pos + 1 + i]) << (8 * i);
        pos += 1 + size;

        // For example, prefix 0x95 splits into tag 9, type 1 and size 1, a Report Count with one
        // data byte.
        const uint8_t type = (prefix >> 2) & 0x3;
        const uint8_t tag = prefix >> 4;
        if (type == kTypeMain) {
            int kind = -1;
            if (tag == kMainInput) kind = 0;
            if (tag == kMainOutput) kind = 1;
            if (tag == kMainFeature) kind = 2;
            if (kind >= 0) {
                uint64_t& sum = bits[kind][globals.reportId];
                // The product of two 32-bit numbers plus a sum of at most kMaxBits still fits 64
                // bits, so the cap is applied before anything can wrap.
                sum = std::min(kMaxBits, sum + uint64_t(globals.reportSize) * globals.reportCount);
                if (kind == 1 && !out.hasOutput) {
                    out.hasOutput = true;
                    out.firstOutputReportId = globals.reportId;
                }
            } else if (tag == kMainCollection) {
                // haveTop keeps later top-level collections from replacing the usage of the first.
                if (depth == 0 && !haveTop) {
                    haveTop = true;
                    if (haveLocalUsage && localUsageSize == 4) {
                        // An extended usage names its page in the high 16 bits.
                        out.usagePage = static_cast<uint16_t>(localUsage >> 16);
                        out.usage = static_cast<uint16_t>(localUsage & 0xFFFF);
                    } else {
                        // A short usage carries no page, so the Usage Page in force at the
                        // collection applies.
                        out.usagePage = static_cast<uint16_t>(globals.usagePage);
                        out.usage = haveLocalUsage ? static_cast<uint16_t>(localUsage) : 0;
                    }
                }
                ++depth;
            } else if (tag == kMainEndCollection) {
                // A surplus End Collection is ignored and does not wrap the unsigned depth.
                if (depth > 0) --depth;
            }
            // Local items apply to the next main item only.
            haveLocalUsage = false;
            localUsage = 0;
            localUsageSize = 0;
        } else if (type == kTypeGlobal) {
            switch (tag) {
                case kGlobalUsagePage: globals.usagePage = value; break;
                case kGlobalReportSize: globals.reportSize = value; break;
                case kGlobalReportCount: globals.reportCount = value; break;
                case kGlobalReportId:
                    globals.reportId = static_cast<uint8_t>(value);
                    out.numbered = true;
                    break;
                case kGlobalPush:
                    // Bounds the memory that a descriptor full of Push items can claim.
                    if (pushed.size() >= kMaxPushDepth) return false;
                    pushed.push_back(globals);
                    break;
                case kGlobalPop:
                    if (pushed.empty()) return false;
                    // Brings back all four globals, the report id included; out.numbered stays set
                    // once a Report ID was seen.
                    globals = pushed.back();
                    pushed.pop_back();
                    break;
                default: break;
            }
        } else if (type == kTypeLocal) {
            // Of several usages before one main item the first is kept.
            if (tag == kLocalUsage && !haveLocalUsage) {
                haveLocalUsage = true;
                localUsage = value;
                localUsageSize = size;
            }
        }
    }

    out.inputReportLength = ReportLength(bits[0]);
    out.outputReportLength = ReportLength(bits[1]);
    out.featureReportLength = ReportLength(bits[2]);
    *caps = out;
    return true;
}

}  // namespace platform
