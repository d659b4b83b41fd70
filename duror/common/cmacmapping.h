#pragma once
// Reader of "ClientTerminalMapping.xml": which card terminal (MAC and IP address) belongs to which
// thin client (known by MAC address, name or IP address). Nothing is cached: every call loads the file.
#include <cstdint>
#include <string>

class TiXmlDocument;

class CMACMapping {
public:
    CMACMapping() = default;
    virtual ~CMACMapping();

    // The "MacMappingFilePath" of duror.xml (redirections followed), else
    // <common data>/Verolt/CtApi/ClientTerminalMapping.xml. Creates no folder.
    static std::string GetMappingFilePath();
    // Loads the mapping file into doc; false (and "Error: ..." logged) when it cannot be loaded.
    static bool LoadMappingFile(TiXmlDocument* doc);

    // Appends every non-empty "TerminalIP", lower-cased and followed by ';', to targets.
    // Null targets: nothing happens.
    static void AppendTerminalIPs(std::string* targets);

    // Lookups by thin client. The key is lower-cased in place. Each buffer comes with a length that
    // holds its capacity in bytes on entry and the length of the answer on return. The terminal MAC
    // buffer needs at least 18 bytes, the IP buffer at least 16.
    static void GetTerminalByThinClientMAC(char* thinClientMac, char* terminalMac, int32_t* terminalMacLen,
                                           char* terminalIp = nullptr, int32_t* terminalIpLen = nullptr);
    static void GetTerminalByThinClientName(char* thinClientName, char* terminalMac, int32_t* terminalMacLen,
                                            char* terminalIp = nullptr, int32_t* terminalIpLen = nullptr);
    static void GetTerminalByThinClientIP(char* thinClientIp, char* terminalMac, int32_t* terminalMacLen);
    // The "TerminalIP" of the first entry whose "TerminalMAC" equals terminalMac (lower-cased in place).
    static void GetTerminalIPByTerminalMAC(char* terminalMac, char* terminalIp, int32_t* terminalIpLen);

    // False when the MAC address begins with an excluded vendor prefix (any letter case), else true.
    static bool IsAllowedVendor(std::string mac);
};
