#pragma once
// A virtual card that speaks vpcd's protocol on 127.0.0.1: inserting connects to a reader's card
// port, removing closes the connection. Frames are a 2-byte big-endian length and a payload; a
// one-byte payload is a control byte (0 power off, 1 on, 2 reset, 4 "send the ATR"), anything
// else an APDU answered from the script or 90 00. One thread answers; it polls the socket and a
// stop event.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class AutoResetEvent;
}

namespace vicc {

using Bytes = std::vector<uint8_t>;

// The fixture's two readers and their card ports (its reader.conf, channel 0x8C7B).
inline constexpr const char* kReader0 = "Virtual PCD 00 00";
inline constexpr const char* kReader1 = "Virtual PCD 00 01";
inline constexpr uint16_t kPort0 = 35963;
inline constexpr uint16_t kPort1 = 35964;

// One frame the card received: a control byte or an APDU.
struct Received {
    bool control = false;
    uint8_t controlByte = 0;
    Bytes apdu;
};

class VirtualCard {
public:
    // The ATR holds at most 33 bytes.
    explicit VirtualCard(Bytes atr);
    ~VirtualCard();  // Remove()
    VirtualCard(const VirtualCard&) = delete;
    VirtualCard& operator=(const VirtualCard&) = delete;

    // Connects to the card port on 127.0.0.1 and starts answering. False with the reason on failure.
    bool Insert(uint16_t port = kPort0, std::string* error = nullptr);
    // Stops the thread and closes the connection (the reader sees the card removed).
    void Remove();
    bool Inserted() const { return fd_ >= 0; }

    // Answers for an APDU by its bytes; a handler answers the rest (default 90 00). An empty
    // answer is replaced by 6F 00: vpcd takes an empty payload for a removed card.
    void SetAnswer(const Bytes& apdu, const Bytes& answer);
    void SetHandler(std::function<Bytes(const Bytes&)> handler);

    std::vector<Received> Frames() const;
    std::vector<Bytes> Apdus() const;

private:
    void Run();
    bool Handle(const Bytes& payload);
    bool SendFrame(const Bytes& payload);

    Bytes atr_;
    int fd_ = -1;
    std::unique_ptr<platform::AutoResetEvent> stop_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<Bytes, Bytes> answers_;
    std::function<Bytes(const Bytes&)> handler_;
    std::vector<Received> frames_;
};

}  // namespace vicc
