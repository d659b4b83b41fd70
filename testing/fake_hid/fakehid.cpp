/*
 * Plays a HID terminal for tests over a socket pair. FakeHidBackend::Open wraps one end in a
 * FakeHidPort for the host and gives the other to FakeTerminal::Attach, which starts a thread.
 * That thread receives a report, records it, then lets Handle rebuild messages and send the
 * scripted answer through SendReport and SendRaw. mutex_ guards the script and the records shared
 * with the test thread, while sendMutex_ keeps the descriptor from being closed during a send.
 * FakeChangeSource separately feeds queued device changes to a monitor, signalled through an
 * eventfd.
 */
#include "testing/fake_hid/fakehid.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/timing.h"

namespace fakehid {

namespace {

void PutCount(std::vector<uint8_t>& d, int count) {
    if (count < 256) {
        d.insert(d.end(), {0x95, uint8_t(count)});
    } else {
        d.insert(d.end(), {0x96, uint8_t(count & 0xFF), uint8_t(count >> 8)});
    }
}

void Raise(int fd) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t r = write(fd, &one, sizeof one);
}

// Reading an eventfd returns its whole count and resets it to zero, so one read clears many Raise
// calls; on a zero count the non-blocking descriptor fails at once instead of waiting.
void Drain(int fd) {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t r = read(fd, &count, sizeof count);
}

// The host side of a fake interface: real fd I/O, device queries answered from the config.
class FakeHidPort final : public platform::HidPort {
public:
    FakeHidPort(int fd, const FakeInterface& iface, FakeHidBackend* backend)
        : HidPort(fd, iface.devnum, iface.syspath), terminal_(iface.terminal), backend_(backend) {}

    bool GetAttributes(platform::HidAttributes* attributes) override {
        backend_->CountDeviceCall();
        attributes->vendorId = terminal_->Config().vendorId;
        attributes->productId = terminal_->Config().productId;
        return true;
    }

    bool GetReportDescriptor(std::vector<uint8_t>& descriptor) override {
        backend_->CountDeviceCall();
        const TerminalConfig& c = terminal_->Config();
        // The configured lengths count the id byte and the descriptor's items do not: 64 gives 63
        // data bytes.
        descriptor = !c.descriptor.empty()
                         ? c.descriptor
                         : TerminalDescriptor(c.usagePage, c.inputLength - 1, c.outputLength - 1, c.numbered ? 1 : -1);
        return true;
    }

    bool Write(const uint8_t* data, size_t n, int waitMs) override {
        ShiftedClock* clock = nullptr;
        const int fault = terminal_->TakeWriteFault(&clock);
        if (fault < 0) {
            errno = EIO;
            return false;
        }
        // The stall moves the shifted clock instead of sleeping, and the report still goes out
        // afterwards.
        if (fault > 0 && clock) clock->Advance(fault);
        return HidPort::Write(data, n, waitMs);
    }

private:
    FakeTerminal* terminal_;
    FakeHidBackend* backend_;
};

}  // namespace

std::vector<uint8_t> TerminalDescriptor(uint16_t page, int inBytes, int outBytes, int reportId) {
    std::vector<uint8_t> d = {0x06, uint8_t(page & 0xFF), uint8_t(page >> 8), 0x09, 0x01, 0xA1, 0x01};
    if (reportId >= 0) d.insert(d.end(), {0x85, uint8_t(reportId)});
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08});
    if (inBytes > 0) {
        PutCount(d, inBytes);
        d.insert(d.end(), {0x09, 0x01, 0x81, 0x02});
    }
    if (outBytes > 0) {
        PutCount(d, outBytes);
        d.insert(d.end(), {0x09, 0x01, 0x91, 0x02});
    }
    d.push_back(0xC0);
    return d;
}

void ShiftedClock::Install() {
    // The callback holds its own share of the offset, so it stays usable if it outlives this
    // ShiftedClock.
    auto offset = shared_;
    platform::Timing().monotonic = [offset] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const int64_t ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec + offset->load();
        return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
    };
}

// ---------------------------------------------------------------------------------------------
// FakeTerminal

