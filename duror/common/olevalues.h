#pragma once
// A small automation value layer: typed values (VARIANT), length-prefixed UTF-16 texts (BSTR) and
// arrays (SAFEARRAY) with the names automation code uses. Only what the parameter stream needs; the
// stream's byte format is the contract, not the memory layout of these types.
#include <cstdint>

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Interfaces are only ever carried as pointers; no objects exist here.
struct IUnknown;
struct IDispatch;

// A text: points at the UTF-16 units of one malloc block laid out as
// [uint32 byte length][units][0000]. Null is the empty text.
using BSTR = char16_t*;

// A copy of n units of p (zeros when p is null); null when the block cannot be had.
BSTR SysAllocStringLen(const char16_t* p, uint32_t n);
// A copy of the zero-terminated p; null for a null p.
BSTR SysAllocString(const char16_t* p);
void SysFreeString(BSTR s);  // accepts null
uint32_t SysStringByteLen(BSTR s);  // 0 for null
uint32_t SysStringLen(BSTR s);      // units; 0 for null

struct SAFEARRAYBOUND {
    uint32_t cElements;
    int32_t lLbound;
};

struct SAFEARRAY {
    uint16_t cDims;
    uint32_t cbElements;  // bytes per element
    VARTYPE vt;           // element type
    SAFEARRAYBOUND* rgsabound;  // cDims bounds
    void* pvData;         // the elements, contiguous, zero-filled on creation
};

// An array of elements of type vt (I2, I4, R4, R8, BSTR, DISPATCH, BOOL, VARIANT, UNKNOWN, UI1) with
// cDims >= 1 dimensions; null for another type, no dimension or when the memory cannot be had.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint16_t cDims, const SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lLbound, uint32_t cElements);
uint16_t SafeArrayGetDim(const SAFEARRAY* psa);  // 0 for null
// Frees the array, its BSTR elements and what its VARIANT elements own; accepts null.
void SafeArrayDestroy(SAFEARRAY* psa);

struct VARIANT {
    VARTYPE vt;
    union {
        int16_t iVal;
        int32_t lVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        uint8_t bVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        int16_t* piVal;
        int32_t* plVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        uint8_t* pbVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
    };
};

void VariantInit(VARIANT* v);  // VT_EMPTY
// Frees an owned BSTR or SAFEARRAY (never what a by-reference value points at), then VT_EMPTY.
void VariantClear(VARIANT* v);
