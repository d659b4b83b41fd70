#pragma once
// Per-reader switches of the PC/SC paths, read from "ctqlmreaders.xml" in the shared data folder:
// one block of defaults and reader entries chosen by a piece of the PC/SC reader name.
#include <cstdint>
#include <string>

class TiXmlNode;

class CReaderFeatures {
public:
    // Every feature at its default and FilePath built; nothing is read.
    CReaderFeatures();
    // The same, then LoadFeatures(readerName).
    explicit CReaderFeatures(const char* readerName);
    CReaderFeatures(const CReaderFeatures&) = default;
    CReaderFeatures& operator=(const CReaderFeatures&) = default;
    virtual ~CReaderFeatures();

    // Reads the file for that reader: "DefaultValues" first, then every "Readers" entry whose "Name"
    // occurs in readerName (case-sensitive), the last one carrying an element winning. A missing or
    // malformed file, or another root, leaves every value as it was (ReaderFound false).
    void LoadFeatures(const char* readerName);
    // <common data>/Verolt/CtApi/ctqlmreaders.xml, creating both folders.
    void BuildFeaturesFilePath();
    // FilePath, built first when it is empty.
    std::string GetFeaturesFilePath();

    // True when node has a first child (its value is the element's text).
    static bool HasElementText(const TiXmlNode* node);
    // False for a missing node or one without text; else whether the text is "true" in any letter case.
    static bool IsTrueElement(const TiXmlNode* node);

    std::string FilePath;
    std::string CtApiDllName;
    std::string SecurePinEntryModule;  // file name of the secure PIN entry provider module
    bool UseSecurePinEntryModule = false;
    bool HBCI = false;
    bool SynchronousChipCards = false;
    bool ProcessorChipCards = false;
    bool Contactless = false;
    bool Format2PINWorkAround = false;
    bool ReaderFound = false;  // at least one reader entry matched
    uint16_t AbsolutePort = 0;
    bool SupportsSecurePinEntry = false;
    bool UseIODialog = false;

private:
    // Reads the eleven feature elements of block; with onlyPresent, bools without text are left alone.
    void ReadBlock(const TiXmlNode* block, bool onlyPresent);
};
