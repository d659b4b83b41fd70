/*
 * Turns the raw bytes of a terminal's status answer into the record type that fits the requested
 * kind. ParseStatusResponse checks that kind and record agree, then hands over to one parser per
 * kind. Each parser resets its record first, so whatever the answer lacks keeps its reset value.
 * Most find the outer value with ReadHeader, and those with tagged fields go through it with
 * WalkElements. The name, firmware and ATR parsers use offsets of their own.
 */
#include "manager/core/statusparser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using Answer = std::span<const uint8_t>;

// Start and end of the value of the answer's outer data object. The end never lies past the answer.
struct Value {
    size_t start = 0;
    size_t end = 0;
};

// Handles a plain length byte, 0x81 with one length byte and, if allowed, 0x82 with two. Only
// ParseFuList allows the last form; for the other callers 0x82 is a plain length of 130.
Value ReadHeader(Answer a, bool allowTwoByteLength) {
    Value v;
    if (a.size() < 2) {
        v.start = v.end = a.size();
        return v;
    }
    size_t length = a[1];
    v.start = 2;
    if (a[1] == 0x81) {
        length = a.size() > 2 ? a[2] : 0;
        v.start = 3;
    } else if (a[1] == 0x82 && allowTwoByteLength) {
        // High byte first: 82 01 04 announces 260 bytes.
        length = a.size() > 3 ? static_cast<size_t>(a[2]) << 8 | a[3] : 0;
        v.start = 4;
    }
    v.start = std::min(v.start, a.size());
    // Both offsets are clamped, so start never exceeds end and callers can subtract them without
    // wrapping. The answer 80 05 01 02 gives start 2 and end 4, although 5 bytes are announced.
    v.end = std::min(v.start + length, a.size());
    return v;
}

// Calls f(tag, value, length) for each element tag, length, value that lies whole inside [pos, end).
template <typename F>
void WalkElements(Answer a, size_t pos, size_t end, F f) {
    while (pos + 2 <= end) {
        const uint8_t tag = a[pos];
        const size_t length = a[pos + 1];
        // An element that runs past end stops the walk; the elements before it have already been
        // passed to f.
        if (pos + 2 + length > end) return;
        f(tag, a.data() + pos + 2, length);
        pos += 2 + length;
    }
}

// A length other than 1 clears the field, even if an earlier element with the same tag had filled
// it.
void ByteField(uint8_t& field, const uint8_t* v, size_t n) { field = n == 1 ? v[0] : 0; }

// A number of one or two bytes, low byte first; longer values clear the field.
void LowFirstField(uint16_t& field, const uint8_t* v, size_t n) {
    // The bytes 2C 01 give 0x012C, which is 300.
    if (n == 1) field = v[0];
    else if (n == 2) field = static_cast<uint16_t>(v[0] | v[1] << 8);
    else field = 0;
}

void ParseFuName(Answer a, FunctionUnitName& r) {
    r = FunctionUnitName{};
    if (a.size() < 3) return;
    // The scan starts behind the outer tag and length and does not use that length. For 61 07 A1
    // 05 13 03 41 42 43 it steps over A1 05, finds tag 0x13 at offset 4 and stores the name "ABC".
    size_t i = 2;
    while (i < a.size()) {
        const uint8_t tag = a[i];
        if (tag != 0x13 && tag != 0x84) {
            i += 2;  // enters a wrapping element as if its value held further elements
            continue;
        }
        if (i + 2 > a.size()) return;
        const size_t length = a[i + 1];
        if (i + 2 + length > a.size()) return;
        const uint8_t* v = a.data() + i + 2;
        if (tag == 0x13) {
            std::memset(r.Name, 0, sizeof r.Name);
            // A longer name leaves the field zeroed, and the scan continues behind it.
            if (length <= 33) std::memcpy(r.Name, v, length);
        } else {
            r.TypeBytes[0] = r.TypeBytes[1] = 0;
            if (length <= 2) std::memcpy(r.TypeBytes, v, length);
        }
        i += length + 2;
    }
}

void ParseDisplay(Answer a, DisplayInfo& r) {
    r = DisplayInfo{};
    // Entries after the last reported character set keep kNoEntry.
    std::fill(std::begin(r.CharacterSets), std::end(r.CharacterSets), DisplayInfo::kNoEntry);
    const Value v = ReadHeader(a, false);
    size_t sets = 0;
    WalkElements(a, v.start, v.end, [&](uint8_t tag, const uint8_t* p, size_t n) {
        switch (tag) {
            case 0x80: LowFirstField(r.VisibleCharsPerLine, p, n); break;
            case 0x81: LowFirstField(r.VisibleLines, p, n); break;
            case 0x82: LowFirstField(r.VirtualCharsPerLine, p, n); break;
            case 0x83: LowFirstField(r.VirtualLines, p, n); break;
            case 0x84: ByteField(r.Features, p, n); break;
            case 0x85:
                // Each element adds one set, taken from its first byte; sets beyond the 32nd are
                // dropped.
                if (n >= 1 && sets < 32) r.CharacterSets[sets++] = p[0];
                break;
            default: break;
        }
    });
}

