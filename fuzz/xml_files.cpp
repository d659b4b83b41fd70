#include "fuzz/xml_files.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "fuzz/fuzz_input.h"

namespace fuzz {

std::string DataFile(const char* name) {
    static const std::string folder = [] {
        setenv("VEROLT_COMMON_APPDATA", ScratchDir().c_str(), 1);
        const std::string path = ScratchDir() + "/Verolt/CtApi";
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        return path;
    }();
    return folder + "/" + name;
}

}  // namespace fuzz
