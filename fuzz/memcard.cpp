// The memory-card emulator: a card whose memory image (header, ATR object, DIR, files) and ATR come
// from the input, on the fake PC/SC layer with the memory-card stand-in library, answering the
// input's APDUs one after another with a response buffer of the chosen capacity each.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "duror/common/cpcscdata.h"
#include "duror/duror/PCSCDeviceSync.h"
#include "fuzz/bcs_exchange.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_log.h"
#include "testing/fake_pcsc/fakepcsc.h"
#include "testing/vendor/zoqsync_control.h"

namespace {

constexpr const char* kReader = "Card Reader 0";
const std::vector<uint8_t> kAtrs[] = {{0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91},
                                      {0x3B, 0x04, 0x92, 0x23, 0x10, 0x84},
                                      {0x3B, 0x04, 0x49, 0x32, 0x43, 0x2E}};

// The stand-in's control functions over a handle of this process's own, so that its image
// survives the emulator's unload after every command.
struct Standin {
    Standin() {
        void* handle = dlopen(VENDOR_ZOQSYNC_FOLDER "/libzoqsyncapi.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle) std::abort();
        reset = reinterpret_cast<ZoqSyncResetFn>(dlsym(handle, "zoqsync_reset"));
        setImage = reinterpret_cast<ZoqSyncSetImageFn>(dlsym(handle, "zoqsync_set_image"));
        if (!reset || !setImage) std::abort();
    }
    ZoqSyncResetFn reset = nullptr;
    ZoqSyncSetImageFn setImage = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    static const Standin standin;
    fuzz::Input in(data, size);
    const uint8_t choice = in.Byte();
    std::vector<uint8_t> atr = choice < 3 ? kAtrs[choice] : in.Part();
    const std::vector<uint8_t> image = in.Bytes(in.Word() % 1025u);

    standin.reset();
    standin.setImage(image.data(), static_cast<uint32_t>(image.size()));
    fakepcsc::FakePcsc fake;
    fakepcsc::Reader& reader = fake.AddReader(kReader, true, atr);
    reader.protocol = pcsc::kProtocolT0;
    CPCSCData pcscData{&fake};
    if (fake.EstablishContext(&pcscData.Context) != pcsc::kSuccess) return 0;
    pcscData.ReaderName = kReader;
    pcscData.VendorFolder = VENDOR_ZOQSYNC_FOLDER;
    CPCSCDeviceSync sync{pcscData};
    while (in.Left() > 0) {
        const uint16_t capacity = in.Byte() * 2u;
        fuzz::BcsExchange([&](CBCSCommand* c, CBCSResponse* r) { return sync.ExecuteCmd(c, r); }, 0, in.Part(),
                          capacity);
    }
    return 0;
}
