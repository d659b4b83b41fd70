// The production PC/SC layer over pcsc-lite. The library's headers stay in this file: their macros
// would expand inside the layer's own names.
#include "platform/pcscapi.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// pcsc-lite's LONG and DWORD are 64 bits here; its codes fit 32.
uint32_t Narrow(LONG rv) { return static_cast<uint32_t>(static_cast<uint64_t>(rv) & 0xFFFFFFFFu); }

class SystemPcscApi : public PcscApi {
public:
    uint32_t EstablishContext(int64_t* context) override {
        SCARDCONTEXT ctx = 0;
        const uint32_t rv = Narrow(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx));
        if (context) *context = rv == pcsc::kSuccess ? static_cast<int64_t>(ctx) : 0;
        return rv;
    }

    uint32_t ReleaseContext(int64_t context) override {
        return Narrow(SCardReleaseContext(static_cast<SCARDCONTEXT>(context)));
    }

    uint32_t ListReaders(int64_t context, char* buffer, uint32_t* length) override {
        if (!length) return pcsc::kInvalidParameter;
        DWORD len = *length;
        const uint32_t rv = Narrow(SCardListReaders(static_cast<SCARDCONTEXT>(context), nullptr, buffer, &len));
        *length = static_cast<uint32_t>(len);
        return rv;
    }

    uint32_t Connect(int64_t context, const std::string& reader, uint32_t shareMode, uint32_t preferredProtocols,
                     int64_t* handle, uint32_t* activeProtocol) override {
        SCARDHANDLE h = 0;
        DWORD protocol = 0;
        const uint32_t rv = Narrow(SCardConnect(static_cast<SCARDCONTEXT>(context), reader.c_str(), shareMode,
                                                preferredProtocols, &h, &protocol));
        if (rv == pcsc::kSuccess) {
            if (handle) *handle = static_cast<int64_t>(h);
            if (activeProtocol) *activeProtocol = static_cast<uint32_t>(protocol);
        }
        return rv;
    }

    uint32_t Disconnect(int64_t handle, uint32_t disposition) override {
        return Narrow(SCardDisconnect(static_cast<SCARDHANDLE>(handle), disposition));
    }

    uint32_t Status(int64_t handle, char* readerName, uint32_t* readerLength, uint32_t* state, uint32_t* protocol,
                    uint8_t* atr, uint32_t* atrLength) override {
        DWORD nameLen = readerLength ? *readerLength : 0;
        DWORD bits = 0;
        DWORD proto = 0;
        DWORD atrLen = atrLength ? *atrLength : 0;
        const uint32_t rv =
            Narrow(SCardStatus(static_cast<SCARDHANDLE>(handle), readerName, readerLength ? &nameLen : nullptr, &bits,
                               &proto, atr, atrLength ? &atrLen : nullptr));
        if (readerLength) *readerLength = static_cast<uint32_t>(nameLen);
        if (atrLength) *atrLength = static_cast<uint32_t>(atrLen);
        if (protocol) *protocol = rv == pcsc::kSuccess ? static_cast<uint32_t>(proto) : 0;
        if (state) {
            *state = rv == pcsc::kSuccess ? pcsc::MapCardState(static_cast<uint32_t>(bits), static_cast<uint32_t>(proto))
                                          : pcsc::kStateUnknownCard;
        }
        return rv;
    }

    uint32_t State(int64_t handle, uint32_t* state, uint32_t* protocol) override {
        return Status(handle, nullptr, nullptr, state, protocol, nullptr, nullptr);
    }

    uint32_t GetStatusChange(int64_t context, uint32_t timeoutMs, PcscReaderState* states, uint32_t count) override {
        std::vector<SCARD_READERSTATE> raw(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::memset(&raw[i], 0, sizeof(raw[i]));
            raw[i].szReader = states[i].reader.c_str();
            raw[i].dwCurrentState = states[i].currentState;
            raw[i].dwEventState = states[i].eventState;
        }
        const uint32_t rv =
            Narrow(SCardGetStatusChange(static_cast<SCARDCONTEXT>(context), timeoutMs, raw.data(), count));
        for (uint32_t i = 0; i < count; ++i) {
            states[i].eventState = static_cast<uint32_t>(raw[i].dwEventState);
            const size_t n = std::min<size_t>({raw[i].cbAtr, sizeof(raw[i].rgbAtr), states[i].atr.size()});
            states[i].atrLength = static_cast<uint32_t>(n);
            std::memcpy(states[i].atr.data(), raw[i].rgbAtr, n);
        }
        return rv;
    }

    uint32_t GetAttrib(int64_t handle, uint32_t attrId, uint8_t* buffer, uint32_t* length) override {
        if (!length) return pcsc::kInvalidParameter;
        DWORD len = pcsc::AttribRequestLength(*length);
        const uint32_t rv = Narrow(SCardGetAttrib(static_cast<SCARDHANDLE>(handle), attrId, buffer, &len));
        if (!pcsc::NeedsAttribFallback(attrId, rv)) {
            *length = static_cast<uint32_t>(len);
            return rv;
        }
        // The driver lacks the attribute: take it from the card's status.
        pcsc::CardStatus status;
        DWORD bits = 0;
        DWORD proto = 0;
        DWORD atrLen = status.atr.size();
        const uint32_t st = Narrow(SCardStatus(static_cast<SCARDHANDLE>(handle), nullptr, nullptr, &bits, &proto,
                                               status.atr.data(), &atrLen));
        if (st != pcsc::kSuccess) return st;
        status.bitmask = static_cast<uint32_t>(bits);
        status.atrLength = static_cast<uint32_t>(atrLen);
        return pcsc::FillAttribFromStatus(attrId, status, buffer, length);
    }

    uint32_t Transmit(int64_t handle, int32_t activeProtocol, const uint8_t* send, uint32_t sendLength,
                      uint8_t* receive, uint32_t* receiveLength) override {
        const SCARD_IO_REQUEST* pci = activeProtocol == 1   ? SCARD_PCI_T0
                                      : activeProtocol == 2 ? SCARD_PCI_T1
                                                            : SCARD_PCI_RAW;
        DWORD len = receiveLength ? *receiveLength : 0;
        const uint32_t rv = Narrow(SCardTransmit(static_cast<SCARDHANDLE>(handle), pci, send, sendLength, nullptr,
                                                 receive, receiveLength ? &len : nullptr));
        if (receiveLength) *receiveLength = static_cast<uint32_t>(len);
        return rv;
    }

    uint32_t Control(int64_t handle, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                     uint32_t outLength, uint32_t* returned) override {
        DWORD got = 0;
        const uint32_t rv =
            Narrow(SCardControl(static_cast<SCARDHANDLE>(handle), code, in, inLength, out, outLength, &got));
        if (returned) *returned = static_cast<uint32_t>(got);
        return rv;
    }
};

}  // namespace

PcscApi& SystemPcsc() {
    static SystemPcscApi api;
    return api;
}

}  // namespace platform
