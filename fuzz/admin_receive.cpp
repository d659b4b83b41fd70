// The administration client's readers of a terminal's answers, each fed an answer as the receive
// path hands it over (at most the 1024-byte answer buffer, status word included): the session id
// of a session opening, the DOWNLOAD INIT answer and every kind of GET STATUS answer; the GET
// STATUS parser also as the CT-API wrapper feeds it (answers up to the CT_data response size).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "duror/common/peerpinstore.h"
#include "fuzz/fuzz_log.h"
#include "manager/core/adminsettings.h"
#include "manager/core/csicctclient.h"
#include "manager/core/ctdatacall.h"
#include "manager/core/statusparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const bool ctApi = choice & 8;
    const size_t limit = ctApi ? CtDataCall::kResponseSize : CSicctClient::kAnswerBufferSize;
    const uint32_t length = static_cast<uint32_t>(std::min(size - 1, limit));
    // A block of the answer's own size, so that a read past it is seen.
    std::unique_ptr<uint8_t[]> answer(new uint8_t[length ? length : 1]);
    std::memcpy(answer.get(), data + 1, length);

    if (!ctApi) {
        static FakeSettings settings;
        static duror::MemoryPinStore pins;
        CSicctClient client(&settings, &pins);
        if (length >= 12) client.ParseSessionId(answer.get(), length);
        client.ParseDownloadInitResponse(answer.get(), length);
    }

    const std::span<const uint8_t> bytes(answer.get(), length);
    switch (choice % 8) {
        case kParseFuName: {
            FunctionUnitName r;
            ParseStatusResponse(bytes, kParseFuName, &r);
            if (r.Name[sizeof r.Name - 1] != 0) __builtin_trap();
            break;
        }
        case kParseDisplay: {
            DisplayInfo r;
            ParseStatusResponse(bytes, kParseDisplay, &r);
            break;
        }
        case kParseKeypad: {
            KeypadInfo r;
            ParseStatusResponse(bytes, kParseKeypad, &r);
            break;
        }
        case kParseIccStatus: {
            StatusDataObject r;
            ParseStatusResponse(bytes, kParseIccStatus, &r);
            if (r.SlotCount > 255) __builtin_trap();
            break;
        }
        case kParseInterface: {
            InterfaceDataObject r;
            ParseStatusResponse(bytes, kParseInterface, &r);
            break;
        }
        case kParseFirmware: {
            FirmwareVersionInfo r;
            ParseStatusResponse(bytes, kParseFirmware, &r);
            if (strnlen(r.VersionText, sizeof r.VersionText) == sizeof r.VersionText) __builtin_trap();
            break;
        }
        case kParseAtr: {
            std::string atr;
            ParseStatusResponse(bytes, kParseAtr, &atr);
            break;
        }
        case kParseFuList: {
            FunctionUnitList r{};
            int16_t n = 0;
            ParseStatusResponse(bytes, kParseFuList, &r, &n);
            if (n < 0 || static_cast<size_t>(n) > r.size()) __builtin_trap();
            break;
        }
    }
    return 0;
}