FakeTerminal::FakeTerminal(TerminalConfig config) : config_(std::move(config)) {
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

FakeTerminal::~FakeTerminal() {
    Detach();
    close(stopFd_);
}

// Six header bytes come off, and one more for the 0x00 of an unnumbered device: 64 leaves 57, or
// 58 when numbered.
size_t FakeTerminal::InputPayload() const {
    const int p = config_.inputLength - 6 - (config_.numbered ? 0 : 1);
    return p > 0 ? size_t(p) : 0;
}

// Leaves discoveryFragments_ alone, and those take precedence in OnDiscovery. Called without an
// answer it also empties the stored one, after which requests get no reply unless fragments are
// set or the mode is FloodData.
void FakeTerminal::SetDiscoveryAnswer(DiscoveryAnswer mode, std::vector<uint8_t> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    discoveryMode_ = mode;
    discoveryAnswer_ = std::move(answer);
}

void FakeTerminal::SetDiscoveryFragments(std::vector<Fragment> fragments) {
    std::lock_guard<std::mutex> lock(mutex_);
    discoveryFragments_ = std::move(fragments);
}

void FakeTerminal::SetConnectAnswer(ConnectAnswer mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    connectMode_ = mode;
}

void FakeTerminal::SetMessageHandler(
    std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

// Replaces stalls still outstanding. The clock is kept as a bare pointer and must live until the
// stalls are used up.
void FakeTerminal::StallWrites(int n, int stallMs, ShiftedClock* clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    stalls_ = n;
    stallMs_ = stallMs;
    stallClock_ = clock;
}

void FakeTerminal::FailWrites(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_ = n;
}

int FakeTerminal::TakeWriteFault(ShiftedClock** clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Failures go first and use up no stall: with one of each set, the first write fails and the
    // second stalls.
    if (failures_ > 0) {
        --failures_;
        return -1;
    }
    if (stalls_ > 0) {
        --stalls_;
        *clock = stallClock_;
        return stallMs_;
    }
    return 0;
}

// Runs on the test thread as well as the terminal's own, so the lock keeps fd_ open for the whole
// send. Without a connection the report is dropped silently.
void FakeTerminal::SendRaw(const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (fd_ < 0) return;
    // hidraw's form: an unnumbered device's reports come without their 0x00.
    const size_t skip = (!config_.numbered && !report.empty()) ? 1 : 0;
    // A full socket is retried up to 200 times with waits of up to 10 ms, about 2 s in all, so a
    // host that has stopped reading cannot block the sender for good. After that the report is
    // dropped.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const ssize_t r = send(fd_, report.data() + skip, report.size() - skip, MSG_NOSIGNAL);
        if (r >= 0 || errno != EAGAIN) return;
        pollfd pfd{fd_, POLLOUT, 0};
        poll(&pfd, 1, 10);
    }
}

// Builds the report-id form at full length, padded with zeros. A payload beyond the capacity is
// cut, but the length field goes out as given, so a header may announce more than the report
// carries.
void FakeTerminal::SendReport(uint8_t type, uint16_t address, uint16_t length, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> report(size_t(config_.inputLength), 0);
    const size_t h = config_.numbered ? 0 : 1;
    if (report.size() < h + 6) return;
    report[h] = 1;
    report[h + 1] = type;
    report[h + 2] = uint8_t(address & 0xFF);
    report[h + 3] = uint8_t(address >> 8);
    report[h + 4] = uint8_t(length & 0xFF);
    report[h + 5] = uint8_t(length >> 8);
    const size_t n = std::min(payload.size(), InputPayload());
    std::copy(payload.begin(), payload.begin() + long(n), report.begin() + long(h + 6));
    SendRaw(report);
}

// The address is the chunk's offset and the length counts the bytes from there to the end, this
// chunk included. With a capacity of 57, 100 bytes go out as (0, 100) and (57, 43). An empty
// message sends nothing.
void FakeTerminal::SendMessage(uint8_t type, const std::vector<uint8_t>& message) {
    const size_t p = InputPayload();
    if (p == 0) return;
    for (size_t d = 0; d < message.size(); d += p) {
        const size_t chunk = std::min(p, message.size() - d);
        SendReport(type, uint16_t(d), uint16_t(message.size() - d),
                   std::vector<uint8_t>(message.begin() + long(d), message.begin() + long(d + chunk)));
    }
}

// Not for use inside a message handler: that runs on the terminal's thread, which cannot join
// itself.
void FakeTerminal::HangUp() { Detach(); }

std::vector<ReceivedReport> FakeTerminal::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<uint8_t> FakeTerminal::ReceivedTypes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> types;
    for (const ReceivedReport& r : received_) types.push_back(r.type);
    return types;
}

size_t FakeTerminal::Count(uint8_t type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(std::count_if(received_.begin(), received_.end(), [type](const ReceivedReport& r) {
        return r.type == type;
    }));
}

