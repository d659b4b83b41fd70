/*
 * Creates a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty, and
 * deletes it with its content on destruction. If creation fails the path stays empty and nothing
 * is deleted.
 */
#pragma once
// A folder of its own per test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/duror_core_XXXXXX";
        char* made = mkdtemp(tmpl.data());
        path_ = made ? made : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