void ParseKeypad(Answer a, KeypadInfo& r) {
    r = KeypadInfo{};
    // The order is the mapping: tag 0x80 + i fills fields[i], so 0x82 sets EntryKeyCount.
    // Reordering the list would assign the counts to the wrong keys.
    uint8_t* fields[] = {&r.NumericKeyCount, &r.AlphaNumericKeyCount, &r.EntryKeyCount, &r.CancelKeyCount,
                         &r.MenuKeyCount,    &r.CorrectionKeyCount,   &r.FunctionKeyCount};
    const Value v = ReadHeader(a, false);
    WalkElements(a, v.start, v.end, [&](uint8_t tag, const uint8_t* p, size_t n) {
        if (tag >= 0x80 && tag <= 0x86) ByteField(*fields[tag - 0x80], p, n);
    });
}

void ParseIccStatus(Answer a, StatusDataObject& r) {
    r = StatusDataObject{};
    const Value v = ReadHeader(a, false);
    // The value holds one status byte per slot, so its length is the slot count, capped at 255.
    const size_t count = std::min<size_t>(v.end - v.start, 255);
    r.SlotCount = static_cast<uint16_t>(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t raw = a[v.start + i];
        r.Slots[i].Raw = raw;
        // Each flag is 1 when its group of bits is entirely clear: raw 0x08 gives NoModeInfo 0 and
        // NoInterfaceInfo 1.
        r.Slots[i].NoModeInfo = (raw & 0x18) == 0 ? 1 : 0;
        r.Slots[i].NoInterfaceInfo = (raw & 0x06) == 0 ? 1 : 0;
    }
}

void ParseInterface(Answer a, InterfaceDataObject& r) {
    r = InterfaceDataObject{};
    // As in ParseKeypad, the position in this list decides which tag fills which field.
    uint8_t* fields[] = {&r.CardSize,     &r.MechanicalAttributes,  &r.CardContacts,     &r.CardTypes,
                         &r.AsynchronousProtocols, &r.SynchronousProtocols, &r.WirelessProtocols};
    const Value v = ReadHeader(a, false);
    WalkElements(a, v.start, v.end, [&](uint8_t tag, const uint8_t* p, size_t n) {
        if (tag >= 0x80 && tag <= 0x86) {
            ByteField(*fields[tag - 0x80], p, n);
        } else if (tag == 0x87) {
            // High byte first here, unlike LowFirstField: 01 04 gives 260.
            if (n == 2) r.ExtendedLengthIndication = static_cast<uint16_t>(p[0] << 8 | p[1]);
            else if (n == 1) r.ExtendedLengthIndication = p[0];
            else r.ExtendedLengthIndication = 0;
        }
    });
}

// Takes the low four bits without checking for a digit: '7' (0x37) gives 7, and a blank gives 0.
int Digit(uint8_t c) { return c & 0x0F; }

// The caller must make sure that a holds from + n bytes and out has room for n + 1 characters.
void CopyText(char* out, Answer a, size_t from, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(a[from + i]);
    out[n] = 0;
}

bool StartsWith(const uint8_t* data, size_t n, const char* prefix) {
    const size_t p = std::strlen(prefix);
    return n >= p && std::memcmp(data, prefix, p) == 0;
}

