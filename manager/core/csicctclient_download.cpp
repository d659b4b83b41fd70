// Download layer of the administration client: firmware in packets and the certificate list.
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "duror/common/sicctenvelope.h"
#include "manager/core/csicctclient.h"
#include "manager/core/stringtable.h"

namespace {

// Reads the last two bytes, high byte first; callers must have checked that length is at least 2.
uint16_t StatusWord(const uint8_t* answer, uint32_t length) {
    return static_cast<uint16_t>(answer[length - 2] << 8 | answer[length - 1]);
}

// Lets unique_ptr close the file on every return path. The deleter is not called for a null
// pointer, so a failed open needs no special case.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Must succeed before DownloadFirmwareFile, because the terminal's answer supplies the packet
// size. The error flag is set first, so each early return leaves it set.
bool CSicctClient::DownloadInit(CancelFlag* cancel) {
    m_error = true;
    const bool built = BuildCommand(105, nullptr);
    Note(WorkerNote::Log(2003));
    if (!built || Send() < 1) return false;
    uint8_t answer[kAnswerBufferSize];
    uint32_t length = sizeof answer;
    if (!WaitForResponse(answer, &length, cancel) || length < 2) return false;
    m_error = ReportStatusWord(kSicctDownloadInit, StatusWord(answer, length));
    // The parse result is ignored here: an answer without a usable size leaves m_packetSize at 0,
    // and DownloadFirmwareFile then refuses to start.
    if (!m_error) ParseDownloadInitResponse(answer, length);
    return !m_error;
}

// Accepts two layouts, told apart by the byte at index 2. True means the layout was recognised,
// not that a size was found, so m_packetSize may still be 0.
bool CSicctClient::ParseDownloadInitResponse(const uint8_t* answer, uint32_t length) {
    m_packetSize = 0;
    if (!answer) return false;
    // Every index is checked against the bytes present; a missing byte matches nothing.
    auto at = [&](size_t i) -> int { return i < length ? answer[i] : -1; };
    // In this layout the size sits at indexes 7 and 8: bytes 00 04 there give 0 + 256 * 4 = 1024.
    if (at(2) == 0x80) {
        if (at(3) != 1) return false;
        // The size is taken low byte first, whatever the length byte says.
        if (at(5) == 0x02 && (at(6) == 1 || at(6) == 2) && at(7) >= 0 && at(8) >= 0)
            m_packetSize = static_cast<uint16_t>(at(7) + 256 * at(8));
        return true;
    }
    if (length <= 2) return false;
    if (at(1) != 6 && at(1) != 7 && at(1) != 8) return false;
    size_t next = 3;
    // Steps over a leading 0x04 element with a value of one or two bytes to reach the one carrying
    // the size. In 73 07 04 01 00 04 02 04 00 the second element starts at index 5 and its value
    // 04 00 gives 1024, here high byte first.
    if (at(2) == 0x04) next = at(3) == 1 ? 5 : at(3) == 2 ? 6 : 4;
    if (at(next) != 0x04) return false;
    const int n = at(next + 1);
    if (n == 1 && at(next + 2) >= 0) {
        m_packetSize = static_cast<uint16_t>(at(next + 2));
    } else if (n == 2 && at(next + 2) >= 0 && at(next + 3) >= 0) {
        m_packetSize = static_cast<uint16_t>(at(next + 2) << 8 | at(next + 3));
    }
    return true;
}

// Wraps one packet in a 0x73 data object and prepares it for Send. The size picks one of three
// length encodings, and last selects instruction 0x26 instead of 0x25.
bool CSicctClient::BuildDownloadData(const uint8_t* data, uint32_t n, bool last) {
    const uint8_t ins = last ? 0x26 : 0x25;
    std::vector<uint8_t> apdu;
    try {
        // The longest form has 11 bytes before the data and 2 after it, so n + 13 is enough for
        // all three.
        if (n <= 65531) apdu.reserve(n + 13);
        if (n <= 127) {
            apdu = {0x80, ins, 0x00, 0x00, static_cast<uint8_t>(n + 2), 0x73, static_cast<uint8_t>(n)};
            apdu.insert(apdu.end(), data, data + n);
            apdu.push_back(0x00);
        } else if (n <= 252) {
            // 252 is the limit because the object adds 3 bytes and 255 is the most a one-byte
            // command length can hold. For n = 200 the command length is 203.
            apdu = {0x80, ins, 0x00, 0x00, static_cast<uint8_t>(n + 3), 0x73, 0x81, static_cast<uint8_t>(n)};
            apdu.insert(apdu.end(), data, data + n);
            apdu.push_back(0x00);
        } else if (n <= 65531) {
            // Four bytes of object tag and length are added, so n = 1024 gives 1028, sent as 04
            // 04. At n = 65531 the sum is 65535, the two-byte maximum.
            const uint32_t lc = n + 4;
            apdu = {0x80, ins, 0x00, 0x00, 0x00, static_cast<uint8_t>(lc >> 8), static_cast<uint8_t>(lc),
                    0x73, 0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
            apdu.insert(apdu.end(), data, data + n);
            apdu.push_back(0x01);
            apdu.push_back(0x00);
        }
        // Above 65531 bytes the envelope carries an empty APDU.
        return PrepareRequest(apdu.data(), apdu.size());
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an ordinary failure, as the client's operations do not
        // throw.
        return false;
    }
}

bool CSicctClient::DownloadFirmwareFile(const char* path, bool oldTerminal, CancelFlag* cancel) {
    if (m_packetSize == 0) {
        Note(WorkerNote::Log(4006));
        Note(WorkerNote::Icon(NoteIcon::Error));
        m_error = true;
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(path ? std::fopen(path, "rb") : nullptr);
    if (!file) {
        // Nothing is sent for a file that cannot be read.
        char line[1024];
        std::snprintf(line, sizeof line, StringTable::Text(113), path ? path : "");
        Note(WorkerNote::Record(line));
        Note(WorkerNote::Icon(NoteIcon::Error));
        m_error = true;
        return false;
    }
    const uint32_t cap = m_settings->MaxDataPacketSize();
    // The setting can only lower the terminal's size, and 0 means no limit. With a terminal size
    // of 4096, a setting of 1024 gives 1024 and a setting of 8192 changes nothing. The comparison
    // also ensures that the cast loses no bits.
    if (cap != 0 && cap <= m_packetSize) m_packetSize = static_cast<uint16_t>(cap);
    // A larger packet would make BuildDownloadData produce an empty APDU.
    if (m_packetSize > kMaxPacketSize) m_packetSize = kMaxPacketSize;
    Note(WorkerNote::PacketSize(m_packetSize));

    const size_t size = m_packetSize;
    std::vector<uint8_t> current(size), next(size);
    // One packet is read ahead, so that the final packet is known also when the file size is an
    // exact multiple of the packet size.
    size_t n = std::fread(current.data(), 1, size, file.get());
    bool readError = std::ferror(file.get()) != 0;
    m_error = false;
    int packet = 0;
    while (!m_error && !(cancel && cancel->load())) {
        ++packet;
        // Each round starts as failed, and only a good status word or the end of the file clears
        // the flag. A failed build, send or wait thus ends the loop by itself.
        m_error = true;
        if (readError) break;
        if (n == 0) {
            m_error = false;  // end of file
            break;
        }
        size_t following = 0;
        // A short read has already reached the end of the file, so a further read is needed only
        // after a full packet.
        if (!std::feof(file.get())) {
            following = std::fread(next.data(), 1, size, file.get());
            readError = std::ferror(file.get()) != 0;
        }
        // With 1024-byte packets and a 2048-byte file, the read after the second packet returns 0,
        // which makes that packet final. A read error is excluded so that a broken file is never
        // marked as complete; the next round then stops with the error set.
        const bool final = following == 0 && !readError;
        // Only old terminals get the separate instruction for the final packet; for others every
        // packet uses 0x25.
        if (!BuildDownloadData(current.data(), static_cast<uint32_t>(n), oldTerminal && final)) break;
        Note(WorkerNote::Log(NoteCode::SendData));
        const int sent = Send();
        Note(WorkerNote::Progress(packet, static_cast<int64_t>(n)));
        if (sent >= 1) {
            uint8_t answer[kAnswerBufferSize];
            uint32_t length = sizeof answer;
            if (WaitForResponse(answer, &length, cancel)) {
                if (length >= 2) m_error = ReportStatusWord(kSicctDownloadData, StatusWord(answer, length));
            } else {
                Note(WorkerNote::Log(4004));
            }
        }
        // The packet read ahead becomes the current one without copying, and the old buffer is
        // reused for the next read.
        current.swap(next);
        n = following;
    }
    return !m_error;
}

// Only a successful status word clears the error, so a short or missing answer counts as a failed
// finish.
bool CSicctClient::DownloadFinish(CancelFlag* cancel) {
    m_error = true;
    const bool built = BuildCommand(106, nullptr);
    Note(WorkerNote::Log(2005));
    if (!built || Send() < 1) return false;
    uint8_t answer[kAnswerBufferSize];
    uint32_t length = sizeof answer;
    if (!WaitForResponse(answer, &length, cancel) || length < 2) return false;
    m_error = ReportStatusWord(kSicctDownloadFinish, StatusWord(answer, length));
    return !m_error;
}

// Sends the whole list as the data of a single command, so its length must fit the two-byte form,
// at most 65535. A refused argument is recorded and nothing is sent.
bool CSicctClient::WriteCertificateList(const uint8_t* data, int32_t length) {
    if (!data || length <= 0 || length > 65535) {
        char line[128];
        std::snprintf(line, sizeof line, "Übergabe parameter ungültig, Data %p, Datenlänge %d",
                      static_cast<const void*>(data), length);
        Note(WorkerNote::Record(line));
        return false;
    }
    const uint32_t n = static_cast<uint32_t>(length);
    std::vector<uint8_t> apdu{0x80, 0x23, 0xC0, 0x05};
    if (n <= 252) {
        apdu.push_back(static_cast<uint8_t>(n));
    } else {
        // A zero byte announces the two-byte length: 300 bytes are written as 00 01 2C.
        apdu.push_back(0x00);
        apdu.push_back(static_cast<uint8_t>(n >> 8));
        apdu.push_back(static_cast<uint8_t>(n));
    }
    apdu.insert(apdu.end(), data, data + n);
    if (!PrepareRequest(apdu.data(), apdu.size())) return false;
    if (Send() < 1) return false;
    uint8_t answer[kAnswerBufferSize];
    uint32_t answerLength = sizeof answer;
    // No cancel flag is passed, so the user cannot cancel this wait; it ends with an answer or a
    // failure.
    if (!WaitForResponse(answer, &answerLength, nullptr)) {
        Note(WorkerNote::Record("Keine Antwort empfangen"));
        return false;
    }
    if (answerLength < 2) return false;
    m_error = ReportStatusWord(kSicctGeneral, StatusWord(answer, answerLength));
    return !m_error;
}
