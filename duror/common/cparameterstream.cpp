/*
 * Holds typed values under integer keys and converts the whole set to and from one flat byte
 * block. AddValue fills the map, also for Deserialize. Serialize writes the zero-ended name, five
 * 4-byte header fields and then the entries, and Deserialize reads them in the same order, so the
 * two must change together. The entry whose key is the number of values minus one is the result:
 * GetResultValue reads it and GetParameter refuses it. GetValue and Serialize hand out malloc
 * blocks that the caller must release with free.
 */
#include "duror/common/cparameterstream.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "duror/common/paramstreambytes.h"

namespace {

constexpr VARTYPE kI4ByRef = VT_I4 | VT_BYREF;
constexpr VARTYPE kBoolByRef = VT_BOOL | VT_BYREF;
constexpr uint64_t kFixedHeader = 21;  // name NUL and five 4-byte fields, n not counted
constexpr uint64_t kEntryHeader = 10;  // key, type, length

// The bytes a VT_I4 or VT_BOOL value (direct or by reference) carries; 0 for any other type.
uint32_t ParameterSize(VARTYPE type) {
    switch (type) {
    case VT_I4:
    case kI4ByRef: return 4;
    case VT_BOOL:
    case kBoolByRef: return 2;
    default: return 0;
    }
}

}  // namespace

std::atomic<uint32_t> CParameterStream::s_StreamIdCounter{0};

CParameterStream::CParameterStream() = default;

// A null or over-long name leaves the stream as the default constructor makes it, with no id drawn
// from the counter.
CParameterStream::CParameterStream(const char* name, uint32_t headerValue1, uint32_t headerValue2, uint32_t id) {
    if (!name || std::strlen(name) > kMaxNameLength) return;
    m_Name = name;
    m_HeaderValue1 = headerValue1;
    m_HeaderValue2 = headerValue2;
    m_Id = id != 0 ? id : NextStreamId();
}

CParameterStream::~CParameterStream() = default;

// fetch_add returns the old value, so the first id is 1, and threads calling at once get different
// ids.
uint32_t CParameterStream::NextStreamId() { return s_StreamIdCounter.fetch_add(1) + 1; }

// The first value for a key stays; a repeat is ignored without notice. The bytes are copied, so
// data need not outlive the call.
void CParameterStream::AddValue(int32_t key, VARTYPE type, const void* data, uint32_t length) {
    if (m_Values.count(key)) return;
    try {
        std::vector<uint8_t> bytes;
        // A by-reference VT_I4 given without bytes becomes four zero bytes, which meets the length
        // of 4 that GetParameter and GetResultValue demand.
        if (type == kI4ByRef && length == 0) {
            bytes.assign(4, 0);
        } else if (length > 0) {
            if (!data) return;
            const auto* p = static_cast<const uint8_t*>(data);
            bytes.assign(p, p + length);
        }
        m_Values.emplace(key, CValue(key, type, std::move(bytes)));
    } catch (const std::bad_alloc&) {
        // Not stored: the stream stays as it was.
    }
}

int CParameterStream::GetValue(int32_t key, VARTYPE* type, uint8_t** data, uint32_t* length) const {
    const auto it = m_Values.find(key);
    if (it == m_Values.end() || !type || !data || !length) return 0;
    const CValue& value = it->second;
    // At least one byte is asked for, since malloc(0) may return null and an empty value would
    // then look like a failure.
    auto* copy = static_cast<uint8_t*>(std::malloc(value.Length() ? value.Length() : 1));
    if (!copy) return 0;
    if (value.Length()) std::memcpy(copy, value.Data(), value.Length());
    *type = value.Type();
    *data = copy;
    *length = value.Length();
    return 1;
}

void CParameterStream::RemoveValue(int32_t key) { m_Values.erase(key); }

