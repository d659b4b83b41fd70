#include "platform/dynamiclibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "duror/duror/vendor_abi.h"

namespace {

using platform::DynamicLibrary;

const std::string kStandIn = CTAPI_SIM;
const std::string kUnresolved = CTAPI_SIM_UNRESOLVED;

// Whether path is mapped now, without loading it.
bool Loaded(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

TEST(VendorLibraryFileName, NameTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"Ostmera.dll", "libOstmera.so"}, {"TRAVLIN.DLL", "libTRAVLIN.so"}, {"libx.so", "libx.so"},
        {"x", "libx.so"},                 {"", ""},                         {"../x.dll", ""},
        {"a/b.dll", ""},                  {"/abs/libx.so", ""},             {"..", ""},
        {std::string("x\0y.dll", 7), ""},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(platform::VendorLibraryFileName(name), file) << name;
}

TEST(DynamicLibrary, LoadsAndResolvesSymbols) {
    DynamicLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Open(kStandIn, &error)) << error;
    EXPECT_NE(lib.Symbol("CT_data"), nullptr);
    EXPECT_EQ(lib.Symbol("GetFWVersion"), nullptr);
    // Hidden symbols of the module are not reachable.
    EXPECT_EQ(lib.Symbol("_ZN8ctapisim8TheStateEv"), nullptr);
}

TEST(DynamicLibrary, RefusesWhatItMustNotLoad) {
    const std::string relative = "lib/" + kStandIn.substr(kStandIn.rfind('/') + 1);
    for (const std::string& path : {relative, std::string("libctapi_sim.so"), std::string(), kUnresolved,
                                    std::string("/nonexistent/libx.so")}) {
        DynamicLibrary lib;
        std::string error;
        EXPECT_FALSE(lib.Open(path, &error)) << path;
        EXPECT_FALSE(lib.IsOpen()) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
    // The unresolved function is named: every symbol is bound at load, not at the first call.
    std::string error;
    DynamicLibrary lib;
    EXPECT_FALSE(lib.Open(kUnresolved, &error));
    EXPECT_NE(error.find("ctapi_sim_function_nobody_defines"), std::string::npos) << error;
}

TEST(DynamicLibrary, UnloadsOnceWhenTheLastOwnerGoes) {
    ASSERT_FALSE(Loaded(kStandIn));
    {
        DynamicLibrary first;
        ASSERT_TRUE(first.Open(kStandIn));
        DynamicLibrary second(std::move(first));
        EXPECT_FALSE(first.IsOpen());
        {
            DynamicLibrary third;
            third = std::move(second);
            EXPECT_TRUE(Loaded(kStandIn));
        }
        // The moved-from objects hold nothing to close.
        EXPECT_FALSE(Loaded(kStandIn));
    }
    EXPECT_FALSE(Loaded(kStandIn));
}

TEST(DynamicLibrary, ReleaseKeepsTheLibraryMapped) {
    ASSERT_FALSE(Loaded(kStandIn));
    {
        DynamicLibrary lib;
        ASSERT_TRUE(lib.Open(kStandIn));
        lib.Release();
        EXPECT_FALSE(lib.IsOpen());
    }
    void* h = dlopen(kStandIn.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    dlclose(h);
    dlclose(h);  // the reference that was given up
    EXPECT_FALSE(Loaded(kStandIn));
}

TEST(OpenVendorLibrary, LooksOnlyInTheFolder) {
    std::string error;
    DynamicLibrary lib = platform::OpenVendorLibrary("ctapi_sim.DLL", Folder(kStandIn), &error);
    EXPECT_TRUE(lib.IsOpen()) << error;
    EXPECT_NE(lib.Symbol("CT_init"), nullptr);

    for (const char* name : {"ctapi_sim.dll", "../lib/libctapi_sim.so", ""}) {
        DynamicLibrary none = platform::OpenVendorLibrary(name, "/nonexistent", &error);
        EXPECT_FALSE(none.IsOpen()) << name;
    }
    EXPECT_FALSE(platform::OpenVendorLibrary("../libctapi_sim.so", Folder(kStandIn) + "/x").IsOpen());
    EXPECT_STREQ(platform::kVendorFolder, "/usr/lib/verolt");
}

TEST(OpenVendorLibrary, FirmwareCheckStandInsByFolder) {
    const std::string file = std::string(VENDOR_FWCHECK_FOLDER) + "/libduradazodevor.so";
    ASSERT_FALSE(Loaded(file));
    {
        std::string error;
        DynamicLibrary lib = platform::OpenVendorLibrary(DUROR_FWCHECK_LIBRARY, VENDOR_FWCHECK_FOLDER, &error);
        ASSERT_TRUE(lib.IsOpen()) << error;
        EXPECT_NE(lib.Symbol(DUROR_FWCHECK_FUNCTION), nullptr);
        EXPECT_EQ(lib.Symbol("GetFWVersionX"), nullptr);
        DynamicLibrary moved(std::move(lib));
        EXPECT_TRUE(Loaded(file));
    }
    EXPECT_FALSE(Loaded(file));

    DynamicLibrary without = platform::OpenVendorLibrary(DUROR_FWCHECK_LIBRARY, VENDOR_FWCHECK_NOEXPORT_FOLDER);
    ASSERT_TRUE(without.IsOpen());
    EXPECT_EQ(without.Symbol(DUROR_FWCHECK_FUNCTION), nullptr);
    std::string error;
    EXPECT_FALSE(platform::OpenVendorLibrary(DUROR_FWCHECK_LIBRARY, VENDOR_EMPTY_FOLDER, &error).IsOpen());
    EXPECT_FALSE(error.empty());
}

}  // namespace
