/*
 * Parses the data field of a display command and runs the vendor dialog. Begin checks that the
 * objects exist, ReadObjects extracts the text and wait time, and Show loads the library for one
 * call and takes over the text block it may return. ReadObjects needs a non-null command, which
 * Begin establishes, and its caller has to look at overrun before using the other fields.
 */
#include "duror/duror/displaydialog.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/cpcscdata.h"
#include "duror/duror/executorsupport.h"
#include "duror/duror/vendor_abi.h"
#include "platform/dynamiclibrary.h"

namespace displaydialog {

bool Begin(const char* className, CBCSCommand* command, CBCSResponse* response, CPCSCData* data,
           CReaderFeatures* features) {
    const std::string line = std::string(className) + "::ExecuteCmd";
    DUROR_CTAPI_LOG(line.c_str(), 0);
    if (!command || !response || !data || !features) return false;
    return response->GetDataLen() >= 2;
}

namespace {

// The value of the object at offset: false when its length byte or value lies past the end.
bool ObjectAt(const uint8_t* bytes, uint16_t length, uint16_t offset, uint16_t* valueOffset, uint8_t* valueLength) {
    if (offset + 1u >= length) return false;
    *valueLength = bytes[offset + 1];
    *valueOffset = static_cast<uint16_t>(offset + 2);
    // An empty object at the very end passes: with length 7 and offset 5, valueOffset is 7 and
    // valueLength 0.
    return *valueOffset + *valueLength <= length;
}

int32_t BigEndianSeconds(const uint8_t* value, uint8_t length) {
    constexpr uint64_t cap = std::numeric_limits<int32_t>::max();
    uint64_t seconds = 0;
    for (uint8_t i = 0; i < length; ++i) {
        // Bytes 01 2C give 1 * 256 + 44 = 300; no bytes give 0.
        seconds = (seconds << 8) | value[i];
        if (seconds > cap) return static_cast<int32_t>(cap);  // stays capped whatever follows
    }
    return static_cast<int32_t>(seconds);
}

}  // namespace

Objects ReadObjects(const CBCSCommand* command, bool readLeadingWait) {
    Objects o;
    std::memcpy(o.text.data(), "DEFAULT", 8);
    const uint8_t* bytes = command->GetData();
    const uint16_t length = command->GetDataLen();
    if (!bytes || length <= 5) return o;  // a command of five bytes or less carries no objects
    o.firstTag = bytes[5];
    uint16_t value = 0;
    uint8_t valueLength = 0;
    if (o.firstTag == 0x50) {
        if (!ObjectAt(bytes, length, 5, &value, &valueLength)) {
            o.overrun = true;
            return o;
        }
        // Clearing all 256 bytes removes DEFAULT and leaves a terminator behind even a 255-byte
        // text.
        o.text.fill(0);
        std::memcpy(o.text.data(), bytes + value, valueLength);  // at most 255 characters
        o.hasText = true;
        const uint16_t next = static_cast<uint16_t>(value + valueLength);
        // For 50 02 4F 4B 80 01 1E from index 5, value is 7 and next is 9; the wait value sits at
        // 11 and gives 30 seconds.
        if (next < length && bytes[next] == 0x80) {
            uint16_t waitValue = 0;
            uint8_t waitLength = 0;
            if (!ObjectAt(bytes, length, next, &waitValue, &waitLength)) {
                o.overrun = true;
                return o;
            }
            o.waitBehindText = true;
            o.waitSeconds = BigEndianSeconds(bytes + waitValue, waitLength);
            o.firstWaitByte = waitLength ? bytes[waitValue] : 0;
        }
    } else if (o.firstTag == 0x80 && readLeadingWait) {
        if (!ObjectAt(bytes, length, 5, &value, &valueLength)) {
            o.overrun = true;
            return o;
        }
        o.waitSeconds = BigEndianSeconds(bytes + value, valueLength);
    }
    return o;
}

bool Probe(const CPCSCData* data) {
    // The temporary library object lasts until the end of this statement, so no handle is kept.
    return platform::OpenVendorLibrary(DUROR_DISPLAY_LIBRARY, data->VendorFolder).IsOpen();
}

DialogResult Show(const CPCSCData* data, int32_t mode, int32_t number, int32_t p2, const char* text,
                  int32_t waitSeconds, int32_t lastByte, size_t maxText, bool* loaded) {
    DialogResult r;
    platform::DynamicLibrary library = platform::OpenVendorLibrary(DUROR_DISPLAY_LIBRARY, data->VendorFolder);
    *loaded = library.IsOpen();
    if (!*loaded) return r;
    const auto show = reinterpret_cast<ShowCtDispFn>(library.Symbol(DUROR_DISPLAY_FUNCTION));
    // With loaded true and returned 0, the function was missing or itself returned 0.
    if (!show) return r;
    void* block = nullptr;
    r.returned = show(mode, number, p2, text, waitSeconds, lastByte, &block, &r.status);
    if (block) {
        // The block holds what the user typed: copy what fits, wipe it and give it back.
        char* chars = static_cast<char*>(block);
        r.hadBlock = true;
        r.entered.assign(chars, strnlen(chars, maxText));
        // Wipes up to the block's own terminator, not just the maxText characters copied;
        // explicit_bzero is not optimised away before the free.
        explicit_bzero(chars, std::strlen(chars));
        std::free(block);
    }
    return r;
}

}  // namespace displaydialog
