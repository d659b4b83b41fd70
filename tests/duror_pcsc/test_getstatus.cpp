// GET STATUS on the fake layer: functional units, the card slot state and the manufacturer object
// with the firmware-check stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/duror_pcsc/device_fixture.h"
#include "tests/duror_pcsc/fwcheck_standin.h"

namespace {

using fakepcsc::Call;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class GetStatusTest : public DeviceTest {
protected:
    fakepcsc::Reader& Use(const std::string& name, bool card = true) {
        fakepcsc::Reader& r = UseReader(name, card, {0x3B, 0x02, 0x14, 0x50});
        r.attributes[pcsc::kAttrVendorName] = {Text("Some Vendor")};
        r.attributes[pcsc::kAttrIccPresence] = {{2}};
        r.attributes[pcsc::kAttrIccInterfaceStatus] = {{0}};
        return r;
    }
    static Bytes Manufacturer(const std::string& name, const std::string& version) {
        return Cat({{0x46, static_cast<uint8_t>(15 + name.size())}, Text("ZUVUDPC/SC" + version), Text(name), {0x90, 0x00}});
    }
};

TEST_F(GetStatusTest, FunctionalUnits) {
    Use(kReader);
    EXPECT_EQ(Exec({0x20, 0x13, 0x00, 0x81, 0x00}, 6), (Outcome{0, {0x81, 0x01, 0x01, 0x90, 0x00}}));
    device.Features.SupportsSecurePinEntry = true;
    EXPECT_EQ(Exec({0x20, 0x13, 0x00, 0x81, 0x00}, 6), (Outcome{0, {0x81, 0x02, 0x01, 0x50, 0x90, 0x00}}));
    EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(GetStatusTest, SlotState) {
    struct Case {
        const char* name;
        Bytes presence;
        uint32_t interfaceCode;
        bool held;
        Outcome expected;
    };
    const Case cases[] = {
        {"present", {2}, pcsc::kSuccess, false, {0, {0x80, 0x01, 0x03, 0x90, 0x00}}},
        {"present, held", {1}, pcsc::kSuccess, true, {0, {0x80, 0x01, 0x05, 0x90, 0x00}}},
        {"absent", {0}, pcsc::kSuccess, false, {0, {0x80, 0x01, 0x00, 0x90, 0x00}}},
        {"presence 4", {4}, pcsc::kSuccess, false, {-1, Bytes(5, 0xEE)}},
        {"interface status fails", {2}, 0x80100017, false, {-127, {0x6F, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakepcsc::FakePcsc pcsc;
        fakepcsc::Reader& r = pcsc.AddReader(kReader, true);
        r.attributes[pcsc::kAttrIccPresence] = {c.presence};
        r.attributes[pcsc::kAttrIccInterfaceStatus] = {{0}, c.interfaceCode};
        CPCSCDevice d(pcsc, VENDOR_EMPTY_FOLDER);
        ChooseReader(pcsc, d, kReader);
        if (c.held) d.Data.CardHandle = pcsc.OpenHandle(kReader);
        for (uint8_t p1 : {0x00, 0x01}) {
            EXPECT_EQ(Exchange(d, {0x20, 0x13, p1, 0x80, 0x00}, 5), c.expected);
            EXPECT_EQ(pcsc.OpenHandles(), c.held ? 1 : 0);  // no probe left
        }
        const auto attribs = pcsc.Calls(Call::GetAttrib);
        ASSERT_GE(attribs.size(), 2u);
        EXPECT_EQ(attribs[0].arg1, pcsc::kAttrIccPresence);
        EXPECT_EQ(attribs[1].arg1, pcsc::kAttrIccInterfaceStatus);
        for (const auto& connect : pcsc.Calls(Call::Connect)) {
            EXPECT_EQ(connect.arg1, pcsc::kShareDirect);
            EXPECT_EQ(connect.arg2, pcsc::kProtocolUndefined);
        }
        EXPECT_EQ(pcsc.Count(Call::Connect), c.held ? 0u : 2u);
    }
}

TEST_F(GetStatusTest, ManufacturerWithoutTheLibrary) {
    Use(kReader);
    const Outcome o = Exec({0x20, 0x13, 0x00, 0x46, 0x00}, 36);
    EXPECT_EQ(o, (Outcome{0, Manufacturer(kReader, "v0000")}));
    EXPECT_EQ(o.answer.size(), 32u);
    EXPECT_EQ(o.answer[1], 0x1C);
    EXPECT_EQ(fake.OpenHandles(), 0);
}

int OpenHandlesDuringTheCall(void* fake) { return static_cast<fakepcsc::FakePcsc*>(fake)->OpenHandles(); }

TEST_F(GetStatusTest, ManufacturerAsksTheFirmwareCheck) {
    Use(kReader);
    const struct {
        uint32_t v1;
        std::string version;
    } cases[] = {{0x01020304, "v1234"}, {0x00090A41, std::string("v09\x0A" "A")}, {0, "v0000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        FwCheckStandIn standIn(VENDOR_FWCHECK_FOLDER);
        ASSERT_TRUE(standIn.Ready()) << dlerror();
        standIn.Script(c.v1, 0x11111111, 0x22222222);
        standIn.Hook(&OpenHandlesDuringTheCall, &fake);
        device.Data.VendorFolder = VENDOR_FWCHECK_FOLDER;
        EXPECT_EQ(Exec({0x20, 0x13, 0x00, 0x46, 0x00}, 36), (Outcome{0, Manufacturer(kReader, c.version)}));
        const FwCheckRecord rec = standIn.Record();
        EXPECT_EQ(rec.calls, 1);
        EXPECT_EQ(rec.context, device.Data.Context);
        EXPECT_STREQ(rec.name, kReader);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rec.nonNull[i], 1);
            EXPECT_EQ(rec.incoming[i], 0u);
        }
        EXPECT_EQ(rec.hookResult, 0);  // the probe was released before the call
        EXPECT_EQ(fake.OpenHandles(), 0);
        standIn.Drop();
        EXPECT_FALSE(standIn.Mapped());  // the code released the library
    }

    // The library without the function: "v0000", and released all the same.
    FwCheckStandIn without(VENDOR_FWCHECK_NOEXPORT_FOLDER);
    ASSERT_TRUE(without.Ready());
    device.Data.VendorFolder = VENDOR_FWCHECK_NOEXPORT_FOLDER;
    EXPECT_EQ(Exec({0x20, 0x13, 0x00, 0x46, 0x00}, 36), (Outcome{0, Manufacturer(kReader, "v0000")}));
    without.Drop();
    EXPECT_FALSE(without.Mapped());
}

TEST_F(GetStatusTest, ManufacturerBoundsAndFailures) {
    const std::string forty(40, 'N');
    const std::string long256(256, 'L');
    struct Case {
        std::string name;
        uint16_t capacity;
        uint32_t vendorCode;
        bool held;
        Outcome expected;
    };
    const Case cases[] = {
        {forty, 58, pcsc::kSuccess, false, {0, {0x67, 0x00}}},
        {forty, 59, pcsc::kSuccess, false, {0, Manufacturer(forty, "v0000")}},
        {forty, 59, pcsc::kSuccess, true, {0, Manufacturer(forty, "v0000")}},
        {long256, 300, pcsc::kSuccess, false, {-11, Bytes(300, 0xEE)}},
        {kReader, 64, 0x80100017, false, {-127, {0x6F, 0x00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        fakepcsc::FakePcsc pcsc;
        fakepcsc::Reader& r = pcsc.AddReader(c.name, true);
        r.attributes[pcsc::kAttrVendorName] = {Text("V"), c.vendorCode};
        CPCSCDevice d(pcsc, VENDOR_EMPTY_FOLDER);
        ChooseReader(pcsc, d, c.name);
        if (c.held) d.Data.CardHandle = pcsc.OpenHandle(c.name);
        EXPECT_EQ(Exchange(d, {0x20, 0x13, 0x00, 0x46, 0x00}, c.capacity), c.expected);
        EXPECT_EQ(pcsc.OpenHandles(), c.held ? 1 : 0);
        EXPECT_EQ(d.Data.CardHandle != 0, c.held);
    }
}

}  // namespace
