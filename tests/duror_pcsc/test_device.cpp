// The PC/SC device on the fake layer: the dispatcher's addressing and choice of executor, the
// reader list, Open and Close, and the name the reader features are looked up by.
#include <gtest/gtest.h>

#include <memory>

#include "duror/common/cdeviceinfo.h"
#include "tests/duror_pcsc/device_fixture.h"

namespace {

using fakepcsc::Call;

// DAD 1 addresses the terminal and other values a card; SAD has to be 2. The rows cover both
// routes, the refusals in front of them, and what happens to the addresses of both buffers.
TEST_F(DeviceTest, DispatcherAddressesAndChoosesTheExecutor) {
    fakepcsc::Reader& reader = UseReader(kReader, true, {0x3B, 0x03, 0x41, 0x42, 0x43});
    // The card answers 6A 82, which the dispatcher's own refusals in these rows do not use, so
    // this answer proves that the command reached the card.
    reader.transmit = [](const Bytes&) { return Bytes{0x6A, 0x82}; };
    // The card route needs an open connection and its protocol. They are set here directly, so no
    // REQUEST has to run first.
    device.Data.CardHandle = fake.OpenHandle(kReader);
    device.Data.ActiveProtocol = 1;
    struct Case {
        uint8_t dad, sad;
        Bytes apdu;
        bool processorCards;
        Outcome expected;
        // For the terminal, the command's own addresses are swapped as well: 1/2 comes back as
        // 2/1. For a card the command stays unchanged and the response gets the card's address as
        // SAD, for example 5.
        uint8_t responseDad, responseSad, commandDad, commandSad;
        const char* runs;  // nullptr: nothing ran
    };
    const Bytes select = {0x00, 0xA4, 0x04, 0x00};
    // 6D 00 answers an unknown or disabled instruction and 6E 00 a class that does not suit the
    // addressee: a card command sent to the terminal without processor card support, or class 20
    // sent to a card. A wrong SAD gives 69 00 and leaves both pairs of addresses as they were. The
    // lone byte 20 has no instruction, which reads as 0 and is unknown.
    const Case cases[] = {
        {1, 2, {0x20, 0x11, 0x00, 0x00}, false, {0, {0x90, 0x00}}, 2, 1, 2, 1, "CBCSCommand_ResetCT"},
        {1, 2, {0x20, 0x16, 0x50, 0x00}, false, {0, {0x6D, 0x00}}, 2, 1, 2, 1, nullptr},
        {1, 2, {0x20, 0x10, 0x00, 0x00}, false, {0, {0x6D, 0x00}}, 2, 1, 2, 1, nullptr},
        {1, 2, {0x20, 0x1A, 0x00, 0x00}, false, {0, {0x6D, 0x00}}, 2, 1, 2, 1, nullptr},
        {1, 2, {0x20}, false, {0, {0x6D, 0x00}}, 2, 1, 2, 1, nullptr},
        {1, 2, {0x20, 0x18, 0x00, 0x00}, false, {0, {0x6A, 0x00}}, 2, 1, 2, 1, "CBCSCommand_PerformVerification"},
        {1, 2, select, false, {0, {0x6E, 0x00}}, 2, 1, 2, 1, nullptr},
        {0, 2, select, true, {0, {0x6A, 0x82}}, 2, 0, 0, 2, "CICCCommand_Common"},
        {5, 2, select, true, {0, {0x6A, 0x82}}, 2, 5, 5, 2, "CICCCommand_Common"},
        {0, 1, select, true, {0, {0x69, 0x00}}, 2, 1, 0, 1, nullptr},
        {1, 1, select, true, {0, {0x69, 0x00}}, 2, 1, 1, 1, nullptr},
        {0, 3, select, true, {0, {0x69, 0x00}}, 2, 1, 0, 3, nullptr},
        {0, 2, {0x20, 0x12, 0x01, 0x00, 0x00}, true, {0, {0x6E, 0x00}}, 2, 0, 0, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.apdu) + " " + std::to_string(c.dad) + "/" + std::to_string(c.sad));
        // The checks below are about this row alone, so the log must not hold an earlier row's
        // executor.
        log.Clear();
        device.Features.ProcessorChipCards = c.processorCards;
        CommandBuffer cmd(c.apdu, c.dad, c.sad);
        ResponseBuffer r(64);  // starts at DAD 2, SAD 1
        EXPECT_EQ((Outcome{device.ExecuteCmd(&cmd.command, &r.response, 5000), r.Answer()}), c.expected);
        EXPECT_EQ(r.response.GetDAD(), c.responseDad);
        EXPECT_EQ(r.response.GetSAD(), c.responseSad);
        EXPECT_EQ(cmd.command.GetDAD(), c.commandDad);
        EXPECT_EQ(cmd.command.GetSAD(), c.commandSad);
        // The dispatcher logs its line even when it refuses the command.
        EXPECT_TRUE(log.Contains(LogLevel::Info, "ExecuteCmd"));
        if (c.runs) {
            EXPECT_TRUE(Ran(c.runs));
            EXPECT_EQ(ExecutorsRun(), 1u);
        } else {
            EXPECT_EQ(ExecutorsRun(), 0u);
        }
    }
}

