/*
 * Implements texts, arrays and variants on malloc blocks, with ownership running downwards: a
 * variant frees the text or array it holds, and an array frees its text and variant elements.
 * SafeArrayDestroy and VariantClear therefore call each other until nested values are gone. A text
 * pointer points just past its length prefix, so it must come from the allocators here and go back
 * through SysFreeString. Creation zero-fills the elements, which lets an array be destroyed at any
 * stage of being filled.
 */
#include "duror/common/olevalues.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLengthPrefix = sizeof(uint32_t);

// The byte length stored in front of a text's units.
uint32_t StoredByteLength(BSTR s) {
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(s) - kLengthPrefix, sizeof bytes);
    return bytes;
}

// Bytes per element of an array of vt; 0 for a type arrays do not hold.
uint32_t ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I2: return sizeof(int16_t);
    case VT_I4: return sizeof(int32_t);
    case VT_R4: return sizeof(float);
    case VT_R8: return sizeof(double);
    case VT_BSTR: return sizeof(BSTR);
    case VT_DISPATCH: return sizeof(IDispatch*);
    case VT_BOOL: return sizeof(VARIANT_BOOL);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_UNKNOWN: return sizeof(IUnknown*);
    case VT_UI1: return sizeof(uint8_t);
    default: return 0;
    }
}

// The element count of psa, or false when it does not fit a size_t.
bool CountElements(const SAFEARRAY* psa, size_t* count) {
    size_t n = 1;
    for (uint16_t i = 0; i < psa->cDims; ++i) {
        if (__builtin_mul_overflow(n, static_cast<size_t>(psa->rgsabound[i].cElements), &n)) return false;
    }
    *count = n;
    return true;
}

}  // namespace

BSTR SysAllocStringLen(const char16_t* p, uint32_t n) {
    // Keeps prefix, units and terminator within 32 bits: the largest n accepted is 2147483644,
    // giving 4294967288 bytes of units plus 6. For n = 3 the block is 4 + 6 + 2 = 12 bytes and the
    // prefix holds 6.
    if (n > (UINT32_MAX - kLengthPrefix - sizeof(char16_t)) / sizeof(char16_t)) return nullptr;
    const uint32_t bytes = n * static_cast<uint32_t>(sizeof(char16_t));
    auto* block = static_cast<unsigned char*>(std::malloc(kLengthPrefix + bytes + sizeof(char16_t)));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    if (p) {
        std::memcpy(block + kLengthPrefix, p, bytes);
    } else {
        std::memset(block + kLengthPrefix, 0, bytes);
    }
    std::memset(block + kLengthPrefix + bytes, 0, sizeof(char16_t));
    return reinterpret_cast<BSTR>(block + kLengthPrefix);
}

BSTR SysAllocString(const char16_t* p) {
    if (!p) return nullptr;
    uint32_t n = 0;
    while (p[n] != 0) ++n;
    return SysAllocStringLen(p, n);
}

void SysFreeString(BSTR s) {
    if (s) std::free(reinterpret_cast<unsigned char*>(s) - kLengthPrefix);
}

uint32_t SysStringByteLen(BSTR s) { return s ? StoredByteLength(s) : 0; }

uint32_t SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(char16_t); }

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint16_t cDims, const SAFEARRAYBOUND* rgsabound) {
    const uint32_t cb = ElementSize(vt);
    if (cb == 0 || cDims == 0 || !rgsabound) return nullptr;
    auto* psa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!psa) return nullptr;
    psa->cDims = cDims;
    psa->cbElements = cb;
    psa->vt = vt;
    psa->rgsabound = static_cast<SAFEARRAYBOUND*>(std::malloc(cDims * sizeof(SAFEARRAYBOUND)));
    if (!psa->rgsabound) {
        std::free(psa);
        return nullptr;
    }
    std::memcpy(psa->rgsabound, rgsabound, cDims * sizeof(SAFEARRAYBOUND));
    size_t count = 0;
    size_t bytes = 0;
    // Both products are checked before calloc runs. Bounds 3 and 4 of VT_I4 give 12 elements and
    // 48 bytes, while a bound of 0 elements still gets one byte and so a non-null pvData.
    if (!CountElements(psa, &count) || __builtin_mul_overflow(count, static_cast<size_t>(cb), &bytes) ||
        !(psa->pvData = std::calloc(bytes ? bytes : 1, 1))) {
        std::free(psa->rgsabound);
        std::free(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lLbound, uint32_t cElements) {
    const SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

uint16_t SafeArrayGetDim(const SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

void SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return;
    size_t count = 0;
    // The count is worked out from the bounds again, so they must stay as they were at creation,
    // or elements are missed or read past the end.
    if (psa->pvData && CountElements(psa, &count)) {
        if (psa->vt == VT_BSTR) {
            auto* texts = static_cast<BSTR*>(psa->pvData);
            for (size_t i = 0; i < count; ++i) SysFreeString(texts[i]);
        } else if (psa->vt == VT_VARIANT) {
            auto* values = static_cast<VARIANT*>(psa->pvData);
            for (size_t i = 0; i < count; ++i) VariantClear(&values[i]);
        }
    }
    std::free(psa->pvData);
    std::free(psa->rgsabound);
    std::free(psa);
}

void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    v->vt = VT_EMPTY;
}

void VariantClear(VARIANT* v) {
    if (!v) return;
    if ((v->vt & VT_BYREF) == 0) {
        // The array flag is tested first because an array of texts has vt 0x2008, which does not
        // equal VT_BSTR.
        if (v->vt & VT_ARRAY) {
            SafeArrayDestroy(v->parray);
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        }
    }
    // Also drops the freed pointer, so clearing the same variant again frees nothing twice.
    VariantInit(v);
}
