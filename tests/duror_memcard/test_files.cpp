// SELECT FILE, READ BINARY and UPDATE BINARY on card images.
#include "tests/duror_memcard/memcard_fixture.h"

using namespace memcard;

namespace {

const Bytes kOk = {0x90, 0x00};
const Bytes kNotFound = {0x6A, 0x82};
const Bytes kWrongLength = {0x67, 0x00};
const Bytes kSelectDir = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00};
const Bytes kSelectMaster = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
// P1 04 selects by name. This name is the first five bytes of the seven-byte AID in
// kSelectFullName, for the cases where a prefix is or is not enough.
const Bytes kSelectShortName = {0x00, 0xA4, 0x04, 0x00, 0x05, 0xD2, 0x76, 0x00, 0x00, 0x01};
const Bytes kSelectFullName = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03};

// P1 and P2 form the offset, high byte first, and Le is the number of bytes wanted. Le 0 asks for
// everything from the offset to the end.
Bytes Read(uint8_t p1, uint8_t p2, uint8_t le) { return {0x00, 0xB0, p1, p2, le}; }

// There is no range check: at + n must not exceed the image's size.
Bytes ImageValue(const Bytes& image, size_t at, size_t n) {
    return Bytes(image.begin() + static_cast<ptrdiff_t>(at), image.begin() + static_cast<ptrdiff_t>(at + n));
}

}  // namespace

TEST_F(MemcardTest, SelectsByIdentifier) {
    Card(kAtrA, ImageA());
    struct Case {
        Bytes apdu;
        Bytes answer;
    };
    const Case cases[] = {
        {kSelectDir, kOk},
        {{0x00, 0xA4, 0x00, 0x00, 0x01, 0x3F}, kWrongLength},
        {{0x00, 0xA4, 0x00, 0x00}, kWrongLength},
        {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F}, kWrongLength},  // Lc 2, one byte there
        {{0x00, 0xA4, 0x02, 0x00, 0x02, 0x2F, 0x00}, kNotFound},
        {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x02}, kNotFound},
        {{0x00, 0xA4, 0x04, 0x00, 0x00, 0xD2}, kWrongLength},  // by name with Lc 0
        {{0x00, 0xA4, 0x04, 0x00, 0x05, 0xD2, 0x76}, kWrongLength},
    };
    for (const Case& c : cases) EXPECT_EQ(Send(c.apdu), c.answer) << c.apdu.size();
    EXPECT_EQ(Send(kSelectMaster), kOk);
    // CurrentFile is 0 for the master file, but also before a DIR address is known, so the flag is
    // needed to tell the two apart.
    EXPECT_TRUE(sync.MasterFileSelected);
    EXPECT_EQ(sync.CurrentFile, 0u);
    // Selecting by identifier uses addresses already known, and the malformed selections by name
    // are refused before the card is read.
    EXPECT_TRUE(CallNames().empty());
}

TEST_F(MemcardTest, ReadsTheDirAndTheApplicationFileOfA) {
    const Bytes image = ImageA();
    Card(kAtrA, image);
    EXPECT_EQ(Send(kSelectDir), kOk);
    // The selected object is read with its header: 4F, 07 and seven bytes make 9.
    EXPECT_EQ(Send(Read(0, 0, 0)), Cat({ImageValue(image, 0x11, 9), kOk}));

    EXPECT_EQ(Send(kSelectShortName), kOk);  // a prefix of the DIR's AID
    // The application data starts right behind the DIR object: 0x11 + 9 = 0x1A.
    EXPECT_EQ(sync.CurrentFile, 0x1Au);
    EXPECT_EQ(sync.AppDataAddress, 0x1Au);
    // Offsets count from the file's tag, not from its value. The value begins after two header
    // bytes and counts up from 0, so offset 0x10 finds 0x10 - 2 = 0x0E.
    EXPECT_EQ(Send(Read(0x00, 0x10, 0x04)), (Bytes{0x0E, 0x0F, 0x10, 0x11, 0x90, 0x00}));
    // 0x22 is the complete file, 2 header bytes and 32 of value. One byte more is answered with 62
    // 82 and no data at all, not with the part that exists.
    EXPECT_EQ(Send(Read(0, 0, 0x22)), Cat({ImageValue(image, 0x1A, 34), kOk}));
    EXPECT_EQ(Send(Read(0, 0, 0x23)), (Bytes{0x62, 0x82}));
    EXPECT_EQ(Send(Read(0, 0, 0), 10), kWrongLength);  // ASan: nothing written past the 10 bytes
    // An offset past the memory's end reads nothing rather than past it.
    EXPECT_EQ(Send(Read(0x01, 0x00, 0x04)), (Bytes{0x62, 0x82}));
}