// Three values under keys 0, 1 and 2 give a limit of 2: keys 0 and 1 can be read here, key 2 is
// the result. Type and length must match exactly, so buffer receives 4 or 2 bytes.
int CParameterStream::GetParameter(int32_t key, VARTYPE type, void* buffer) const {
    const uint32_t size = ParameterSize(type);
    // Signed and wide: a negative key is a parameter, and an empty stream has none.
    if (size == 0 || !buffer || static_cast<int64_t>(key) >= static_cast<int64_t>(m_Values.size()) - 1) return 0;
    const auto it = m_Values.find(key);
    if (it == m_Values.end() || it->second.Type() != type || it->second.Length() != size) return 0;
    std::memcpy(buffer, it->second.Data(), size);
    return 1;
}

// Reports no outcome: buffer keeps its old content when there is no fitting result, so a caller
// can tell only by presetting it.
void CParameterStream::GetResultValue(void* buffer) const {
    if (!buffer || m_Values.empty()) return;
    const int64_t last = static_cast<int64_t>(m_Values.size()) - 1;
    if (last > INT32_MAX) return;
    const auto it = m_Values.find(static_cast<int32_t>(last));
    if (it == m_Values.end() || it->second.Type() != kI4ByRef || it->second.Length() != 4) return;
    std::memcpy(buffer, it->second.Data(), 4);
}

int CParameterStream::Serialize(uint8_t** buffer, uint32_t* size) const {
    if (!buffer || !size) return 0;
    // Summed in 64 bits so that the check against UINT32_MAX sees the true total. A two-character
    // name with one 4-byte value needs 2 + 21 + 4 + 10 = 37 bytes.
    uint64_t total = m_Name.size() + kFixedHeader;
    for (const auto& [key, value] : m_Values) total += value.Length() + kEntryHeader;
    if (total > UINT32_MAX) return 0;
    auto* block = static_cast<uint8_t*>(std::malloc(total));
    if (!block) return 0;
    ParamStreamWriter out(block, total);
    out.Put(m_Name.data(), m_Name.size());
    out.U8(0);
    out.U32(m_Version);
    out.U32(m_HeaderValue1);
    out.U32(m_Id);
    out.U32(m_HeaderValue2);
    out.U32(m_HeaderValue3);
    for (const auto& [key, value] : m_Values) {
        out.U32(static_cast<uint32_t>(key));
        out.U16(value.Type());
        out.U32(value.Length());
        out.Put(value.Data(), value.Length());
    }
    *buffer = block;
    *size = static_cast<uint32_t>(total);
    return 1;
}

int CParameterStream::Deserialize(const uint8_t* block, uint32_t size) {
    if (!block) return 0;
    // The name ends within its 32-byte field, and never past the block.
    const size_t field = size < kMaxNameLength + 1 ? size : kMaxNameLength + 1;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(block, 0, field));
    if (!nul) return 0;
    uint64_t pos = static_cast<uint64_t>(nul - block) + 1;
    const auto remaining = [&]() { return size - pos; };

    // Check before taking anything, so that a refused block leaves the stream as it was.
    uint32_t version = m_Version;
    if (remaining() >= 4) {
        version = ParamStreamLe32(block + pos);
        pos += 4;
        if (version != kVersion) return 0;
    }
    m_Name.assign(reinterpret_cast<const char*>(block), static_cast<size_t>(nul - block));
    m_Version = version;
    // A short header is accepted: fields the block does not reach keep their current values.
    for (uint32_t* field : {&m_HeaderValue1, &m_Id, &m_HeaderValue2, &m_HeaderValue3}) {
        if (remaining() < 4) break;
        *field = ParamStreamLe32(block + pos);
        pos += 4;
    }
    // Entries join the values already held, and AddValue keeps the existing one when a key
    // repeats.
    while (remaining() >= kEntryHeader) {
        const auto key = static_cast<int32_t>(ParamStreamLe32(block + pos));
        const auto type = static_cast<VARTYPE>(block[pos + 4] | block[pos + 5] << 8);
        const uint64_t length = ParamStreamLe32(block + pos + 6);
        pos += kEntryHeader;
        // Tested before pos moves on, so pos never passes size and the unsigned subtraction in
        // remaining cannot wrap.
        if (length > remaining()) break;  // a cut-off entry ends the block
        AddValue(key, type, block + pos, static_cast<uint32_t>(length));
        pos += length;
    }
    return 1;
}