TEST_F(DeviceTest, DispatcherRunsINPUTAndOUTPUTOnlyWithTheDialog) {
    UseReader();
    // With this feature off, 20 16 is answered with 6D 00 and no executor runs, as the table in
    // the test above has it.
    device.Features.UseIODialog = true;
    // The device's vendor folder is empty: both executors run and find no dialog library.
    for (const Bytes& apdu : {Bytes{0x20, 0x16, 0x50, 0x00}, Bytes{0x20, 0x17, 0x40, 0x00}}) {
        EXPECT_EQ(Exec(apdu), (Outcome{0, {0x69, 0x00}}));
    }
    EXPECT_TRUE(Ran("CBCSCommand_Input"));
    EXPECT_TRUE(Ran("CBCSCommand_Output"));
    // The log is not cleared between the two commands, so the count covers both.
    EXPECT_EQ(ExecutorsRun(), 2u);
}

TEST_F(DeviceTest, DispatcherRefusesMissingObjectsAndSmallResponses) {
    UseReader();
    CommandBuffer cmd({0x20, 0x13, 0x00, 0x81, 0x00});
    ResponseBuffer r(64);
    EXPECT_EQ(device.ExecuteCmd(nullptr, &r.response), -1);
    EXPECT_EQ(device.ExecuteCmd(&cmd.command, nullptr), -1);

    // One byte cannot hold a status word, so there is no way to answer and only the return value
    // reports the refusal. It has to come before the addresses are swapped: a dispatched command
    // would read 2/1 afterwards instead of 1/2.
    ResponseBuffer small(1);
    EXPECT_EQ(device.ExecuteCmd(&cmd.command, &small.response), -1);
    EXPECT_EQ(small.bytes, Bytes{0xEE});
    EXPECT_EQ(small.response.GetDataLen(), 1);
    EXPECT_EQ(small.response.GetDAD(), 2);
    EXPECT_EQ(small.response.GetSAD(), 1);
    EXPECT_EQ(cmd.command.GetDAD(), 1);  // addresses untouched too
    EXPECT_EQ(cmd.command.GetSAD(), 2);
    EXPECT_EQ(ExecutorsRun(), 0u);
    EXPECT_TRUE(fake.Calls().empty());
}

// Two readers with cards, added in a fixed order that the tests rely on: opening without a wanted
// device takes the first.
class DeviceOpenTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        fake.AddReader("Some Reader 0", true, {0x3B, 0x02, 0x14, 0x50});
        fake.AddReader("Other Reader 1", true, {0x3B, 0x02, 0x14, 0x50});
    }
    // Builds the description of a wanted device. An empty MAC address leaves the choice to the
    // name alone.
    static std::unique_ptr<CDeviceInfo> Wanted(const std::string& name, const std::string& mac) {
        auto d = std::make_unique<CDeviceInfo>();
        CDeviceInfo::SetLogicalName(d.get(), name);
        CAdditionalInfo info;
        info.MACAddress = mac;
        CDeviceInfo::SetAddressInfo(d.get(), info);
        return d;
    }
};

// Open only selects a reader. It makes no connection to the card, so the handle stays 0 although
// both readers hold one.
TEST_F(DeviceOpenTest, ChoosesTheReader) {
    EXPECT_EQ(device.Open(nullptr), 0);
    EXPECT_EQ(device.Data.ReaderName, "Some Reader 0");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "->device found with out config"));
    EXPECT_EQ(fake.Count(Call::Connect), 0u);
    EXPECT_EQ(device.Data.CardHandle, 0);
    EXPECT_EQ(device.Data.ActiveProtocol, 0);

    log.Clear();
    EXPECT_EQ(device.Open(Wanted("Other Reader 1", "").get()), 0);
    EXPECT_EQ(device.Data.ReaderName, "Other Reader 1");
    EXPECT_TRUE(log.Contains(LogLevel::Info, "->device found"));
    // The text checked above is also the beginning of the other message, so this second check is
    // what proves that the reader was found by its description.
    EXPECT_FALSE(log.Contains("->device found with out config"));
    EXPECT_EQ(fake.Count(Call::EstablishContext), 1u);  // the context is kept
}

