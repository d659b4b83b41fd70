// The bytes of an automation value: numbers little-endian, texts as [byte length][UTF-16 units][0000],
// arrays element by element, VARIANT array elements as [index][size][type][bytes].
#include <bit>
#include <cstdlib>

#include "duror/common/cparameterstream.h"
#include "duror/common/paramstreambytes.h"

namespace {

constexpr uint64_t kEntryHeader = 10;  // index, size, type of a VARIANT array element
constexpr uint64_t kTextOverhead = 6;  // byte length in front, terminator behind

uint64_t ElementCount(const SAFEARRAY* psa) {
    uint64_t n = 1;
    for (uint16_t i = 0; i < psa->cDims; ++i) {
        if (__builtin_mul_overflow(n, static_cast<uint64_t>(psa->rgsabound[i].cElements), &n)) return UINT64_MAX;
    }
    return n;
}

// Walks one value: returns its size and, with out, writes its bytes. A writing walk is only started
// on a value whose measured size lies in 1 to UINT32_MAX, so every part of it fits as measured.
class VariantWalk {
public:
    static uint64_t Measure(const VARIANT& v, int depth) {
        const uint64_t size = Walk(v, depth, nullptr);
        return size > UINT32_MAX ? 0 : size;
    }

    static uint64_t Walk(const VARIANT& v, int depth, ParamStreamWriter* out) {
        if (depth > CParameterStream::kMaxVariantDepth) return 0;
        const VARTYPE base = v.vt & ~(VT_ARRAY | VT_BYREF);
        if (v.vt & VT_ARRAY) {
            const SAFEARRAY* psa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
            return psa ? Array(base, *psa, depth, out) : 0;
        }
        if (v.vt & VT_BYREF) return ByReference(base, v, depth, out);
        switch (base) {
        case VT_I2: return Number<uint16_t>(v.iVal, out);
        case VT_BOOL: return Number<uint16_t>(v.boolVal, out);
        case VT_UI1: return Number<uint8_t>(v.bVal, out);
        case VT_I4: return Number<uint32_t>(v.lVal, out);
        case VT_R4: return Number<uint32_t>(std::bit_cast<uint32_t>(v.fltVal), out);
        case VT_R8: return Number<uint64_t>(std::bit_cast<uint64_t>(v.dblVal), out);
        case VT_DISPATCH:
        case VT_UNKNOWN: return Zeros(4, out);  // no interface has a byte form here
        case VT_BSTR: return Text(v.bstrVal, false, out);
        default: return 0;  // VT_VARIANT held directly included
        }
    }

private:
    template <typename T, typename V>
    static uint64_t Number(V value, ParamStreamWriter* out) {
        const auto bits = static_cast<T>(value);
        if (out) {
            if constexpr (sizeof(T) == 1) out->U8(bits);
            if constexpr (sizeof(T) == 2) out->U16(bits);
            if constexpr (sizeof(T) == 4) out->U32(bits);
            if constexpr (sizeof(T) == 8) out->U64(bits);
        }
        return sizeof(T);
    }

    static uint64_t Zeros(uint64_t n, ParamStreamWriter* out) {
        if (out) out->Zeros(n);
        return n;
    }

    // An empty or missing text has no bytes, except as an array element, which keeps its frame.
    static uint64_t Text(BSTR s, bool element, ParamStreamWriter* out) {
        const uint32_t bytes = SysStringByteLen(s);
        if (bytes == 0 && !element) return 0;
        if (out) {
            out->U32(bytes);
            for (uint32_t i = 0; i < bytes; ++i) out->U8(static_cast<uint8_t>(s[i / 2] >> (8 * (i % 2))));
            out->U16(0);
        }
        return bytes + kTextOverhead;
    }

    static uint64_t ByReference(VARTYPE base, const VARIANT& v, int depth, ParamStreamWriter* out) {
        switch (base) {
        case VT_I2: return v.piVal ? Number<uint16_t>(*v.piVal, out) : 0;
        case VT_BOOL: return v.pboolVal ? Number<uint16_t>(*v.pboolVal, out) : 0;
        case VT_UI1: return v.pbVal ? Number<uint8_t>(*v.pbVal, out) : 0;
        case VT_I4: return v.plVal ? Number<uint32_t>(*v.plVal, out) : 0;
        case VT_R4: return v.pfltVal ? Number<uint32_t>(std::bit_cast<uint32_t>(*v.pfltVal), out) : 0;
        case VT_R8: return v.pdblVal ? Number<uint64_t>(std::bit_cast<uint64_t>(*v.pdblVal), out) : 0;
        // A 64-bit interface pointer has no 4-byte form: the size stays, the bytes are zeros.
        case VT_DISPATCH: return v.ppdispVal ? Zeros(4, out) : 0;
        case VT_UNKNOWN: return v.ppunkVal ? Zeros(4, out) : 0;
        case VT_BSTR: return v.pbstrVal ? Text(*v.pbstrVal, false, out) : 0;
        case VT_VARIANT: return v.pvarVal ? Walk(*v.pvarVal, depth + 1, out) : 0;
        default: return 0;
        }
    }

