// VERIFY and CHANGE REFERENCE DATA on 2WBP, 3WBP and I2C cards.
#include "tests/duror_memcard/memcard_fixture.h"

using namespace memcard;

namespace {

const Bytes kOk = {0x90, 0x00};
// VERIFY carries the PIN as its data, three bytes for 2WBP and two for 3WBP. The wrong ones differ
// in the last byte only.
const Bytes kVerify2WBP = {0x00, 0x20, 0x00, 0x00, 0x03, 0x11, 0x22, 0x33};
const Bytes kWrong2WBP = {0x00, 0x20, 0x00, 0x00, 0x03, 0x11, 0x22, 0x34};
const Bytes kVerify3WBP = {0x00, 0x20, 0x00, 0x00, 0x02, 0x11, 0x22};
const Bytes kWrong3WBP = {0x00, 0x20, 0x00, 0x00, 0x02, 0x11, 0x23};

}  // namespace

TEST_F(MemcardTest, Verify2WBP) {
    Card(kAtrA, ImageA());
    const Bytes pin = {0x11, 0x22, 0x33};
    standin.setPin(pin.data(), 3);
    EXPECT_EQ(Send(kVerify2WBP), kOk);
    // A right PIN takes a single call; the error counter is read only after a wrong one.
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"2WBPPresentPIN(3, 11 22 33)"}));

    struct Case {
        uint8_t counter;
        Bytes answer;
    };
    // The tries left are the set bits of the counter: 07 has three and gives 63 C3, 03 has two and
    // gives 63 C2. With none left the answer is 69 83.
    const Case counters[] = {{0x03, {0x63, 0xC2}}, {0x07, {0x63, 0xC3}}, {0x01, {0x63, 0xC1}}, {0x00, {0x69, 0x83}}};
    for (const Case& c : counters) {
        standin.setCounter(c.counter);
        EXPECT_EQ(Send(kWrong2WBP), c.answer) << int(c.counter);
    }
    EXPECT_EQ(CallNames().back(), "2WBPReadErrorCounter()");

    struct Failure {
        int function;
        uint32_t code;
        Bytes answer;
    };
    const Failure failures[] = {
        {ZS_2WBPPresentPIN, 0x8010006C, {0x69, 0x83}},  // blocked
        {ZS_2WBPPresentPIN, 0x80100069, {0x6F, 0x00}},
        {ZS_2WBPReadErrorCounter, 0x80100069, {0x6F, 0x00}},  // after a wrong PIN
    };
    for (const Failure& f : failures) {
        standin.fail(f.function, f.code);
        // The counter's own failure can only be reached with a wrong PIN, so that row sends one.
        EXPECT_EQ(Send(f.function == ZS_2WBPReadErrorCounter ? kWrong2WBP : kVerify2WBP), f.answer) << f.code;
        standin.fail(f.function, 0);
    }

    // The refusals, and the empty VERIFY that answers 90 00, must be decided before the library is
    // called, so the number of calls may not grow.
    const size_t before = Calls().size();
    struct Refused {
        Bytes apdu;
        Bytes answer;
    };
    const Refused refused[] = {
        {{0x00, 0x20, 0x00, 0x00, 0x02, 0x11, 0x22}, {0x67, 0x00}},
        {{0x00, 0x20, 0x00, 0x00, 0x03, 0x11, 0x22}, {0x67, 0x00}},  // Lc 3, two bytes there
        {{0x00, 0x20, 0x00, 0x00}, kOk},                            // no data: nothing asked of the card
        {{0x00, 0x20, 0x00, 0x00, 0x00}, kOk},
        {{0x00, 0x20, 0x00, 0x01, 0x03, 0x11, 0x22, 0x33}, {0x6A, 0x00}},
        {{0x00, 0x24, 0x00, 0x00, 0x03, 0x11, 0x22, 0x33}, {0x67, 0x00}},
    };
    for (const Refused& r : refused) EXPECT_EQ(Send(r.apdu), r.answer) << r.apdu.size();
    EXPECT_EQ(Calls().size(), before);
}

TEST_F(MemcardTest, Change2WBP) {
    Card(kAtrA, ImageA());
    const Bytes pin = {0x11, 0x22, 0x33};
    standin.setPin(pin.data(), 3);
    // Old and new PIN follow each other without a separator, three bytes each, which makes Lc 6.
    // The VERIFY below proves that the new one took effect.
    EXPECT_EQ(Send({0x00, 0x24, 0x00, 0x00, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}), kOk);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"2WBPChangePIN(3, 3, 11 22 33 44 55 66)"}));
    EXPECT_EQ(Send({0x00, 0x20, 0x00, 0x00, 0x03, 0x44, 0x55, 0x66}), kOk);
}

TEST_F(MemcardTest, Verify3WBPCountsDownFromTheTop) {
    Bytes image = ImageC();
    Card(kAtrC, image);
    const Bytes pin = {0x11, 0x22};
    standin.setPin(pin.data(), 2);
    EXPECT_EQ(Send(kVerify3WBP), kOk);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"3WBPPresentPIN(2, 11 22)"}));

    struct Case {
        uint8_t counter;
        Bytes answer;
    };
    // The set bits are counted from the top and must have no gap: FC has six and gives 63 66, 80
    // has one and gives 63 61. 7F has its top bit clear and FD a zero between ones, so both count
    // as blocked. The count is added to 0x60, not to 0xC0 as for 2WBP.
    const Case counters[] = {
        {0xFC, {0x63, 0x66}}, {0xFF, {0x63, 0x68}}, {0x80, {0x63, 0x61}}, {0x7F, {0x69, 0x83}}, {0xFD, {0x69, 0x83}},
    };
    for (const Case& c : counters) {
        // On a 3WBP card the counter is an ordinary byte of the memory, at 1021 = 0x3FD, so each
        // value is set through the image and read with the normal read function.
        image[1021] = c.counter;
        Card(kAtrC, image);
        EXPECT_EQ(Send(kWrong3WBP), c.answer) << int(c.counter);
        EXPECT_EQ(CallNames().back(), "3WBPRead(1, 0x3FD)");
    }
    standin.fail(ZS_3WBPReadData, 0x80100069);
    EXPECT_EQ(Send(kWrong3WBP), (Bytes{0x6F, 0x00}));
    standin.fail(ZS_3WBPReadData, 0);

    EXPECT_EQ(Send({0x00, 0x20, 0x00, 0x00, 0x03, 0x11, 0x22, 0x33}), (Bytes{0x67, 0x00}));
    EXPECT_EQ(Send({0x00, 0x24, 0x00, 0x00, 0x04, 0x11, 0x22, 0x55, 0x66}), kOk);
    EXPECT_EQ(CallNames().back(), "3WBPChangePIN(2, 2, 11 22 55 66)");
}

TEST_F(MemcardTest, I2CCardsHaveNoPin) {
    Card(kAtrI2C, ImageI2C({0x82, 0x13, 0x10, 0x91}, 256));
    // Without an accepted code the card would not be recognised, and that is answered with 69 00
    // too. The 6A 00 for a wrong P1 shows that the PIN handler was really reached.
    standin.acceptI2C(14);
    EXPECT_EQ(Send({0x00, 0x20, 0x00, 0x00, 0x03, 0x11, 0x22, 0x33}), (Bytes{0x69, 0x00}));
    EXPECT_EQ(Send({0x00, 0x20, 0x01, 0x00, 0x03, 0x11, 0x22, 0x33}), (Bytes{0x6A, 0x00}));  // P1 and P2 first
}
