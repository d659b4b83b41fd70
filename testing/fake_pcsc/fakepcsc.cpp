#include "testing/fake_pcsc/fakepcsc.h"

#include <cstring>

namespace fakepcsc {

namespace {
// Handles and contexts stay below 2^31, as pcsc-lite's do.
constexpr int64_t kIdLimit = int64_t(1) << 31;

uint32_t CopyOut(const Bytes& value, uint8_t* buffer, uint32_t* length) {
    const uint32_t n = static_cast<uint32_t>(value.size());
    if (!buffer) {
        *length = n;
        return pcsc::kSuccess;
    }
    if (*length < n) {
        *length = n;
        return pcsc::kInsufficientBuffer;
    }
    if (n) std::memcpy(buffer, value.data(), n);
    *length = n;
    return pcsc::kSuccess;
}
}  // namespace

Reader& FakePcsc::AddReader(const std::string& name, bool cardPresent, Bytes atr) {
    Reader r;
    r.name = name;
    r.cardPresent = cardPresent;
    r.atr = std::move(atr);
    r.state = cardPresent ? pcsc::kSpecific : pcsc::kAbsent;
    readers_.push_back(std::move(r));
    return readers_.back();
}

Reader* FakePcsc::FindReader(const std::string& name) {
    for (Reader& r : readers_) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

void FakePcsc::Script(Call call, std::vector<uint32_t> results) {
    for (uint32_t r : results) scripts_[call].push_back(r);
}

void FakePcsc::ScriptStatusChange(std::vector<StatusChange> answers) {
    for (const StatusChange& a : answers) statusChanges_.push_back(a);
}

int64_t FakePcsc::OpenHandle(const std::string& reader, uint32_t protocol) {
    const int64_t h = nextHandle_;
    nextHandle_ = nextHandle_ + 1 < kIdLimit ? nextHandle_ + 1 : 1;
    handles_[h] = Handle{reader, protocol};
    return h;
}

std::vector<CallRecord> FakePcsc::Calls(Call kind) const {
    std::vector<CallRecord> out;
    for (const CallRecord& c : calls_) {
        if (c.call == kind) out.push_back(c);
    }
    return out;
}

std::optional<uint32_t> FakePcsc::Next(Call call) {
    auto it = scripts_.find(call);
    if (it == scripts_.end() || it->second.empty()) return std::nullopt;
    const uint32_t r = it->second.front();
    it->second.pop_front();
    return r;
}

CallRecord& FakePcsc::Record(Call call, int64_t handle) {
    CallRecord c;
    c.call = call;
    c.handle = handle;
    calls_.push_back(c);
    return calls_.back();
}

Reader* FakePcsc::ReaderOf(int64_t handle, uint32_t* code) {
    auto it = handles_.find(handle);
    if (handle == 0 || it == handles_.end()) {
        *code = pcsc::kInvalidHandle;
        return nullptr;
    }
    Reader* r = FindReader(it->second.reader);
    *code = r ? pcsc::kSuccess : pcsc::kUnknownReader;
    return r;
}

uint32_t FakePcsc::EstablishContext(int64_t* context) {
    Record(Call::EstablishContext, 0);
    const uint32_t rv = Next(Call::EstablishContext).value_or(pcsc::kSuccess);
    if (context) *context = rv == pcsc::kSuccess ? nextContext_++ : 0;
    return rv;
}

uint32_t FakePcsc::ReleaseContext(int64_t context) {
    Record(Call::ReleaseContext, context);
    return Next(Call::ReleaseContext).value_or(context ? pcsc::kSuccess : pcsc::kInvalidHandle);
}

uint32_t FakePcsc::ListReaders(int64_t context, char* buffer, uint32_t* length) {
    Record(Call::ListReaders, context).arg2 = length ? *length : 0;
    if (auto rv = Next(Call::ListReaders); rv && *rv != pcsc::kSuccess) return *rv;
    if (!length) return pcsc::kInvalidParameter;
    if (readers_.empty()) return pcsc::kNoReadersAvailable;
    Bytes all;
    for (const Reader& r : readers_) {
        all.insert(all.end(), r.name.begin(), r.name.end());
        all.push_back(0);
    }
    all.push_back(0);
    return CopyOut(all, reinterpret_cast<uint8_t*>(buffer), length);
}

uint32_t FakePcsc::Connect(int64_t context, const std::string& reader, uint32_t shareMode,
                           uint32_t preferredProtocols, int64_t* handle, uint32_t* activeProtocol) {
    CallRecord& c = Record(Call::Connect, context);
    c.reader = reader;
    c.arg1 = shareMode;
    c.arg2 = preferredProtocols;
    const std::optional<uint32_t> scripted = Next(Call::Connect);
    if (scripted && *scripted != pcsc::kSuccess) return *scripted;
    Reader* r = FindReader(reader);
    if (!r) return pcsc::kUnknownReader;
    if (!scripted && !r->cardPresent && shareMode != pcsc::kShareDirect) return pcsc::kNoSmartcard;
    const uint32_t protocol = shareMode == pcsc::kShareDirect ? pcsc::kProtocolUndefined : r->protocol;
    const int64_t h = OpenHandle(reader, protocol);
    if (handle) *handle = h;
    if (activeProtocol) *activeProtocol = protocol;
    return pcsc::kSuccess;
}

uint32_t FakePcsc::Disconnect(int64_t handle, uint32_t disposition) {
    Record(Call::Disconnect, handle).arg1 = disposition;
    if (handle == 0) return pcsc::kInvalidHandle;
    auto it = handles_.find(handle);
    if (it == handles_.end()) return pcsc::kInvalidHandle;
    const std::optional<uint32_t> scripted = Next(Call::Disconnect);
    if (scripted && *scripted != pcsc::kSuccess) return *scripted;
    handles_.erase(it);
    return pcsc::kSuccess;
}

uint32_t FakePcsc::Status(int64_t handle, char* readerName, uint32_t* readerLength, uint32_t* state,
                          uint32_t* protocol, uint8_t* atr, uint32_t* atrLength) {
    Record(Call::Status, handle);
    if (state) *state = pcsc::kStateUnknownCard;
    uint32_t code = 0;
    Reader* r = ReaderOf(handle, &code);
    if (!r) return code;
    if (auto rv = Next(Call::Status); rv && *rv != pcsc::kSuccess) return *rv;
    if (readerName && readerLength) {
        Bytes name(r->name.begin(), r->name.end());
        name.push_back(0);
        if (uint32_t rv = CopyOut(name, reinterpret_cast<uint8_t*>(readerName), readerLength); rv) return rv;
    }
    if (atr && atrLength) {
        if (uint32_t rv = CopyOut(r->atr, atr, atrLength); rv) return rv;
    }
    if (state) *state = r->state;
    if (protocol) *protocol = handles_[handle].protocol;
    return pcsc::kSuccess;
}

uint32_t FakePcsc::State(int64_t handle, uint32_t* state, uint32_t* protocol) {
    Record(Call::State, handle);
    if (state) *state = pcsc::kStateUnknownCard;
    uint32_t code = 0;
    Reader* r = ReaderOf(handle, &code);
    if (!r) return code;
    if (auto rv = Next(Call::State); rv && *rv != pcsc::kSuccess) return *rv;
    if (state) *state = r->state;
    if (protocol) *protocol = handles_[handle].protocol;
    return pcsc::kSuccess;
}

uint32_t FakePcsc::GetStatusChange(int64_t context, uint32_t timeoutMs, platform::PcscReaderState* states,
                                   uint32_t count) {
    CallRecord& c = Record(Call::GetStatusChange, context);
    c.arg1 = timeoutMs;
    c.arg2 = (states && count) ? states[0].currentState : 0;
    if (states && count) c.reader = states[0].reader;
    if (statusChanges_.empty()) return pcsc::kSuccess;  // the presets stay
    const StatusChange a = statusChanges_.front();
    statusChanges_.pop_front();
    if (a.eventState && states && count) states[0].eventState = *a.eventState;
    return a.result;
}

uint32_t FakePcsc::GetAttrib(int64_t handle, uint32_t attrId, uint8_t* buffer, uint32_t* length) {
    CallRecord& c = Record(Call::GetAttrib, handle);
    c.arg1 = attrId;
    c.arg2 = length ? *length : 0;
    uint32_t code = 0;
    Reader* r = ReaderOf(handle, &code);
    if (!r) return code;
    if (auto rv = Next(Call::GetAttrib); rv && *rv != pcsc::kSuccess) return *rv;
    if (!length) return pcsc::kInvalidParameter;
    auto it = r->attributes.find(attrId);
    if (it != r->attributes.end()) {
        if (it->second.code != pcsc::kSuccess) return it->second.code;
        return CopyOut(it->second.bytes, buffer, length);
    }
    if (attrId == pcsc::kAttrAtrString) return CopyOut(r->atr, buffer, length);
    return pcsc::kUnsupportedFeature;
}

uint32_t FakePcsc::Transmit(int64_t handle, int32_t activeProtocol, const uint8_t* send, uint32_t sendLength,
                            uint8_t* receive, uint32_t* receiveLength) {
    CallRecord& c = Record(Call::Transmit, handle);
    c.arg2 = static_cast<uint32_t>(activeProtocol);
    if (send && sendLength) c.data.assign(send, send + sendLength);
    uint32_t code = 0;
    Reader* r = ReaderOf(handle, &code);
    if (!r) return code;
    if (auto rv = Next(Call::Transmit); rv && *rv != pcsc::kSuccess) return *rv;
    if (!receiveLength) return pcsc::kInvalidParameter;
    const Bytes answer = r->transmit ? r->transmit(c.data) : Bytes{0x90, 0x00};
    return CopyOut(answer, receive, receiveLength);
}

uint32_t FakePcsc::Control(int64_t handle, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                           uint32_t outLength, uint32_t* returned) {
    CallRecord& c = Record(Call::Control, handle);
    c.arg1 = code;
    if (in && inLength) c.data.assign(in, in + inLength);
    if (returned) *returned = 0;
    uint32_t rc = 0;
    Reader* r = ReaderOf(handle, &rc);
    if (!r) return rc;
    if (auto rv = Next(Call::Control); rv && *rv != pcsc::kSuccess) return *rv;
    const Bytes answer = r->control ? r->control(code, c.data) : Bytes{};
    uint32_t n = outLength;
    const uint32_t rv = CopyOut(answer, out, &n);
    if (rv == pcsc::kSuccess && returned) *returned = n;
    return rv;
}

}  // namespace fakepcsc
