#pragma once
// A scriptable PC/SC layer for tests: ordered readers with a card or none, per call a queue of
// scripted results, every call recorded with its arguments, open handles counted. It never waits.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pcscapi.h"

namespace fakepcsc {

using Bytes = std::vector<uint8_t>;

enum class Call { EstablishContext, ReleaseContext, ListReaders, Connect, Disconnect, Status, State,
                  GetStatusChange, GetAttrib, Transmit, Control };

// An attribute: its bytes, or a code the call answers in their place.
struct Attribute {
    Bytes bytes;
    uint32_t code = pcsc::kSuccess;
};

struct Reader {
    std::string name;
    bool cardPresent = false;
    Bytes atr;
    bool powered = true;
    uint32_t protocol = pcsc::kProtocolT1;  // what a SHARED or EXCLUSIVE connect makes active
    uint32_t state = pcsc::kSpecific;       // what Status and State report (0..6)
    std::map<uint32_t, Attribute> attributes;  // the ATR attribute defaults to atr
    // Answers Transmit (default 90 00) and Control (default nothing).
    std::function<Bytes(const Bytes&)> transmit;
    std::function<Bytes(uint32_t, const Bytes&)> control;
};

// One call as it arrived.
struct CallRecord {
    Call call;
    int64_t handle = 0;  // handle, or context for context calls
    std::string reader;
    uint32_t arg1 = 0;  // share mode, disposition, attribute id, control code, timeout
    uint32_t arg2 = 0;  // preferred protocols, current state, protocol, caller's length
    Bytes data;         // sent bytes
};

// A scripted GetStatusChange answer: result and, when given, the event state of the first reader.
struct StatusChange {
    uint32_t result = pcsc::kSuccess;
    std::optional<uint32_t> eventState;
};

class FakePcsc : public platform::PcscApi {
public:
    Reader& AddReader(const std::string& name, bool cardPresent = false, Bytes atr = {});
    Reader* FindReader(const std::string& name);

    // The next calls of that kind return these results in order (then their own behaviour). A
    // scripted 0 takes the success path.
    void Script(Call call, std::vector<uint32_t> results);
    void ScriptStatusChange(std::vector<StatusChange> answers);

    // A connection as if Connect had made it (counts as open).
    int64_t OpenHandle(const std::string& reader, uint32_t protocol = pcsc::kProtocolT1);

    std::vector<CallRecord> Calls() const { return calls_; }
    std::vector<CallRecord> Calls(Call kind) const;
    size_t Count(Call kind) const { return Calls(kind).size(); }
    void ClearCalls() { calls_.clear(); }
    // Connects minus disconnects.
    int OpenHandles() const { return static_cast<int>(handles_.size()); }

    uint32_t EstablishContext(int64_t* context) override;
    uint32_t ReleaseContext(int64_t context) override;
    uint32_t ListReaders(int64_t context, char* buffer, uint32_t* length) override;
    uint32_t Connect(int64_t context, const std::string& reader, uint32_t shareMode, uint32_t preferredProtocols,
                     int64_t* handle, uint32_t* activeProtocol) override;
    uint32_t Disconnect(int64_t handle, uint32_t disposition) override;
    uint32_t Status(int64_t handle, char* readerName, uint32_t* readerLength, uint32_t* state, uint32_t* protocol,
                    uint8_t* atr, uint32_t* atrLength) override;
    uint32_t State(int64_t handle, uint32_t* state, uint32_t* protocol) override;
    uint32_t GetStatusChange(int64_t context, uint32_t timeoutMs, platform::PcscReaderState* states,
                             uint32_t count) override;
    uint32_t GetAttrib(int64_t handle, uint32_t attrId, uint8_t* buffer, uint32_t* length) override;
    uint32_t Transmit(int64_t handle, int32_t activeProtocol, const uint8_t* send, uint32_t sendLength,
                      uint8_t* receive, uint32_t* receiveLength) override;
    uint32_t Control(int64_t handle, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                     uint32_t outLength, uint32_t* returned) override;

private:
    struct Handle {
        std::string reader;
        uint32_t protocol = 0;
    };
    // The scripted result of the next call of that kind, if any.
    std::optional<uint32_t> Next(Call call);
    CallRecord& Record(Call call, int64_t handle);
    Reader* ReaderOf(int64_t handle, uint32_t* code);

    std::deque<Reader> readers_;  // stable references
    std::map<Call, std::deque<uint32_t>> scripts_;
    std::deque<StatusChange> statusChanges_;
    std::vector<CallRecord> calls_;
    std::map<int64_t, Handle> handles_;
    int64_t nextHandle_ = 1;
    int64_t nextContext_ = 1;
};

}  // namespace fakepcsc
