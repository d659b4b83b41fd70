/*
 * Routes the version-information calls through three function pointers, which Load points at the
 * platform's reader; until then the wrappers return 0 or false without calling anything.
 */
#include "duror/common/cversiondll.h"

#include "platform/versioninfo.h"

CVersionDll::~CVersionDll() { m_Loaded = false; }

bool CVersionDll::Load() {
    // The version reader is part of the program; binding cannot fail here.
    m_Loaded = true;
    // The pointers are public, so one set before Load is kept, and a repeated Load changes none of
    // them.
    if (!m_pGetFileVersionInfoSize) m_pGetFileVersionInfoSize = &platform::GetFileVersionInfoSize;
    if (!m_pGetFileVersionInfo) m_pGetFileVersionInfo = &platform::GetFileVersionInfo;
    if (!m_pVerQueryValue) m_pVerQueryValue = &platform::VerQueryValue;
    return true;
}

uint32_t CVersionDll::GetFileVersionInfoSize(const char* path) const {
    return m_pGetFileVersionInfoSize ? m_pGetFileVersionInfoSize(path) : 0;
}

bool CVersionDll::GetFileVersionInfo(const char* path, uint32_t size, void* block) const {
    return m_pGetFileVersionInfo ? m_pGetFileVersionInfo(path, size, block) : false;
}

bool CVersionDll::VerQueryValue(const void* block, const char* subBlock, void** value, uint32_t* len) const {
    return m_pVerQueryValue ? m_pVerQueryValue(block, subBlock, value, len) : false;
}