TEST_F(MemcardTest, ReadsTheMasterFile) {
    Card(kAtrA, ImageA());
    EXPECT_EQ(Send(kSelectMaster), kOk);
    EXPECT_EQ(Send(Read(0, 0, 4)), (Bytes{0xA2, 0x13, 0x10, 0x91, 0x90, 0x00}));
    // For the master file the limit is the memory size: 0xFE + 4 = 0x102 is more than 0x100, and
    // the two bytes that exist are not returned. With Le 0, as in the next line, an offset past
    // the end is no error.
    EXPECT_EQ(Send(Read(0x00, 0xFE, 4)), (Bytes{0x62, 0x82}));  // two bytes before the end
    EXPECT_EQ(Send(Read(0x01, 0x10, 0)), kOk);                  // past the end: no data
    // Without a room of at least 256 + 2 bytes the whole memory could not be returned.
    const Bytes whole = Send(Read(0, 0, 0), 300);
    EXPECT_EQ(whole, Cat({ImageA(), kOk}));
}

TEST_F(MemcardTest, SelectsByNameThroughATemplate) {
    Card(kAtrA, ImageB());
    // A bare '4F' DIR accepts this same prefix; inside a '61' template the lengths have to agree.
    EXPECT_EQ(Send(kSelectShortName), kNotFound);  // the template's AID must have Lc's length
    EXPECT_EQ(sync.CurrentFile, 0x11u);            // left on the DIR
    EXPECT_EQ(Send(kSelectFullName), kOk);
    // Two bytes of template header and nine of AID object lie in front of the data: 0x11 + 2 + 9 =
    // 0x1C.
    EXPECT_EQ(sync.CurrentFile, 0x1Cu);
    EXPECT_FALSE(log.Contains("(CPCSCDeviceSync::SelectFile) AID found --> set AppDataPtr"));
}

// The file's address comes from the '51' object behind the matching AID. Finding the second
// application shows that the search steps over a template that does not match. After a failed
// search the DIR at 4 stays selected.
TEST_F(MemcardTest, SelectsByNameThroughAListOfApplications) {
    struct Case {
        Bytes name;
        Bytes answer;
        uint32_t file;
    };
    const Case cases[] = {
        {{0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03}, kOk, 0x40},
        {{0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x04}, kOk, 0x60},
        {{0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x05}, kNotFound, 4},
        {{0xD2, 0x76, 0x00, 0x00, 0x01}, kNotFound, 4},  // the first matches, but no '51' follows
        {{0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03, 0x51}, kNotFound, 4},  // longer than the AID
    };
    Card(kAtrC, ImageC());
    for (const Case& c : cases) {
        Bytes apdu = {0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(c.name.size())};
        apdu.insert(apdu.end(), c.name.begin(), c.name.end());
        EXPECT_EQ(Send(apdu), c.answer) << c.file;
        EXPECT_EQ(sync.CurrentFile, c.file);
    }
    Send({0x00, 0xA4, 0x04, 0x00, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x04});
    // 292 bytes are more than a one-byte Le can name, so Le 0 has to fetch them, and the answer
    // needs room for 294.
    const Bytes file = Send(Read(0, 0, 0), 400);
    ASSERT_EQ(file.size(), 292u + 2);
    EXPECT_EQ(file, Cat({ImageValue(ImageC(), 0x60, 292), kOk}));
}

