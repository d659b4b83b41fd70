/*
 * Checks the byte layouts of service discovery: the datagram and request templates that are filled
 * in, and the answers that CServiceInfo reads. The data is a run of elements made of a tag, a
 * length and a value, with numbers stored high byte first. Parse and Validate run over the same
 * answers because they do not agree: Parse may accept what Validate refuses. The remaining tests
 * cover the protocol list, the flags that record which fields are set, and the mapping of service
 * ids.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/duror_core/bytes.h"
#include "duror/common/cserviceinfo.h"


namespace {


}  // namespace

TEST(ServiceDiscoveryDatagram, InitAndSendForms) {
    ServiceDiscoveryDatagram d;
    d.Init(0xC0A80114, 4743, 0x0114);
    // A0 0E wraps the 14 bytes that follow: version under 80, address under 81 and reply port
    // under 82, where 4743 is 12 87.
    const Bytes expect = {0xA0, 0x0E, 0x80, 0x02, 0x01, 0x14, 0x81, 0x04,
                          0xC0, 0xA8, 0x01, 0x14, 0x82, 0x02, 0x12, 0x87};
    EXPECT_EQ(Bytes(d.Bytes(), d.Bytes() + 16), expect);
    ServiceDiscoveryDatagram t;
    t.InitFromText("192.168.1.20", 4743, 0x0114);
    EXPECT_EQ(Bytes(t.Bytes(), t.Bytes() + 16), expect);
    EXPECT_EQ(t.GetIPAddress(), 0xC0A80114u);
    EXPECT_EQ(t.GetReplyPort(), 4743);
    EXPECT_EQ(t.GetVersion(), 0x0114);

    // The version selects what is sent. 0x0100 and 0x010A go out without the two wrapper bytes,
    // hence 14 bytes from offset 2, and 0x0114 sends all 16. The unlisted 0x0113 gives length 0
    // and a null pointer.
    struct {
        uint16_t version;
        size_t length;
        size_t offset;
    } forms[] = {{0x0100, 14, 2}, {0x010A, 14, 2}, {0x0114, 16, 0}, {0x0113, 0, 0}};
    for (const auto& f : forms) {
        d.SetVersion(f.version);
        EXPECT_EQ(d.GetSendLength(), f.length) << f.version;
        if (f.length)
            EXPECT_EQ(d.GetSendData(), d.Bytes() + f.offset);
        else
            EXPECT_EQ(d.GetSendData(), nullptr);
    }
}

TEST(ServiceDiscoveryDatagram, NotADatagram) {
    ServiceDiscoveryDatagram d;
    // Without an address text nothing is filled in, not even the port and version passed along, so
    // the record stays all zero.
    d.InitFromText("", 4742, 0x0114);
    EXPECT_EQ(Bytes(d.Bytes(), d.Bytes() + 16), Bytes(16, 0));
    EXPECT_FALSE(d.IsDatagram());
    d.InitFromText(nullptr, 4742, 0x0114);
    EXPECT_FALSE(d.IsDatagram());
    // Fields set on a record without A0 read back as 0.
    d.SetIPAddress(0x01020304);
    d.SetReplyPort(5);
    d.SetVersion(0x0114);
    EXPECT_EQ(d.GetIPAddress(), 0u);
    EXPECT_EQ(d.GetReplyPort(), 0);
    EXPECT_EQ(d.GetVersion(), 0);
    EXPECT_EQ(d.GetSendLength(), 0u);
}

TEST(ServiceInfoFill, RequestAndRecordTemplates) {
    uint8_t req[14];
    // The EE filling exposes bytes that the template would leave unwritten.
    std::memset(req, 0xEE, sizeof(req));
    FillServiceDiscoveryRequest(req);
    EXPECT_EQ(Bytes(req, req + 14), (Bytes{0x80, 0x02, 0x01, 0x14, 0x81, 0x04, 0, 0, 0, 0, 0x82, 0x02, 0x12, 0x86}));
    uint8_t rec[72];
    std::memset(rec, 0xEE, sizeof(rec));
    FillServiceInfoRecord(rec);
    // Only tags and lengths, plus the version, are preset. The MAC value takes 12 to 17, the
    // 32-byte name 20 to 51 and the port 54 to 55; the last 16 bytes stay zero.
    Bytes expect(72, 0);
    const Bytes head = {0x80, 0x02, 0x01, 0x14, 0x81, 0x04};
    std::copy(head.begin(), head.end(), expect.begin());
    expect[10] = 0x83;
    expect[11] = 0x06;
    expect[18] = 0x84;
    expect[19] = 0x20;
    expect[52] = 0x82;
    expect[53] = 0x02;
    EXPECT_EQ(Bytes(rec, rec + 72), expect);
    // A null target is accepted and nothing is written.
    FillServiceDiscoveryRequest(nullptr);
    FillServiceInfoRecord(nullptr);
}

TEST(ServiceInfo, ParseAndValidateTable) {
    const Bytes complete = Cat({kVersion, kAddress, kPort, kMac, kName});
    // 0x21 announces 33 characters, one more than a name may have; with tag and length that makes
    // 35 bytes.
    Bytes name33 = {0x84, 0x21};
    name33.resize(35, 'N');
    // Six elements of three bytes plus two zero bytes fill the announced 20. The ids run from 0x10
    // to 0x15, so the best one is 0x15.
    Bytes list20 = {0x85, 0x14};
    for (int i = 0; i < 6; ++i) list20.insert(list20.end(), {0x8A, 0x01, uint8_t(0x10 + i)});
    list20.insert(list20.end(), {0x00, 0x00});
    // The wrapper claims length 0 here. Parse does not mind, but Validate wants the true length,
    // which wrappedRight supplies.
    Bytes wrapped = Cat({{0xA1, 0x00}, complete});
    Bytes wrappedRight = wrapped;
    wrappedRight[1] = static_cast<uint8_t>(complete.size());
    // parse and valid are the results of Parse and Validate. They also part on a list that
    // announces 9 bytes with only 3 left: the five fields before it are complete, so Parse
    // succeeds with best protocol 0, while Validate refuses the answer.
    struct Case {
        const char* what;
        Bytes answer;
        bool parse;
        uint8_t best;
        bool valid;
    } cases[] = {
        {"complete, no list", complete, true, 0, true},
        {"complete with list", Cat({complete, {0x85, 0x06, 0x8A, 0x01, 0x10, 0x8A, 0x01, 0x30}}), true, 0x30, true},
        {"MAC of length 5", Cat({kVersion, kAddress, kPort, {0x83, 0x05, 1, 2, 3, 4, 5}, kName}), false, 0, false},
        {"A1 with a wrong length", wrapped, true, 0, false},
        {"A1 with the right length", wrappedRight, true, 0, true},
        {"33-byte name", Cat({kVersion, kAddress, kPort, kMac, name33}), false, 0, false},
        {"list past the end", Cat({complete, {0x85, 0x09, 0x8A, 0x01, 0x10}}), true, 0, false},
        {"last element truncated", Cat({kVersion, kAddress, kPort, kMac, {0x84, 0x05, 'K', 'T'}}), false, 0, false},
        {"20-byte list", Cat({complete, list20}), true, 0x15, true},
        {"length 1", {0x80}, false, 0, false},
        {"length 0", {}, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exact a(c.answer);
        CServiceInfo info;
        info.AddProtocol(0x99);  // Parse starts from a cleared record
        EXPECT_EQ(info.Parse(a.data.get(), a.size), c.parse);
        EXPECT_EQ(info.GetBestProtocol(), c.best);
        EXPECT_EQ(CServiceInfo::Validate(a.data.get(), a.size), c.valid);
    }
    EXPECT_FALSE(CServiceInfo::Validate(nullptr, 10));

    CServiceInfo info;
    Exact a(complete);
    ASSERT_TRUE(info.Parse(a.data.get(), a.size));
    EXPECT_EQ(info.GetVersion(), 0x0114);
    EXPECT_EQ(info.GetIPAddress(), 0xC0A80114u);
    EXPECT_EQ(info.GetPort(), 4742);
    EXPECT_STREQ(info.GetName(), "KT1");
    EXPECT_EQ(Bytes(info.GetMACAddress(), info.GetMACAddress() + 6), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST(ServiceInfo, ProtocolList) {
    CServiceInfo info;
    // Only 8A elements of length 1 count, so the pair 10 11 is skipped and 20 remains.
    const Bytes mixed = {0x8A, 0x02, 0x10, 0x11, 0x8A, 0x01, 0x20};
    EXPECT_TRUE(info.SetProtocols(mixed.data(), mixed.size()));
    EXPECT_EQ(info.GetProtocols(), (Bytes{0x20}));
    const Bytes none = {0x8B, 0x01, 0x20};
    // A list without a usable element returns false and also empties what was stored before.
    EXPECT_FALSE(info.SetProtocols(none.data(), none.size()));
    EXPECT_TRUE(info.GetProtocols().empty());

    info.AddProtocol(0x10);
    info.AddProtocol(0x40);
    info.AddProtocol(0x11);
    // The highest id wins wherever it stands; 0x40 was added second of three.
    EXPECT_EQ(info.GetBestProtocol(), 0x40);
    EXPECT_TRUE(info.SetProtocolAt(1, 0x12));
    // Three entries allow the indexes 0 to 2. After the removal below two are left, so index 2 is
    // refused as well.
    EXPECT_FALSE(info.SetProtocolAt(3, 0x12));
    EXPECT_FALSE(info.SetProtocolAt(-1, 0x12));
    EXPECT_TRUE(info.RemoveProtocolAt(0));
    EXPECT_FALSE(info.RemoveProtocolAt(2));
    EXPECT_EQ(info.GetProtocols(), (Bytes{0x12, 0x11}));
}

TEST(ServiceInfo, FlagsOfConstructorsAndSetters) {
    CServiceInfo a("KT1", 0xC0A80114, nullptr, 4742, 0x0114);
    // The null MAC leaves its flag unset, while the other four fields give 0x0F. Removing the name
    // next takes away 0x08.
    EXPECT_EQ(a.GetFlags(), 0x0Fu);
    a.SetName(nullptr, 0);
    EXPECT_EQ(a.GetFlags(), 0x07u);
    EXPECT_STREQ(a.GetName(), "");

    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    CServiceInfo b("a name that is longer than thirty-two characters", "10.0.0.5", mac, 1, 2);
    EXPECT_TRUE(b.IsComplete());
    EXPECT_EQ(b.GetIPAddress(), 0x0A000005u);
    // An overlong name is cut to 32 characters here, whereas Parse refuses an answer that carries
    // one.
    EXPECT_EQ(std::strlen(b.GetName()), 32u);
    b.SetMACAddress(nullptr);
    EXPECT_EQ(b.GetFlags(), 0x0Fu);
    b.SetName("ab\0cd", 5);
    // All five bytes are passed, but read as a C string the name ends at the embedded zero.
    EXPECT_STREQ(b.GetName(), "ab");
    b.Clear();
    EXPECT_EQ(b.GetFlags(), 0u);
}

TEST(ServiceInfo, MapServiceId) {
    // Unknown ids such as 150 and 0 still return true and yield 0xFFFF, so callers must look at
    // the value. 204 and 206 share a value, as do 205 and 207, so it cannot be mapped back to one
    // id.
    const struct {
        int id;
        uint16_t value;
    } table[] = {{101, 0xA164}, {102, 0xA264}, {103, 0x0067}, {104, 0x0069}, {105, 0x006A}, {106, 0x006C},
                 {107, 0x006D}, {108, 0x006E}, {109, 0x006F}, {201, 0x0162}, {202, 0x0064}, {203, 0x0164},
                 {204, 0x0090}, {205, 0x0190}, {206, 0x0090}, {207, 0x0190}, {150, 0xFFFF}, {0, 0xFFFF}};
    for (const auto& e : table) {
        uint16_t v = 0;
        EXPECT_TRUE(MapServiceId(e.id, &v));
        EXPECT_EQ(v, e.value) << e.id;
    }
    EXPECT_FALSE(MapServiceId(101, nullptr));
    EXPECT_EQ(GetServiceIdEntrySize(), 24);
}
