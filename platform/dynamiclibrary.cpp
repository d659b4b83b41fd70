#include "platform/dynamiclibrary.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool DynamicLibrary::Open(const std::string& absolutePath, std::string* error) {
    Close();
    if (absolutePath.empty() || absolutePath[0] != '/' || absolutePath.find('\0') != std::string::npos) {
        if (error) *error = "not an absolute path: " + absolutePath.substr(0, absolutePath.find('\0'));
        return false;
    }
    handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        if (error) *error = why ? why : "dlopen failed";
        return false;
    }
    return true;
}

void* DynamicLibrary::Symbol(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return dlsym(handle_, name);
}

void DynamicLibrary::Close() {
    if (handle_) dlclose(std::exchange(handle_, nullptr));
}

namespace {

bool EndsWithNoCase(const std::string& s, const char* suffix, size_t n) {
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

std::string VendorLibraryFileName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    if (EndsWithNoCase(name, ".dll", 4)) return "lib" + name.substr(0, name.size() - 4) + ".so";
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) return name;
    return "lib" + name + ".so";
}

DynamicLibrary OpenVendorLibrary(const std::string& name, const std::string& folder, std::string* error) {
    DynamicLibrary library;
    const std::string file = VendorLibraryFileName(name);
    if (file.empty()) {
        if (error) *error = "not a vendor library name: " + name.substr(0, name.find('\0'));
        return library;
    }
    library.Open(folder + "/" + file, error);
    return library;
}

}  // namespace platform
