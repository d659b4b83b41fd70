#pragma once
// Shared libraries loaded at run time. DynamicLibrary owns one dlopen handle: every symbol is
// resolved at load (RTLD_NOW, so a library with an unresolved function does not load at all) and
// kept local to it (RTLD_LOCAL). Only absolute paths load: dlopen would search the library path
// for anything else. Vendor libraries are named by the Windows design's bare names and looked up
// only in one root-owned folder.
#include <string>

namespace platform {

// The root-owned folder of the vendor libraries.
inline constexpr const char kVendorFolder[] = "/usr/lib/verolt";

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();  // dlclose
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads absolutePath, closing what was held first. False for a relative path (nothing is
    // loaded) or when dlopen fails; error (optional) receives the reason.
    bool Open(const std::string& absolutePath, std::string* error = nullptr);
    bool IsOpen() const { return handle_ != nullptr; }
    // The address of name, or nullptr when it is missing or nothing is loaded.
    void* Symbol(const char* name) const;
    // Unloads now; nothing happens when nothing is loaded.
    void Close();
    // Gives up the handle without dlclose: the library stays mapped for the rest of the process.
    // For code that may still run inside it on a thread that cannot be stopped.
    void Release() { handle_ = nullptr; }

private:
    void* handle_ = nullptr;
};

// The file name of a vendor library: "X.dll" (any letter case of the extension) -> "libX.so", a
// name ending in ".so" as it is, any other bare name X -> "libX.so". "" for an empty name and for
// one holding '/', ".." or a NUL, which never load.
std::string VendorLibraryFileName(const std::string& name);

// Loads the vendor library name from folder (folder + "/" + VendorLibraryFileName(name)).
DynamicLibrary OpenVendorLibrary(const std::string& name, const std::string& folder = kVendorFolder,
                                 std::string* error = nullptr);

}  // namespace platform