TEST_F(DeviceOpenTest, NoMatchReleasesTheContext) {
    // The first row has a matching name but asks for a MAC address, which a PC/SC reader does not
    // have. The second shows that names are compared with regard to case.
    const std::pair<const char*, const char*> cases[] = {{"Other Reader 1", "00:11:22:33:44:55"},
                                                         {"other reader 1", ""}};
    for (const auto& [name, mac] : cases) {
        SCOPED_TRACE(name);
        auto wanted = Wanted(name, mac);
        fake.ClearCalls();
        EXPECT_EQ(device.Open(wanted.get()), -10);
        EXPECT_EQ(device.Data.Context, 0);
        EXPECT_EQ(fake.Count(Call::ReleaseContext), 1u);
        // The failed Open before gave its context back, so each round has to establish a new one.
        EXPECT_EQ(fake.Count(Call::EstablishContext), 1u);
    }
}

TEST_F(DeviceOpenTest, NoReaderThenReaders) {
    // Scripted for one call only, so the second Open sees both readers. It needs a second context
    // because the first was released with the failure.
    fake.Script(Call::ListReaders, {pcsc::kNoReadersAvailable});
    EXPECT_EQ(device.Open(nullptr), -10);
    EXPECT_EQ(device.Data.Context, 0);
    EXPECT_EQ(device.Open(nullptr), 0);
    EXPECT_EQ(fake.Count(Call::EstablishContext), 2u);
}

TEST_F(DeviceOpenTest, NoServiceGivesMinusOneAndNoRecords) {
    // One result for Open and one for GetDevices, which each try to reach the service. Without it
    // Open returns -1, not the -10 of a missing reader, and GetDevices leaves the caller's list as
    // it was.
    fake.Script(Call::EstablishContext, {pcsc::kNoService, pcsc::kNoService});
    EXPECT_EQ(device.Open(nullptr), -1);
    CDeviceInfo existing;
    std::vector<CDeviceInfo*> list{&existing};
    device.GetDevices(list);
    EXPECT_EQ(list, std::vector<CDeviceInfo*>{&existing});
    EXPECT_EQ(fake.Count(Call::ListReaders), 0u);
}

TEST_F(DeviceOpenTest, ReaderAddedBetweenTheTwoListCallsParsesNothing) {
    // The list is fetched in two calls, the first for the size and the second for the names. When
    // the second fails, the buffer holds nothing usable, so Open must end as if no reader were
    // there.
    fake.Script(Call::ListReaders, {pcsc::kSuccess, pcsc::kInsufficientBuffer});
    EXPECT_EQ(device.Open(nullptr), -10);
    EXPECT_EQ(fake.Count(Call::ListReaders), 2u);
    EXPECT_EQ(device.Data.ReaderName, "");
}

// GetDevices adds to the list and leaves existing entries in place, so the new records start at
// index 1.
TEST_F(DeviceOpenTest, GetDevicesAppendsPcscRecords) {
    CDeviceInfo existing;
    std::vector<CDeviceInfo*> list{&existing};
    device.GetDevices(list);
    ASSERT_EQ(list.size(), 3u);
    const char* names[] = {"Some Reader 0", "Other Reader 1"};
    for (int i = 0; i < 2; ++i) {
        // The new records belong to the caller, who has to delete them. The entry at index 0 is a
        // local object and must not be deleted.
        std::unique_ptr<CDeviceInfo> d(list[i + 1]);
        EXPECT_EQ(CDeviceInfo::GetConnectionType(d.get()), ConnType::PCSC);
        EXPECT_EQ(CDeviceInfo::GetLogicalName(d.get()), names[i]);
        EXPECT_EQ(CDeviceInfo::GetName(d.get()), names[i]);
        EXPECT_EQ(CDeviceInfo::GetPort(d.get()), 0);
        EXPECT_EQ(CDeviceInfo::GetMACAddress(d.get()), "");
        EXPECT_EQ(CDeviceInfo::GetCtApiDllName(d.get()), "");
    }
}

