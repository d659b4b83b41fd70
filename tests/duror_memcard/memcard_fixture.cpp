#include "tests/duror_memcard/memcard_fixture.h"

#include <dlfcn.h>

#include <algorithm>

#include <cstdio>

namespace memcard {

namespace {

void Put(Bytes& image, size_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<ptrdiff_t>(at));
}

// tag, length and the value 00 01 02 ... (n bytes)
Bytes Counting(Bytes header, size_t n) {
    for (size_t i = 0; i < n; ++i) header.push_back(static_cast<uint8_t>(i));
    return header;
}

std::string Hex(const uint8_t* p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        out += b;
    }
    return out;
}

std::string Num(uint32_t v) { return std::to_string(v); }

std::string Addr(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

template <typename Fn>
Fn Resolve(void* handle, const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

}  // namespace

Bytes ImageA() {
    Bytes image(256, 0);
    Put(image, 0x00, {0xA2, 0x13, 0x10, 0x91});
    Put(image, 0x04, Counting({0x43, 0x0B}, 11));
    Put(image, 0x11, {0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03});
    Put(image, 0x1A, Counting({0x53, 0x20}, 32));
    return image;
}

Bytes ImageB() {
    Bytes image = ImageA();
    Put(image, 0x11, {0x61, 0x09, 0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03});
    return image;
}

Bytes ImageC() {
    Bytes image(1024, 0);
    Put(image, 0x00, {0x92, 0x23, 0x10, 0x84});
    Put(image, 0x04, {0x30, 0x1C, 0x61, 0x0C, 0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03, 0x51, 0x01,
                      0x40, 0x61, 0x0C, 0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x04, 0x51, 0x01, 0x60});
    Put(image, 0x40, {0x53, 0x04, 0x01, 0x02, 0x03, 0x04});
    Put(image, 0x60, Counting({0x53, 0x82, 0x01, 0x20}, 288));
    return image;
}

Bytes ImageI2C(const Bytes& header, size_t size) {
    Bytes image(size, 0);
    Put(image, 0, header);
    return image;
}

std::string Describe(const ZoqSyncCall& c) {
    const std::string data = Hex(c.data, c.dataLength);
    switch (c.function) {
    case ZS_I2CInit:
        return "I2CInit(" + (c.hasParams ? Hex(c.params, sizeof c.params) : std::string("NULL")) + ", " +
               Num(c.args[0]) + ")";
    case ZS_I2CReadData: return "I2CRead(" + Num(c.args[0]) + ", " + Addr(c.args[1]) + ", " + Num(c.args[2]) + ")";
    case ZS_I2CWriteData:
        return "I2CWrite(" + Num(c.args[0]) + ", " + Addr(c.args[1]) + ", " + Num(c.args[2]) + ", " + data + ")";
    case ZS_2WBPReadData: return "2WBPRead(" + Num(c.args[0]) + ", " + Addr(c.args[1]) + ")";
    case ZS_3WBPReadData: return "3WBPRead(" + Num(c.args[0]) + ", " + Addr(c.args[1]) + ")";
    case ZS_2WBPWriteData: return "2WBPWrite(" + Num(c.args[0]) + ", " + Addr(c.args[1]) + ", " + data + ")";
    case ZS_3WBPWriteData:
        return "3WBPWrite(" + Num(c.args[0]) + ", " + Addr(c.args[1]) + ", " + Num(c.args[2]) + ", " + data + ")";
    case ZS_2WBPPresentPIN: return "2WBPPresentPIN(" + Num(c.args[0]) + ", " + data + ")";
    case ZS_3WBPPresentPIN: return "3WBPPresentPIN(" + Num(c.args[0]) + ", " + data + ")";
    case ZS_2WBPChangePIN: return "2WBPChangePIN(" + Num(c.args[0]) + ", " + Num(c.args[1]) + ", " + data + ")";
    case ZS_3WBPChangePIN: return "3WBPChangePIN(" + Num(c.args[0]) + ", " + Num(c.args[1]) + ", " + data + ")";
    case ZS_2WBPReadErrorCounter: return "2WBPReadErrorCounter()";
    default: return "uncalled " + Num(static_cast<uint32_t>(c.function));
    }
}

std::string Standin::LibraryPath(const char* folder) { return std::string(folder) + "/libzoqsyncapi.so"; }

void Standin::Open() {
    handle_ = dlopen(LibraryPath(VENDOR_ZOQSYNC_FOLDER).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    reset = Resolve<ZoqSyncResetFn>(handle_, "zoqsync_reset");
    setImage = Resolve<ZoqSyncSetImageFn>(handle_, "zoqsync_set_image");
    image = Resolve<ZoqSyncImageFn>(handle_, "zoqsync_image");
    setPin = Resolve<ZoqSyncSetPinFn>(handle_, "zoqsync_set_pin");
    setCounter = Resolve<ZoqSyncSetCounterFn>(handle_, "zoqsync_set_counter");
    acceptI2C = Resolve<ZoqSyncAcceptI2CFn>(handle_, "zoqsync_accept_i2c");
    fail = Resolve<ZoqSyncFailFn>(handle_, "zoqsync_fail");
    calls = Resolve<ZoqSyncCallsFn>(handle_, "zoqsync_calls");
    outOfImage = Resolve<ZoqSyncOutOfImageFn>(handle_, "zoqsync_out_of_image");
    ASSERT_TRUE(reset && setImage && image && setPin && setCounter && acceptI2C && fail && calls && outOfImage);
    reset();
}

void Standin::Release() {
    if (!handle_) return;
    EXPECT_EQ(outOfImage(), 0) << "an access outside the card image";
    for (const ZoqSyncCall& c : Calls()) EXPECT_EQ(Describe(c).rfind("uncalled", 0), std::string::npos) << Describe(c);
    dlclose(handle_);
    handle_ = nullptr;
    // The code under test released what it loaded: nothing of the stand-in is mapped any more.
    for (const char* folder : {VENDOR_ZOQSYNC_FOLDER, VENDOR_ZOQSYNC_NOEXPORT_FOLDER}) {
        void* still = dlopen(LibraryPath(folder).c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << folder;
        if (still) dlclose(still);
    }
}

std::vector<ZoqSyncCall> Standin::Calls() const {
    std::vector<ZoqSyncCall> out(ZOQSYNC_CALL_CAPACITY);
    const int n = calls(out.data(), ZOQSYNC_CALL_CAPACITY);
    out.resize(static_cast<size_t>(std::min(n, ZOQSYNC_CALL_CAPACITY)));
    return out;
}

std::vector<std::string> Standin::CallNames() const {
    std::vector<std::string> names;
    for (const ZoqSyncCall& c : Calls()) names.push_back(Describe(c));
    return names;
}

Bytes Standin::Image(size_t size) const {
    Bytes out(size, 0);
    image(out.data(), static_cast<uint32_t>(size));
    return out;
}

void MemcardTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(standin.Open());
    reader = &fake.AddReader(kReader, true, kAtrA);
    reader->protocol = pcsc::kProtocolT0;
    ASSERT_EQ(fake.EstablishContext(&data.Context), pcsc::kSuccess);
    data.ReaderName = kReader;
    data.VendorFolder = VENDOR_ZOQSYNC_FOLDER;
}

void MemcardTest::TearDown() { standin.Release(); }

void MemcardTest::Card(const Bytes& atr, const Bytes& image) {
    reader->atr = atr;
    standin.setImage(image.data(), static_cast<uint32_t>(image.size()));
}

Bytes MemcardTest::Send(const Bytes& apdu, uint16_t capacity, int8_t* result) {
    Bytes bytes = apdu;
    uint8_t dad = 0, sad = 2;
    uint16_t len = static_cast<uint16_t>(bytes.size());
    CBCSCommand command;
    command.SetData(&dad, &sad, bytes.data(), &len);
    ResponseBuffer response(capacity);
    const int8_t rc = sync.ExecuteCmd(&command, &response.response);
    if (result) *result = rc;
    return response.Answer();
}

}  // namespace memcard