// pred runs with mutex_ held, so it must judge the list it is given and not call Received, Count
// or another method that locks.
bool FakeTerminal::WaitFor(const std::function<bool(const std::vector<ReceivedReport>&)>& pred, int ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(received_); });
}

bool FakeTerminal::WaitForCount(uint8_t type, size_t n, int ms) const {
    return WaitFor(
        [type, n](const std::vector<ReceivedReport>& all) {
            return size_t(std::count_if(all.begin(), all.end(),
                                        [type](const ReceivedReport& r) { return r.type == type; })) >= n;
        },
        ms);
}

void FakeTerminal::ClearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

// Takes ownership of fd. Detach first ends the previous thread, which is why flooding_ and the
// reassembly state can be reset here without a lock: the new thread starts afterwards.
void FakeTerminal::Attach(int fd) {
    Detach();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        fd_ = fd;
    }
    flooding_ = false;
    collecting_.clear();
    collected_ = 0;
    thread_ = std::thread(&FakeTerminal::Run, this);
}

// The order matters: the thread polls fd_, so it is joined before the descriptor is closed, and
// the stop event is drained afterwards, or the next Attach would see its thread end at once.
// Without a connection this changes nothing.
void FakeTerminal::Detach() {
    if (thread_.joinable()) {
        Raise(stopFd_);
        thread_.join();
        Drain(stopFd_);
    }
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void FakeTerminal::Run() {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents) return;  // the host closed its end
            continue;
        }
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) return;
        ReceivedReport report;
        report.bytes.assign(buffer.begin(), buffer.begin() + n);
        if (n != config_.outputLength) wrongLength_ = true;
        const size_t h = config_.numbered ? 0 : 1;
        // A report too short for the header is still recorded, but keeps type 0, which Handle
        // ignores.
        if (size_t(n) >= h + 6) {
            report.id = report.bytes[h];
            report.type = report.bytes[h + 1];
            report.address = uint16_t(report.bytes[h + 2] | (report.bytes[h + 3] << 8));
            report.length = uint16_t(report.bytes[h + 4] | (report.bytes[h + 5] << 8));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before Handle answers, so a test that has seen the answer also finds the
            // request in received_.
            received_.push_back(report);
        }
        changed_.notify_all();
        Handle(report);
    }
}

void FakeTerminal::Handle(const ReceivedReport& report) {
    const size_t h = config_.numbered ? 0 : 1;
    const int outP = config_.outputLength - 6 - int(h);
    switch (report.type) {
        case 0x20: {
            ConnectAnswer mode;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                mode = connectMode_;
            }
            if (mode == ConnectAnswer::Right) SendReport(0x20, 0, 0);
            // A whole DATA message (an R_COMMAND with 90 00) that the host's listener hands on.
            if (mode == ConnectAnswer::OtherType) {
                SendMessage(0x22, {0x83, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x90, 0x00});
            }
            return;
        }
        case 0x80:
            // Each 0x80 report from the host draws one more empty 0x22 report, so the host's own
            // traffic paces the flood. Changing the discovery mode does not end it; the next
            // Attach does.
            if (flooding_) SendReport(0x22, 0, 0);
            return;
        case 0x22:
        case 0x24: {
            if (outP <= 0 || report.bytes.size() < h + 6) return;
            // Address 0 starts a message and its length is the full size; later fragments give
            // their offset and the bytes still left. With room for 57, (0, 100) sizes the buffer
            // to 100 and copies 57, then (57, 43) copies the rest and completes the message, since
            // 43 fits one report.
            if (report.address == 0) {
                collecting_.assign(report.length, 0);
                collected_ = 0;
                collectingType_ = report.type;
            }
            if (collectingType_ != report.type) return;
            const size_t chunk = std::min<size_t>(report.length, size_t(outP));
            // Drops a fragment that would run past the announced size. collecting_ is empty after
            // completion, so a repeated closing fragment at a non-zero address ends here too.
            if (size_t(report.address) + chunk > collecting_.size()) return;
            std::copy(report.bytes.begin() + long(h + 6), report.bytes.begin() + long(h + 6 + chunk),
                      collecting_.begin() + report.address);
            collected_ = std::max(collected_, size_t(report.address) + chunk);
            if (report.length > size_t(outP)) return;
            std::vector<uint8_t> message(collecting_.begin(), collecting_.begin() + long(collected_));
            collecting_.clear();
            if (report.type == 0x24) {
                OnDiscovery(message);
            } else {
                std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>&)> handler;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // Working on a copy lets the handler run without mutex_, so it may itself call
                    // Received or the setters.
                    handler = handler_;
                }
                if (handler) {
                    for (const std::vector<uint8_t>& answer : handler(message)) SendMessage(0x22, answer);
                }
            }
            return;
        }
        default:
            return;
    }
}