// A card handle belongs to one reader. Kept across a change of reader, it would send later
// commands to the card in the old one.
TEST_F(DeviceOpenTest, HeldCardDoesNotSurviveAReaderChange) {
    ASSERT_EQ(device.Open(nullptr), 0);
    const int64_t held = device.Data.CardHandle = fake.OpenHandle("Some Reader 0");
    device.Data.ActiveProtocol = 2;
    EXPECT_EQ(device.Open(Wanted("Some Reader 0", "").get()), 0);
    EXPECT_EQ(device.Data.CardHandle, held);  // the same reader keeps its card
    EXPECT_EQ(fake.Count(Call::Disconnect), 0u);

    EXPECT_EQ(device.Open(Wanted("Other Reader 1", "").get()), 0);
    const auto disconnects = fake.Calls(Call::Disconnect);
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0].handle, held);
    // The card is left as it is, without a reset or eject, because only the selection changed.
    EXPECT_EQ(disconnects[0].arg1, pcsc::kLeaveCard);
    EXPECT_EQ(device.Data.CardHandle, 0);
    EXPECT_EQ(device.Data.ActiveProtocol, -1);

    // A failing Open drops it as well.
    device.Data.CardHandle = fake.OpenHandle("Other Reader 1");
    // The old connection is given up even though no new reader takes its place.
    EXPECT_EQ(device.Open(Wanted("Nobody", "").get()), -10);
    EXPECT_EQ(device.Data.CardHandle, 0);
    EXPECT_EQ(device.Data.ActiveProtocol, -1);
    EXPECT_EQ(fake.OpenHandles(), 0);
}

TEST_F(DeviceOpenTest, CloseTwiceReleasesOnceAndKeepsNameAndFeatures) {
    // Written before Open, which is the step that looks up the features.
    appData.WriteFeatures("<Reader><Name>Some Reader</Name><HBCI>true</HBCI></Reader>");
    ASSERT_EQ(device.Open(nullptr), 0);
    device.Data.CardHandle = fake.OpenHandle("Some Reader 0");
    fake.ClearCalls();
    EXPECT_EQ(device.Close(), 0);
    // The second Close finds nothing left to release and still reports success, so callers need
    // not track whether the device is open.
    EXPECT_EQ(device.Close(), 0);
    EXPECT_EQ(fake.Count(Call::Disconnect), 1u);
    EXPECT_EQ(fake.Count(Call::ReleaseContext), 1u);
    EXPECT_EQ(device.Data.CardHandle, 0);
    EXPECT_EQ(device.Data.Context, 0);
    // Close clears the handle and the context only; what was learnt about the reader stays
    // readable.
    EXPECT_EQ(device.Data.ReaderName, "Some Reader 0");
    EXPECT_TRUE(device.Features.HBCI);
}

// The service appends numbers to a reader's name, while the feature entries carry the plain name.
// The entry must equal the shortened name: "PCD 00" merely occurs inside "Virtual PCD 00 00" and
// does not apply.
TEST_F(DeviceTest, FeaturesAreLookedUpWithoutTheServicesSuffix) {
    struct Case {
        const char* reader;
        const char* entry;
        bool applies;
    };
    const Case cases[] = {{"Some Reader 0", "Some Reader", true},
                          {"Virtual PCD 00 00", "Virtual PCD", true},
                          {"Virtual PCD 00 00", "PCD 00", false},
                          {"X", "X", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + " / " + c.entry);
        fakepcsc::FakePcsc pcsc;
        pcsc.AddReader(c.reader);
        appData.WriteFeatures(std::string("<Reader><Name>") + c.entry + "</Name><UseIODialog>true</UseIODialog></Reader>");
        CPCSCDevice d(pcsc, VENDOR_EMPTY_FOLDER);
        ASSERT_EQ(d.Open(nullptr), 0);
        EXPECT_EQ(d.Features.UseIODialog, c.applies);
    }
    // Two groups of a space and two hex digits, in either case, are cut off together: " 0A 1f"
    // goes and "Reader" remains.
    EXPECT_EQ(CPCSCDevice::FeaturesLookupName("Reader 0A 1f"), "Reader");
    // G is not a hex digit, so the long suffix does not match and only the last two characters are
    // dropped, which leaves the space at the end. The same rule turns "Some Reader 0" into "Some
    // Reader".
    EXPECT_EQ(CPCSCDevice::FeaturesLookupName("Reader 0G 00"), "Reader 0G ");
    EXPECT_EQ(CPCSCDevice::FeaturesLookupName(""), "");
}

}  // namespace