    // The element size the walk reads for an array of base; 0 when it reads none.
    static uint32_t ReadSize(VARTYPE base) {
        switch (base) {
        case VT_I4: return sizeof(int32_t);
        case VT_R4: return sizeof(float);
        case VT_R8: return sizeof(double);
        case VT_BSTR: return sizeof(BSTR);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
        }
    }

    static uint64_t Array(VARTYPE base, const SAFEARRAY& psa, int depth, ParamStreamWriter* out) {
        const uint64_t count = ElementCount(&psa);
        const uint32_t readSize = ReadSize(base);
        // Elements are only read from an array that holds them in the size they are read with.
        if (readSize && count && (!psa.pvData || psa.cbElements != readSize)) return 0;
        switch (base) {
        case VT_I2:
        case VT_BOOL: return Zeros(2, out);
        case VT_UI1: return Zeros(1, out);
        case VT_I4: return Elements<int32_t>(psa, count, 4, out, [](int32_t e) { return static_cast<uint32_t>(e); });
        case VT_R4: return Elements<float>(psa, count, 4, out, [](float e) { return std::bit_cast<uint32_t>(e); });
        case VT_R8: return Elements<double>(psa, count, 8, out, [](double e) { return std::bit_cast<uint64_t>(e); });
        case VT_DISPATCH:
        case VT_UNKNOWN: return count > UINT32_MAX / 4 ? 0 : Zeros(4 * count, out);
        case VT_BSTR: return Texts(static_cast<const BSTR*>(psa.pvData), count, out);
        case VT_VARIANT: return Variants(static_cast<const VARIANT*>(psa.pvData), count, depth, out);
        default: return 0;
        }
    }

    template <typename E, typename F>
    static uint64_t Elements(const SAFEARRAY& psa, uint64_t count, uint64_t width, ParamStreamWriter* out, F bits) {
        if (count > UINT32_MAX / width) return 0;
        if (out) {
            const auto* e = static_cast<const E*>(psa.pvData);
            for (uint64_t i = 0; i < count; ++i) {
                if constexpr (sizeof(E) == 8) {
                    out->U64(bits(e[i]));
                } else {
                    out->U32(bits(e[i]));
                }
            }
        }
        return width * count;
    }

    static uint64_t Texts(const BSTR* texts, uint64_t count, ParamStreamWriter* out) {
        uint64_t total = 0;
        for (uint64_t i = 0; i < count && total <= UINT32_MAX; ++i) total += Text(texts[i], true, out);
        return total;
    }

    static uint64_t Variants(const VARIANT* values, uint64_t count, int depth, ParamStreamWriter* out) {
        uint64_t total = 0;
        for (uint64_t i = 0; i < count && total <= UINT32_MAX; ++i) {
            const uint64_t size = Measure(values[i], depth + 1);
            if (out) {
                out->U32(static_cast<uint32_t>(i));
                out->U32(static_cast<uint32_t>(size));
                out->U16(values[i].vt);
                if (size) Walk(values[i], depth + 1, out);
            }
            total += size + kEntryHeader;
        }
        return total;
    }
};

}  // namespace

uint32_t CParameterStream::VariantDataSize(const VARIANT* variant) {
    return variant ? static_cast<uint32_t>(VariantWalk::Measure(*variant, 0)) : 0;
}

uint64_t CParameterStream::SafeArrayElementCount(const VARIANT* variant) {
    if (!variant || !(variant->vt & VT_ARRAY)) return 1;
    const SAFEARRAY* psa = (variant->vt & VT_BYREF) ? (variant->pparray ? *variant->pparray : nullptr) : variant->parray;
    return psa ? ElementCount(psa) : 1;
}

void CParameterStream::VariantToBytes(const VARIANT* variant, uint32_t* length, uint8_t** buffer) {
    if (!length || !buffer) return;
    const uint32_t size = VariantDataSize(variant);
    if (!*buffer || *length != size) {
        std::free(*buffer);
        *buffer = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        if (!*buffer) {
            *length = 0;
            return;
        }
    }
    *length = size;
    if (size == 0) return;
    ParamStreamWriter out(*buffer, size);
    VariantWalk::Walk(*variant, 0, &out);
}
