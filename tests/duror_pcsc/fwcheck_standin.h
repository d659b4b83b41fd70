#pragma once
// The firmware-check stand-in as a test sees it: its own dlopen handle of the same file as the
// code under test, so the record survives the code's dlclose, and its control functions.
#include <dlfcn.h>

#include <string>

#include "testing/vendor/fwcheck_control.h"

class FwCheckStandIn {
public:
    explicit FwCheckStandIn(const std::string& folder) : path_(folder + "/libduradazodevor.so") {
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) return;
        reset_ = reinterpret_cast<FwCheckResetFn>(dlsym(handle_, "fwcheck_reset"));
        script_ = reinterpret_cast<FwCheckScriptFn>(dlsym(handle_, "fwcheck_script"));
        hook_ = reinterpret_cast<FwCheckSetHookFn>(dlsym(handle_, "fwcheck_set_hook"));
        record_ = reinterpret_cast<FwCheckRecordFn>(dlsym(handle_, "fwcheck_record"));
        if (reset_) reset_();
    }
    ~FwCheckStandIn() { Drop(); }
    FwCheckStandIn(const FwCheckStandIn&) = delete;
    FwCheckStandIn& operator=(const FwCheckStandIn&) = delete;

    bool Ready() const { return handle_ && reset_ && script_ && hook_ && record_; }
    void Script(uint32_t v1, uint32_t v2 = 0, uint32_t v3 = 0) { script_(1, v1, v2, v3); }
    void Hook(FwCheckHook hook, void* argument) { hook_(hook, argument); }
    FwCheckRecord Record() const {
        FwCheckRecord r{};
        record_(&r);
        return r;
    }
    // Gives up the test's own handle.
    void Drop() {
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
    }
    // Whether anybody still holds the library.
    bool Mapped() const {
        void* h = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }

private:
    std::string path_;
    void* handle_ = nullptr;
    FwCheckResetFn reset_ = nullptr;
    FwCheckScriptFn script_ = nullptr;
    FwCheckSetHookFn hook_ = nullptr;
    FwCheckRecordFn record_ = nullptr;
};