void ParseFirmware(Answer a, FirmwareVersionInfo& r) {
    r = FirmwareVersionInfo{};
    const size_t len = a.size();
    // The code below reads fixed positions up to a[16], so it needs 17 bytes.
    if (len >= 17) {
        CopyText(r.Manufacturer, a, 2, 5);
        CopyText(r.TerminalType, a, 7, 5);
        // Discretionary data: as many as the second byte announces, as far as the answer reaches.
        if (a[1] >= 15 && a[1] - 15 <= 112) {
            // The announced length counts from byte 2, and 15 of it cover bytes 2 to 16. With a[1]
            // = 55 and a 40-byte answer, 40 bytes are announced but only the 23 present are
            // copied.
            const size_t count = std::min<size_t>(a[1] - 15, len - 17);
            std::memcpy(r.Discretionary, a.data() + 17, count);
        }
        const uint8_t* d = r.Discretionary;
        auto three = [&](size_t p) { return Digit(d[p]) * 100 + Digit(d[p + 1]) * 10 + Digit(d[p + 2]); };
        // The prefix is looked for behind the first two bytes, which leaves 110 of the 112. A
        // block with either prefix is not read as three-digit fields and falls through to the
        // manufacturer test.
        if (d[0] == 0xD7 && !StartsWith(d + 2, 110, "ZLS_") && !StartsWith(d + 2, 110, "gematik_")) {
            const int e = three(30), f = three(33), g = three(36);
            // Three-digit fields: at most 11 characters, so the text always fits.
            if (std::snprintf(r.VersionText, sizeof r.VersionText, "%d.%d.%d", e, f, g) < 0) r.VersionText[0] = 0;
            // Each part takes three decimal places: 1, 2 and 3 give 1002003.
            r.Version = (e * 1000 + f) * 1000 + g;
        } else if (std::strcmp(r.Manufacturer, "ZUVUD") == 0) {
            const int x = Digit(a[12]), y = Digit(a[13]), z = Digit(a[14]);
            const int w = a[16] == 0x20 ? Digit(a[15]) : Digit(a[15]) * 10 + Digit(a[16]);
            if (std::snprintf(r.VersionText, sizeof r.VersionText, "%d.%d.%d.%d", x, y, z, w) < 0) r.VersionText[0] = 0;
            r.Version = (x * 100 + y * 10 + z) * 100 + w;
        } else {
            r.Version = -1;
        }
        return;
    }
    // Shorter layout with the version in bytes 7 to 11: "20315" gives the text "2.3.15" and
    // version 20315. For another manufacturer only the Manufacturer field is filled.
    if (len >= 14 && a[1] == 0x0A) {
        CopyText(r.Manufacturer, a, 2, 5);
        if (std::strcmp(r.Manufacturer, "ZUVUD") == 0) {
            const int x = Digit(a[7]);
            const int m = Digit(a[8]) * 10 + Digit(a[9]);
            const int d = a[11] == 0x20 ? Digit(a[10]) : Digit(a[10]) * 10 + Digit(a[11]);
            std::snprintf(r.VersionText, sizeof r.VersionText, "%d.%d.%d", x, m, d);
            r.Version = (x * 100 + m) * 100 + d;
        }
    }
}

void ParseAtr(Answer a, std::string& text) {
    // The length is the third byte, or the fourth if the second is 0x81, and the data follows it.
    // With a second byte of 0x51, a length of 02 and the data 3B 90, the text becomes "3B 90".
    size_t length = 0, start = 0;
    if (a.size() >= 2 && a[1] == 0x81) {
        length = a.size() > 3 ? a[3] : 0;
        start = 4;
    } else {
        length = a.size() > 2 ? a[2] : 0;
        start = 3;
    }
    text.clear();
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = start; i < a.size() && i < start + length; ++i) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(kHex[a[i] >> 4]);
        text.push_back(kHex[a[i] & 0x0F]);
    }
}

void ParseFuList(Answer a, FunctionUnitList& list, int16_t* valueLength) {
    list.fill(0);
    const Value v = ReadHeader(a, true);
    const size_t count = std::min<size_t>(v.end - v.start, list.size());
    std::memcpy(list.data(), a.data() + v.start, count);
    // Reports the number of bytes copied, which is below the announced length if the answer or the
    // list is shorter.
    if (valueLength) *valueLength = static_cast<int16_t>(count);
}

}  // namespace

bool ParseStatusResponse(std::span<const uint8_t> answer, int kind, StatusRecord record, int16_t* valueLength) {
    // kind must equal the variant's index, so the std::get calls below cannot throw. The kParse
    // constants and the order of the alternatives in StatusRecord have to change together.
    if (kind < 0 || kind > 7 || static_cast<size_t>(kind) != record.index()) return false;
    bool ok = std::visit([](auto* p) { return p != nullptr; }, record);
    if (!ok) return false;
    switch (kind) {
        case kParseFuName: ParseFuName(answer, *std::get<FunctionUnitName*>(record)); break;
        case kParseDisplay: ParseDisplay(answer, *std::get<DisplayInfo*>(record)); break;
        case kParseKeypad: ParseKeypad(answer, *std::get<KeypadInfo*>(record)); break;
        case kParseIccStatus: ParseIccStatus(answer, *std::get<StatusDataObject*>(record)); break;
        case kParseInterface: ParseInterface(answer, *std::get<InterfaceDataObject*>(record)); break;
        case kParseFirmware: ParseFirmware(answer, *std::get<FirmwareVersionInfo*>(record)); break;
        case kParseAtr: ParseAtr(answer, *std::get<std::string*>(record)); break;
        case kParseFuList: ParseFuList(answer, *std::get<FunctionUnitList*>(record), valueLength); break;
    }
    // True says that the record was reset and a parser ran, not that data was found: an empty
    // answer also gives true. valueLength is written for kParseFuList only.
    return true;
}