// An address may have two or four bytes here, and 01 20 is 0x120 either way. Five bytes are
// refused although the leading ones are zero and the number would be the same.
TEST_F(MemcardTest, TheAddressOfAnApplicationIsReadBigEndian) {
    const Bytes aid = {0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03};
    struct Case {
        Bytes address;  // the '51' object
        Bytes answer;
        uint32_t file;
    };
    const Case cases[] = {
        {{0x51, 0x02, 0x01, 0x20}, kOk, 0x120},
        {{0x51, 0x04, 0x00, 0x00, 0x01, 0x20}, kOk, 0x120},
        {{0x51, 0x05, 0x00, 0x00, 0x00, 0x01, 0x20}, kNotFound, 4},
    };
    for (const Case& c : cases) {
        // Both lengths follow from the parts: with the first address 9 + 4 gives 61 0D, and the
        // list around it is 30 0F.
        Bytes templ = {0x61, static_cast<uint8_t>(aid.size() + c.address.size())};
        templ = Cat({templ, aid, c.address});
        Bytes image = ImageC();
        const Bytes dir = Cat({{0x30, static_cast<uint8_t>(templ.size())}, templ});
        // Written at 4, where the ATR's reference 0x84 points, over the list that ImageC has
        // there.
        std::copy(dir.begin(), dir.end(), image.begin() + 4);
        Card(kAtrC, image);
        EXPECT_EQ(Send({0x00, 0xA4, 0x04, 0x00, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03}), c.answer);
        EXPECT_EQ(sync.CurrentFile, c.file);
    }
}

TEST_F(MemcardTest, ObjectsThatClaimMoreThanThereIsAreUnknown) {
    struct Case {
        const char* what;
        Bytes dir;  // at 0x11 of image A
        Bytes answer;
    };
    // Each row breaks one length. 82 01 00 claims 0x100 bytes, and 0x11 + 4 + 0x100 lies past
    // 0x100. 83 is not an accepted length form even though the 5 behind it would fit. The template
    // of 3 bytes cannot hold an AID object of 9, nor the list of 4 a template of 14.
    const Case cases[] = {
        {"past the memory", {0x4F, 0x82, 0x01, 0x00, 0xD2, 0x76, 0x00, 0x00, 0x01}, kNotFound},
        {"an unknown length form", {0x4F, 0x83, 0x00, 0x00, 0x05, 0xD2, 0x76, 0x00, 0x00, 0x01}, kNotFound},
        {"a template whose AID runs past it",
         {0x61, 0x03, 0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03},
         kNotFound},
        {"an AID shorter than the name", {0x4F, 0x03, 0xD2, 0x76, 0x00, 0x00, 0x00}, kNotFound},
        {"a list whose template runs past it",
         {0x30, 0x04, 0x61, 0x0C, 0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03, 0x51, 0x01, 0x40},
         kNotFound},
    };
    for (const Case& c : cases) {
        Bytes image = ImageA();
        std::copy(c.dir.begin(), c.dir.end(), image.begin() + 0x11);
        Card(kAtrA, image);
        // In most rows the bytes in memory do match the name, so the lengths alone must lead to
        // the refusal.
        EXPECT_EQ(Send(kSelectShortName), c.answer) << c.what;
        // The name's last bytes equal those behind the short AID (and zero).
        EXPECT_EQ(Send({0x00, 0xA4, 0x04, 0x00, 0x04, 0xD2, 0x76, 0x00, 0x00}), c.answer) << c.what;
    }

    // A selected file whose header claims more than the memory holds cannot be read.
    Bytes image = ImageA();
    // The file's tag at 0x1A stays and its length becomes 82 01 00, so it would end at 0x1A + 4 +
    // 0x100 = 0x11E, beyond the 0x100 bytes of memory.
    image[0x1B] = 0x82, image[0x1C] = 0x01, image[0x1D] = 0x00;
    Card(kAtrA, image);
    Send(kSelectShortName);
    EXPECT_EQ(Send(Read(0, 0, 0)), (Bytes{0x62, 0x81}));
    EXPECT_EQ(Send({0x00, 0xD6, 0x00, 0x00, 0x01, 0xAA}), (Bytes{0x62, 0x00}));
}

