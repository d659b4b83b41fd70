/*
 * Reads a version block out of an ELF file and looks up values in it. Both file functions open the
 * file anew, let LocateBlock find the section and the claimed size, then read the block and have
 * CheckBlock walk its entries. A caller asks for the size, provides a buffer, has it filled and
 * then queries it with VerQueryValue. The query gets no buffer size and relies on the total in the
 * header, so it should be given a block that GetFileVersionInfo filled.
 */
#include "platform/versioninfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/versionrecord_format.h"

namespace platform {
namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a promoted int cannot hold a high byte of 0x80 or
// more shifted by 24.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// Rounds up to a multiple of 4: 107 becomes 108, and 108 stays.
uint64_t Align4(uint64_t v) { return (v + 3u) & ~uint64_t{3}; }

// Owns a read-only descriptor and the size seen at opening. If the open fails or the path is no
// regular file, size_ stays 0, so reads of one byte or more fail and callers need no separate open
// check.
class File {
public:
    explicit File(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {
        struct stat st{};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    uint64_t size() const { return size_; }
    // Reads exactly len bytes at off; false when the range passes the end of the file.
    bool Read(uint64_t off, uint64_t len, void* out) const {
        // Subtracting instead of adding off and len avoids overflow: with size 100 and offset 90,
        // a length of 20 exceeds the remaining 10.
        if (fd_ < 0 || off > size_ || len > size_ - off) return false;
        auto* p = static_cast<uint8_t*>(out);
        while (len > 0) {
            ssize_t n = ::pread(fd_, p, len, static_cast<off_t>(off));
            // 0 means the file became shorter after its size was taken.
            if (n <= 0) return false;
            p += n;
            off += static_cast<uint64_t>(n);
            len -= static_cast<uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

struct Section {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Finds the record section through the ELF64 section headers; every offset is checked against the file.
bool FindRecordSection(const File& file, Section* out) {
    Elf64_Ehdr eh;
    if (!file.Read(0, sizeof(eh), &eh)) return false;
    // The headers are read straight into the Elf64 structs, so other classes and byte orders are
    // refused.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return false;
    if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr)) return false;

    Elf64_Shdr first;
    if (!file.Read(eh.e_shoff, sizeof(first), &first)) return false;
    // Extended numbering keeps the real counts in the first section header.
    uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
    uint64_t strIndex = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
    if (count == 0 || strIndex >= count) return false;
    // The read above proved that e_shoff lies inside the file, so the subtraction cannot wrap. The
    // limit also bounds the allocation and the multiplication below.
    if (count > (file.size() - eh.e_shoff) / sizeof(Elf64_Shdr)) return false;

    std::vector<Elf64_Shdr> headers(count);
    if (!file.Read(eh.e_shoff, count * sizeof(Elf64_Shdr), headers.data())) return false;
    const Elf64_Shdr& strtab = headers[strIndex];
    // The size limit keeps a damaged header from causing a huge allocation.
    if (strtab.sh_type == SHT_NOBITS || strtab.sh_size == 0 || strtab.sh_size > file.size()) return false;
    std::vector<char> names(strtab.sh_size);
    if (!file.Read(strtab.sh_offset, strtab.sh_size, names.data())) return false;

    // Comparing the terminator too keeps a longer name with the same beginning from matching.
    const size_t wantLen = sizeof(kVersionRecordSection);  // with the terminator
    for (const Elf64_Shdr& sh : headers) {
        if (sh.sh_name >= names.size() || names.size() - sh.sh_name < wantLen) continue;
        if (std::memcmp(names.data() + sh.sh_name, kVersionRecordSection, wantLen) != 0) continue;
        // The first section with the name decides: if it has no bytes in the file or passes its
        // end, the search fails instead of going on.
        if (sh.sh_type == SHT_NOBITS) return false;
        if (sh.sh_offset > file.size() || sh.sh_size > file.size() - sh.sh_offset) return false;
        out->offset = sh.sh_offset;
        out->size = sh.sh_size;
        return true;
    }
    return false;
}

// Total size of a well-formed block of at most avail bytes, else 0.
uint32_t CheckBlock(const uint8_t* p, uint64_t avail) {
    if (avail < kVersionRecordHeaderSize) return 0;
    if (std::memcmp(p, "VREC", 4) != 0 || Le16(p + 4) != kVersionRecordFormat) return 0;
    const uint32_t count = Le16(p + 6);
    const uint32_t total = Le32(p + 8);
    if (total < kVersionRecordHeaderSize || total > avail) return 0;
    // pos is 64-bit and stays at or below total between steps, so the subtractions cannot wrap and
    // adding a 32-bit size cannot overflow.
    uint64_t pos = kVersionRecordHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        if (total - pos < kVersionEntryHeaderSize) return 0;
        const uint64_t nameSize = Le16(p + pos + 2);
        const uint64_t valueSize = Le32(p + pos + 4);
        pos += kVersionEntryHeaderSize;
        if (valueSize > total - pos) return 0;
        pos = (pos + valueSize + 3) & ~uint64_t{3};
        // Rounding up can itself pass the end, so pos is tested again before it is subtracted.
        if (pos > total || nameSize > total - pos) return 0;
        pos = (pos + nameSize + 3) & ~uint64_t{3};
        if (pos > total) return 0;
    }
    return total;
}

// Tests only the magic and the claimed size, enough to size a buffer. The claim may be smaller
// than the section; the entries are left to CheckBlock.
bool LocateBlock(const File& file, Section* section, uint32_t* total) {
    if (!FindRecordSection(file, section)) return false;
    uint8_t header[kVersionRecordHeaderSize];
    if (section->size < sizeof(header) || !file.Read(section->offset, sizeof(header), header)) return false;
    if (std::memcmp(header, "VREC", 4) != 0) return false;
    uint32_t claimed = Le32(header + 8);
    if (claimed < kVersionRecordHeaderSize || claimed > section->size) return false;
    *total = claimed;
    return true;
}

// Folds only A to Z, independent of the locale; other bytes, such as those of UTF-8 sequences,
// must be equal.
bool SameIgnoringAsciiCase(const char* a, size_t aLen, const uint8_t* b, size_t bLen) {
    if (aLen != bLen) return false;
    for (size_t i = 0; i < aLen; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

uint32_t GetFileVersionInfoSize(const char* path) {
    if (path == nullptr) return 0;
    File file(path);
    Section section;
    uint32_t total = 0;
    if (!LocateBlock(file, &section, &total)) return 0;
    std::vector<uint8_t> block(total);
    if (!file.Read(section.offset, total, block.data())) return 0;
    return CheckBlock(block.data(), block.size());
}

bool GetFileVersionInfo(const char* path, uint32_t size, void* block) {
    if (path == nullptr || block == nullptr) return false;
    File file(path);
    Section section;
    uint32_t total = 0;
    if (!LocateBlock(file, &section, &total) || total > size) return false;
    std::vector<uint8_t> bytes(total);
    // Checked again: the file may have changed since the size was asked.
    if (!file.Read(section.offset, total, bytes.data()) || CheckBlock(bytes.data(), total) != total) return false;
    std::memcpy(block, bytes.data(), total);
    return true;
}

// Walks the entries in file order and returns the first match. *value points into block, so it is
// valid only as long as that buffer; on false, *value and *len are untouched.
bool VerQueryValue(const void* block, const char* subBlock, void** value, uint32_t* len) {
    if (block == nullptr || subBlock == nullptr || value == nullptr) return false;
    const auto* p = static_cast<const uint8_t*>(block);
    if (std::memcmp(p, "VREC", 4) != 0) return false;
    const uint32_t count = Le16(p + 6);
    const uint32_t total = Le32(p + 8);
    // The query "\" becomes an empty name here, which is the name of the fixed information entry.
    if (subBlock[0] == '\\') ++subBlock;
    const size_t wantLen = std::strlen(subBlock);

    uint64_t pos = kVersionRecordHeaderSize;
    // pos <= total is tested first, because the unsigned subtraction after it would wrap
    // otherwise.
    for (uint32_t i = 0; i < count && pos <= total && total - pos >= kVersionEntryHeaderSize; ++i) {
        const uint64_t nameSize = Le16(p + pos + 2);
        const uint64_t valueSize = Le32(p + pos + 4);
        const uint64_t valueAt = pos + kVersionEntryHeaderSize;
        if (valueSize > total - valueAt) return false;
        const uint64_t nameAt = Align4(valueAt + valueSize);
        if (nameAt > total || nameSize > total - nameAt) return false;
        if (SameIgnoringAsciiCase(subBlock, wantLen, p + nameAt, nameSize)) {
            *value = const_cast<uint8_t*>(p + valueAt);
            if (len != nullptr) *len = static_cast<uint32_t>(valueSize);
            return true;
        }
        pos = Align4(nameAt + nameSize);
        if (pos > total) return false;
    }
    return false;
}

}  // namespace platform