void FakeTerminal::OnDiscovery(const std::vector<uint8_t>& request) {
    DiscoveryAnswer mode;
    std::vector<uint8_t> answer;
    std::vector<Fragment> fragments;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode = discoveryMode_;
        answer = discoveryAnswer_;
        fragments = discoveryFragments_;
    }
    // Requests are told apart by size and leading bytes alone; the rest of the content is not
    // checked.
    const bool wrapped = request.size() == 16 && request[0] == 0xA0 && request[1] == 0x0E;
    const bool bare = request.size() == 14 && request[0] == 0x80;
    switch (mode) {
        case DiscoveryAnswer::Silent: return;
        case DiscoveryAnswer::FloodData:
            flooding_ = true;
            SendReport(0x22, 0, 0);
            return;
        case DiscoveryAnswer::OnlyWrapped:
            if (!wrapped) return;
            break;
        case DiscoveryAnswer::Both:
            if (!wrapped && !bare) return;
            break;
    }
    if (!fragments.empty()) {
        for (const Fragment& f : fragments) SendReport(0x24, f.address, f.length, f.payload);
    } else {
        SendMessage(0x24, answer);
    }
}

// ---------------------------------------------------------------------------------------------
// FakeHidBackend

FakeInterface& FakeHidBackend::Add(FakeTerminal* terminal, std::string key) {
    const size_t n = interfaces_.size();
    FakeInterface iface;
    iface.key = key.empty() ? "pci-0000_00_14_0-usb-0_" + std::to_string(n + 1) + "_1_0" : std::move(key);
    iface.devnum = 0xF000 + n;
    iface.syspath = "/sys/devices/fake/hidraw" + std::to_string(n);
    iface.terminal = terminal;
    interfaces_.push_back(iface);
    // The reference points into a vector, so a later Add may invalidate it.
    return interfaces_.back();
}

bool FakeHidBackend::Enumerate(std::vector<platform::HidInterface>& out) {
    out.clear();
    for (size_t i = 0; i < interfaces_.size(); ++i) {
        const FakeInterface& f = interfaces_[i];
        platform::HidInterface iface;
        iface.key = f.key;
        iface.devnode = f.active ? "/dev/fake-hidraw" + std::to_string(i) : "";
        iface.syspath = f.syspath;
        iface.devnum = f.devnum;
        iface.active = f.active;
        out.push_back(iface);
    }
    return true;
}

std::unique_ptr<platform::HidPort> FakeHidBackend::Open(const std::string& key) {
    for (const FakeInterface& f : interfaces_) {
        if (f.key != key || !f.active) continue;
        if (f.lockedElsewhere) {
            errno = EWOULDBLOCK;
            return nullptr;
        }
        if (!f.terminal) break;
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0) return nullptr;
        fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
        // The terminal now owns sv[1], and the port gets sv[0]. A terminal has one connection at a
        // time: opening it again closes the previous end, which the earlier port sees as a
        // hang-up.
        f.terminal->Attach(sv[1]);
        return std::make_unique<FakeHidPort>(sv[0], f, this);
    }
    // Reached for an unknown key, an inactive interface or one without a terminal; a locked one
    // reports EWOULDBLOCK instead.
    errno = ENODEV;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// FakeChangeSource

FakeChangeSource::State::State() { fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
FakeChangeSource::State::~State() { close(fd); }

FakeChangeSource::FakeChangeSource() : state_(std::make_shared<State>()) {}

bool FakeChangeSource::Start() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->changed.wait(lock, [this] { return !state_->blockStart; });
    state_->started = true;
    return true;
}

bool FakeChangeSource::Receive(platform::HidDeviceChange* change) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Draining and raising again under one lock keeps the descriptor readable while changes are
    // pending: after two pushes the count is 2, the first Receive clears it and raises it to 1,
    // the second leaves it at 0.
    Drain(state_->fd);
    if (state_->pending.empty()) return false;
    *change = state_->pending.front();
    state_->pending.erase(state_->pending.begin());
    if (!state_->pending.empty()) Raise(state_->fd);
    return true;
}

void FakeChangeSource::Push(const std::shared_ptr<State>& state, platform::HidDeviceChange change) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->pending.push_back(std::move(change));
    Raise(state->fd);
}

void FakeChangeSource::Release(const std::shared_ptr<State>& state) {
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->blockStart = false;
    }
    state->changed.notify_all();
}

}  // namespace fakehid
