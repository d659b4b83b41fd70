/*
 * Stands in for the device's connection: Write notes the message, looks up a reply by its APDU and
 * builds the received message from it. Test, factory and stubs hold the same StubRecord, which
 * carries the replies in one direction and the observations in the other. A reply has to be in the
 * record before the device sends the matching command, since the lookup happens inside Write.
 */
#include "tests/duror_sicct/stubtransport.h"

#include <cstring>

std::vector<Bytes> StubRecord::Apdus() const {
    std::vector<Bytes> out;
    // Cuts off the 10-byte envelope, so a recorded message must have at least that length.
    for (const Bytes& m : messages) out.emplace_back(m.begin() + 10, m.end());
    return out;
}

std::vector<uint16_t> StubRecord::Sequences() const {
    std::vector<uint16_t> out;
    // The number is in bytes 3 and 4, high byte first: 00 06 gives 6.
    for (const Bytes& m : messages) out.push_back(static_cast<uint16_t>((m[3] << 8) | m[4]));
    return out;
}

StubTransport::StubTransport(std::shared_ptr<StubRecord> record) : record_(std::move(record)) {
    // Goes through record_, because the parameter has just been moved from.
    ++record_->transportsAlive;
}

StubTransport::~StubTransport() { --record_->transportsAlive; }

int32_t StubTransport::Connect(std::string connectString) {
    record_->connects.push_back(connectString);
    return record_->connectResult;
}

int32_t StubTransport::DisConnect() {
    ++record_->disconnects;
    record_->events.push_back("disconnect");
    return 0;
}

int32_t StubTransport::Write(const uint8_t* message, uint32_t length, uint8_t* response, uint32_t* responseLength,
                             uint32_t, bool) {
    const Bytes m(message, message + length);
    record_->messages.push_back(m);
    // Noted before the end of the method overwrites it with the copied length.
    record_->capacities.push_back(*responseLength);
    record_->events.push_back("write");
    const Bytes apdu(m.begin() + 10, m.end());
    StubReply reply;
    reply.body = {0x90, 0x00};
    if (auto it = record_->replies.find(apdu); it != record_->replies.end()) reply = it->second;
    // Leaves response and its length untouched. The message is already recorded, so a failed write
    // still shows up in Apdus and Sequences.
    if (reply.writeResult != 0) return reply.writeResult;
    Bytes answer = reply.raw;
    if (answer.empty()) {
        const uint32_t n = static_cast<uint32_t>(reply.body.size());
        // Bytes 1 to 4 of the command are echoed and the body's size fills the last four header
        // bytes, high byte first: 90 00 gives 00 00 00 02.
        answer = {0x83, m[1], m[2], m[3], m[4], 0x00, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                  static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        answer.insert(answer.end(), reply.body.begin(), reply.body.end());
    }
    // As a transport does: never more than the room it was given.
    const uint32_t copied = answer.size() < *responseLength ? static_cast<uint32_t>(answer.size()) : *responseLength;
    std::memcpy(response, answer.data(), copied);
    *responseLength = copied;
    return 0;
}

int32_t StubTransport::GetDevices(std::vector<CDeviceInfo*>& list) {
    if (record_->lan) list.clear();
    for (const CDeviceInfo& f : record_->found) {
        auto* entry = new CountedInfo(&record_->entriesDeleted);
        // Assigning through the base copies the description only and keeps the entry's pointer to
        // the deletion counter.
        static_cast<CDeviceInfo&>(*entry) = f;
        list.push_back(entry);
        ++record_->entriesMade;
    }
    return 0;
}

SicctTransportFactory StubFactory(std::shared_ptr<StubRecord> record) {
    SicctTransportFactory f;
    // The maker holds its own shared_ptr, so the record stays alive as long as the factory does.
    f.MakeLan = [record] {
        record->makers.push_back("lan");
        return std::make_unique<StubTransport>(record);
    };
    f.MakeHid = [record](const SicctHidSettings* s) -> std::unique_ptr<CBaseDevice> {
        // s is null when Open was given no wanted record, which is noted as "hid defaults".
        record->makers.push_back(s ? "hid " + std::to_string(s->connectionType) + " " + std::to_string(s->handshake)
                                   : "hid defaults");
        return std::make_unique<StubTransport>(record);
    };
    return f;
}
