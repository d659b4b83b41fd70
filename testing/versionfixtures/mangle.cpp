// Makes broken copies of an ELF file for the version reader's tests.
//   versionfixture_mangle truncate IN OUT   the first half of IN: the section headers are gone
//   versionfixture_mangle badoffset IN OUT  the record section's offset points past the end
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/versionrecord_format.h"

namespace {

bool Load(const char* path, std::vector<char>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool Save(const char* path, const char* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// Moves the record section's offset to just past the end of the file.
bool BadOffset(std::vector<char>& bytes) {
    Elf64_Ehdr eh;
    if (bytes.size() < sizeof(eh)) return false;
    std::memcpy(&eh, bytes.data(), sizeof(eh));
    if (eh.e_shoff + uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr) > bytes.size() || eh.e_shstrndx >= eh.e_shnum)
        return false;
    auto header = [&](size_t i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, bytes.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof(sh));
        return sh;
    };
    const Elf64_Shdr strtab = header(eh.e_shstrndx);
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh = header(i);
        if (strtab.sh_offset + sh.sh_name >= bytes.size()) continue;
        if (std::strcmp(bytes.data() + strtab.sh_offset + sh.sh_name, platform::kVersionRecordSection) != 0) continue;
        sh.sh_offset = bytes.size() - sh.sh_size / 2;
        std::memcpy(bytes.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), &sh, sizeof(sh));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::vector<char> bytes;
    if (!Load(argv[2], &bytes)) return 1;
    const std::string mode = argv[1];
    if (mode == "truncate") return Save(argv[3], bytes.data(), bytes.size() / 2) ? 0 : 1;
    if (mode == "badoffset") return BadOffset(bytes) && Save(argv[3], bytes.data(), bytes.size()) ? 0 : 1;
    return 2;
}
