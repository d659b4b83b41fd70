/*
 * Gives a test a scratch folder that is deleted with its contents, and moves whole files as raw
 * bytes. If mkdtemp fails, path_ stays empty and nothing is deleted.
 */
#include "tests/brenvik/brenvik_testutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brenvik_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brenvik-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that can't be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace brenvik_test
