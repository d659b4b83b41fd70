#pragma once
// Version information of a file or loaded module (normally the program itself): its string
// values for one translation, a translation search with fallbacks, and fillers that put named
// version strings into the "%s" placeholders of a text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CVersionInfo {
public:
    // Loads the running program's own record.
    CVersionInfo();
    // Loads the record of fileName when one is given; stays empty otherwise.
    explicit CVersionInfo(const char* fileName);
    virtual ~CVersionInfo();
    CVersionInfo(const CVersionInfo&) = delete;
    CVersionInfo& operator=(const CVersionInfo&) = delete;

    virtual bool Load(const char* fileName);
    // module: a dlopen handle; null means the program's own executable.
    virtual bool Load(void* module);

    bool LoadFile(const char* fileName);
    // Takes a block as the version reader returns it (in-memory records).
    bool LoadBlock(std::vector<uint8_t> block);
    void Reset();
    bool IsEmpty() const { return block_.empty(); }

    int FindTranslation(uint16_t language, uint16_t codePage, bool exact) const;
    bool GetTranslation(int index, uint16_t* language, uint16_t* codePage) const;
    bool SetCurrentTranslation(int index);
    int TranslationCount() const { return translationCount_; }

    // The fixed information (52 bytes), or null when empty.
    const uint8_t* FixedInfo() const { return fixedInfo_; }

    // Copies the value of name for translation index (negative: the current one) into buffer,
    // cut to size - 1 bytes on a UTF-8 boundary; buffer[0] is 0 on failure.
    bool QueryString(char* buffer, size_t size, const char* name, int index) const;
    bool GetFileVersionText(char* buffer, size_t size, int index, bool dotted, int parts) const;
    bool GetProductVersionText(char* buffer, size_t size, int index, bool dotted, int parts) const;

    enum class FillResult { Ok, NoFit, Failed };
    // Fills the "%s" placeholders of text (at most size - 1 bytes long) with the named values in
    // order; "%%" in a filled segment becomes "%", after the last placeholder it stays. Any other
    // conversion stays as plain text. On failure text is unchanged.
    FillResult FillText(std::string* text, size_t size, int index, const std::vector<const char*>& names) const;

    // In place on a buffer of size bytes holding a terminated text.
    bool FillFormatV(char* buffer, size_t size, int index, const std::vector<const char*>& names) const;
    template <typename... Names>
    bool FillFormat(char* buffer, size_t size, int index, Names... names) const {
        return FillFormatV(buffer, size, index, std::vector<const char*>{names...});
    }

private:
    std::vector<uint8_t> block_;
    const uint8_t* fixedInfo_ = nullptr;
    const uint8_t* translations_ = nullptr;
    int translationCount_ = 0;
    int currentTranslation_ = 0;

    bool TakeBlock();
};

// "1, 2, 3, 4" -> "1.2.3.4" in place; with parts > 0 at most that many parts remain.
void FormatVersionText(char* text, size_t size, int parts);

// Calls the module's "DllGetVersion" with an info block of size bytes whose first field is size.
bool GetDllVersion(void* info, void* module, uint32_t size);

// Four 16-bit parts in one value, the first part in the highest bits.
struct VersionNumber {
    uint64_t value = 0;

    uint32_t Major() const { return uint32_t(value >> 48); }
    uint64_t MajorMinor() const { return value >> 32; }
    uint64_t MajorMinorBuild() const { return value >> 16; }
    uint32_t Revision() const { return uint32_t(value & 0xFFFF); }
    // text holds a format with up to four integer conversions; it is replaced by the format
    // applied to the four parts, cut to size - 1 bytes.
    bool Format(char* text, size_t size) const;
};

// Length of the longest prefix of text[0..len) that ends on a UTF-8 code-point boundary and has
// at most limit bytes.
size_t Utf8CutLength(const char* text, size_t len, size_t limit);