TEST_F(MemcardTest, UpdatesInsideTheSelectedFile) {
    Card(kAtrA, ImageA());
    Send(kSelectShortName);
    // Offset 2 passes over the file's header, so the write lands at 0x1A + 2 = 0x1C, the first
    // byte of the value.
    EXPECT_EQ(Send({0x00, 0xD6, 0x00, 0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD}), kOk);
    EXPECT_EQ(CallNames().back(), "2WBPWrite(4, 0x1C, AA BB CC DD)");
    EXPECT_EQ(ImageValue(StandinImage(256), 0x1C, 4), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));

    struct Case {
        const char* what;
        Bytes apdu;
        Bytes answer;
    };
    // Two separate limits are tested. 0x21 bytes at offset 0 would fit the file of 34 but exceed
    // its value of 32; 0x20 bytes equal the value but from offset 3 end at 35.
    Bytes lc21 = {0x00, 0xD6, 0x00, 0x00, 0x21};
    lc21.resize(5 + 0x21, 0x11);
    Bytes offset3 = {0x00, 0xD6, 0x00, 0x03, 0x20};
    offset3.resize(5 + 0x20, 0x22);
    const Case cases[] = {
        {"more than the value", lc21, {0x62, 0x00}},
        {"past the file's end", offset3, {0x62, 0x00}},
        {"fewer bytes than Lc", {0x00, 0xD6, 0x00, 0x00, 0x04, 0xAA}, kWrongLength},
    };
    const size_t before = Calls().size();
    for (const Case& c : cases) EXPECT_EQ(Send(c.apdu), c.answer) << c.what;
    // An update reads the file's header first. If that read fails the answer is 6F 00 and no write
    // is tried, whereas a refused write gives 62 00.
    standin.fail(ZS_2WBPReadData, 0x80100069);
    EXPECT_EQ(Send({0x00, 0xD6, 0x00, 0x00, 0x01, 0xAA}), (Bytes{0x6F, 0x00}));
    standin.fail(ZS_2WBPReadData, 0);
    standin.fail(ZS_2WBPWriteData, 0x80100069);
    EXPECT_EQ(Send({0x00, 0xD6, 0x00, 0x00, 0x01, 0xAA}), (Bytes{0x62, 0x00}));
    const std::vector<std::string> names = CallNames();
    size_t writes = 0;
    for (size_t i = before; i < names.size(); ++i) writes += names[i].rfind("2WBPWrite", 0) == 0;
    EXPECT_EQ(writes, 1u);  // only the one that the library refused
}

TEST_F(MemcardTest, UpdatesTheMasterFileWithinTheMemory) {
    Card(kAtrA, ImageA());
    Send(kSelectMaster);
    // The header A2 13 counts as a value of 0x13 bytes.
    EXPECT_EQ(Send({0x00, 0xD6, 0x00, 0xF0, 0x02, 0x01, 0x02}), kOk);
    EXPECT_EQ(CallNames().back(), "2WBPWrite(2, 0xF0, 01 02)");
    Bytes tooLong = {0x00, 0xD6, 0x00, 0x00, 0x14};
    tooLong.resize(5 + 0x14, 0x33);
    EXPECT_EQ(Send(tooLong), (Bytes{0x62, 0x00}));
    EXPECT_EQ(Send({0x00, 0xD6, 0x00, 0xFF, 0x02, 0x01, 0x02}), (Bytes{0x62, 0x00}));  // past the end

    // A 3WBP card writes with its own function.
    Card(kAtrC, ImageC());
    Send(kSelectMaster);
    // P1 03 and P2 00 give 0x300, an address that needs more than one byte.
    EXPECT_EQ(Send({0x00, 0xD6, 0x03, 0x00, 0x01, 0x5A}), kOk);
    EXPECT_EQ(CallNames().back(), "3WBPWrite(1, 0x300, 0, 5A)");
}

TEST_F(MemcardTest, I2CCardsReadAndWriteWithTheirOwnFunctions) {
    Bytes image = ImageI2C({0x82, 0x13, 0x10, 0x91}, 256);
    // The AID object fills nine bytes from 0x11, so the '53' file begins at 0x1A with a value of
    // two bytes, the two that the update below replaces.
    const Bytes dir = {0x4F, 0x07, 0xD2, 0x76, 0x00, 0x00, 0x01, 0x02, 0x03, 0x53, 0x02, 0x00, 0x00};
    std::copy(dir.begin(), dir.end(), image.begin() + 0x11);
    Card(kAtrI2C, image);
    standin.acceptI2C(14);
    EXPECT_EQ(Send(kSelectShortName), kOk);
    EXPECT_EQ(Send({0x00, 0xD6, 0x00, 0x02, 0x02, 0x12, 0x34}), kOk);
    EXPECT_EQ(CallNames().back(), "I2CWrite(2, 0x1C, 2, 12 34)");
    EXPECT_EQ(Send(Read(0, 0, 0)), (Bytes{0x53, 0x02, 0x12, 0x34, 0x90, 0x00}));
    // The last call is a read of all four bytes, so the new value comes from the card and not from
    // something remembered.
    EXPECT_EQ(CallNames().back(), "I2CRead(4, 0x1A, 4)");
}
