/*
 * Splits a message into fixed-length HID reports and puts received fragments back together. Both
 * directions share the 6-byte little-endian header, whose Address and Length tell where a fragment
 * belongs and how much is still to come. On the receiving side Start sizes the buffer, Add places
 * fragments in it, and Take hands the bytes over and ends the message.
 */
#include "duror/common/hid/hidreport.h"

#include <algorithm>
#include <cstring>

namespace hid {

void WriteHeader(uint8_t* out, const HidReportHeader& header) {
    out[0] = header.ID;
    out[1] = header.MsgType;
    out[2] = static_cast<uint8_t>(header.Address & 0xFF);
    out[3] = static_cast<uint8_t>(header.Address >> 8);
    out[4] = static_cast<uint8_t>(header.Length & 0xFF);
    out[5] = static_cast<uint8_t>(header.Length >> 8);
}

HidReportHeader ReadHeader(const uint8_t* in) {
    HidReportHeader header;
    header.ID = in[0];
    header.MsgType = in[1];
    header.Address = static_cast<uint16_t>(in[2] | (in[3] << 8));
    header.Length = static_cast<uint16_t>(in[4] | (in[5] << 8));
    return header;
}

std::vector<uint8_t> MakeReport(const ReportLayout& layout, uint8_t id, uint8_t type, uint16_t address,
                                uint16_t length) {
    if (!layout.HoldsHeader()) return {};
    std::vector<uint8_t> report(layout.length, 0);
    WriteHeader(report.data() + layout.HeaderOffset(), HidReportHeader{id, type, address, length});
    return report;
}

std::vector<std::vector<uint8_t>> Fragment(const ReportLayout& layout, uint8_t id, uint8_t type,
                                           const uint8_t* message, size_t n) {
    std::vector<std::vector<uint8_t>> reports;
    const size_t p = layout.Payload();
    if (p < 1 || n == 0 || n > kMaxMessageLength || !message) return reports;
    for (size_t d = 0; d < n;) {
        const size_t chunk = std::min(n - d, p);
        // With 65-byte reports and an id byte the capacity is 58. A 100-byte message then gives
        // Address 0, Length 100 with 58 bytes, and Address 58, Length 42 with 42 bytes and 16
        // zeros behind them.
        std::vector<uint8_t> report = MakeReport(layout, id, type, static_cast<uint16_t>(d), static_cast<uint16_t>(n - d));
        std::memcpy(report.data() + layout.HeaderOffset() + kHeaderSize, message + d, chunk);
        reports.push_back(std::move(report));
        d += chunk;
    }
    return reports;
}

void Reassembly::Start(uint16_t length) {
    buffer_.assign(length, 0);
    collected_ = 0;
    active_ = true;
}

bool Reassembly::Add(const HidReportHeader& header, const uint8_t* payload, size_t p) {
    if (!active_) return false;
    // Length counts up to the end of the message, so for all but the last fragment it exceeds the
    // payload and p is the bound.
    const size_t chunk = std::min<size_t>(header.Length, p);
    // Summed as size_t, because Address plus chunk can exceed 16 bits and would otherwise wrap
    // past the check below.
    const size_t end = size_t(header.Address) + chunk;
    if (end > buffer_.size()) return false;
    std::memcpy(buffer_.data() + header.Address, payload, chunk);
    collected_ = std::max(collected_, end);
    return true;
}

std::vector<uint8_t> Reassembly::Take() {
    std::vector<uint8_t> out;
    out.swap(buffer_);
    // Cuts off the tail that no fragment reached.
    out.resize(collected_);
    collected_ = 0;
    active_ = false;
    return out;
}

void Reassembly::Reset() {
    buffer_.clear();
    collected_ = 0;
    active_ = false;
}

}  // namespace hid
