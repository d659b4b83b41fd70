#pragma once
// Holder of the three version-information functions used by GetModuleVersionInfo.
#include <cstdint>

class CVersionDll {
public:
    using SizeFn = uint32_t (*)(const char* path);
    using InfoFn = bool (*)(const char* path, uint32_t size, void* block);
    using QueryFn = bool (*)(const void* block, const char* subBlock, void** value, uint32_t* len);

    CVersionDll() = default;
    ~CVersionDll();
    CVersionDll(const CVersionDll&) = delete;
    CVersionDll& operator=(const CVersionDll&) = delete;

    // Binds the functions of the version reader (each only when still missing); true.
    bool Load();

    // Call the bound function, or give 0 when it is missing.
    uint32_t GetFileVersionInfoSize(const char* path) const;
    bool GetFileVersionInfo(const char* path, uint32_t size, void* block) const;
    bool VerQueryValue(const void* block, const char* subBlock, void** value, uint32_t* len) const;

    bool m_Loaded = false;
    SizeFn m_pGetFileVersionInfoSize = nullptr;
    InfoFn m_pGetFileVersionInfo = nullptr;
    QueryFn m_pVerQueryValue = nullptr;
};
