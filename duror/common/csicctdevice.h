#pragma once
// The SICCT device: discovery owner (request body, answer reader), sequence numbering, the
// classification of received envelopes, and the CT session over a LAN or HID transport.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "duror/common/cdeviceaccess.h"
#include "duror/common/serviceinforecord.h"
#include "duror/common/siccttransportfactory.h"

class CBaseDevice;
class CDeviceInfo;

// What reading a received message means for the CBCSResponse to fill.
struct SicctReadResult {
    int8_t result = -1;        // 0, -1, -10 or -11
    bool copyBody = false;     // copy body[0..bodyLength) into the response and set its length
    const uint8_t* body = nullptr;
    uint16_t bodyLength = 0;
    bool setAddresses = false; // set the response's SAD and DAD as below
    uint8_t sad = 0;
    bool dadIsCommandSad = false;  // DAD := the command's SAD (else DAD := dad)
    uint8_t dad = 0;
};

class CSicctDevice : public CDeviceAccess {
public:
    // Production transports (the search's discovery owner is never opened).
    CSicctDevice();
    explicit CSicctDevice(SicctTransportFactory factory);
    // Closes an open session, then frees the transport (stopping its listener).
    ~CSicctDevice() override;
    CSicctDevice(const CSicctDevice&) = delete;
    CSicctDevice& operator=(const CSicctDevice&) = delete;

    // Fills a request with its defaults: version 1.20, address 127.0.0.1, reply port 4742.
    static void InitServiceDiscoveryRequest(ServiceDiscoveryRequest& request);
    // Turns one service-information answer into the fields of the record (whose ConnectionType
    // the caller has set). Keeps no state; safe from several threads on different records.
    void InterpreteServiceDiscovery(CDeviceInfo* record, const uint8_t* answer, int32_t length) const;

    // 1, 2, ..., 0xFCFF, 0, 1, ...
    uint16_t GetNextSequenzNum();
    // Classifies a received message: 0x83 or 0x50 for one that counts, 0 otherwise. A given
    // deliver flag is set to 1 for a protocol-error event that a waiting command must get.
    uint8_t CheckResponse(const uint8_t* message, uint32_t length, uint8_t* deliver = nullptr);

    // C_COMMAND for the CT-API destination address dad with the next sequence number; logs the APDU.
    std::vector<uint8_t> BuildCommandMessage(uint8_t dad, const uint8_t* apdu, uint16_t apduLength);
    // Reads a received message of r bytes for a response buffer of the given capacity.
    SicctReadResult ReadResponseMessage(const uint8_t* message, uint32_t r, uint32_t capacity);

    // Finds the wanted terminal (nullptr: the first found) by discovery, connects and opens a CT
    // session: 0, -10 (none found, refused), -1, or the transport's connect result.
    int32_t Open(const CDeviceInfo* wanted) override;
    // Ends the session; the result of its SELECT exchange.
    int32_t Close() override;
    // One command in a C_COMMAND envelope; 0, -1, -10, -11 or the transport's Write result.
    int8_t ExecuteCmd(CBCSCommand* command, CBCSResponse* response, uint32_t timeoutMs) override;

    bool IsOpen() const { return m_bOpen; }
    bool HasTransport() const { return m_Transport != nullptr; }
    const std::vector<uint8_t>& SessionData() const { return m_SessionData; }

protected:
    // One exchange of a command the device sends itself (DAD 1, SAD 0) with a 256-byte response.
    struct OwnExchange;
    int8_t Exchange(OwnExchange& exchange, const std::vector<uint8_t>& apdu, int waitMs);
    int32_t RunInit(OwnExchange& exchange, const CDeviceInfo* selected);
    static const CDeviceInfo* Select(const std::vector<CDeviceInfo*>& list, const CDeviceInfo* wanted);

    SicctTransportFactory m_Factory;
    // Guards the sequence number and the keepalive count.
    std::mutex m_SeqLock;
    // Declared after the lock, so destroyed first: its listener calls back into the lock.
    std::unique_ptr<CBaseDevice> m_Transport;
    uint16_t m_SequenceNumber = 0;
    std::vector<uint8_t> m_SessionData;  // INIT CT SESSION's answer without the status word
    bool m_bOpen = false;
    uint32_t m_KeepaliveCount = 0;
};
