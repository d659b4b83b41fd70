// CT_init, the session opening and its close: CT_close follows every CT_init that succeeded, once.
#include "tests/manager_ctapi/ctapi_fixture.h"

namespace ctapitest {
namespace {

using SessionTest = CtApiTest;

const std::string kOpening = R(128) + " " + R(138) + " " + R(104) + " L145 " + R(102);

TEST_F(SessionTest, Opening) {
    struct Case {
        const char* name;
        int initResult;
        Bytes prefix;
        Bytes answer;
        int closeResult;
        bool ok;
        std::string notes;
        size_t closes;
    };
    const Case cases[] = {
        {"all 90 00", 0, {}, {}, 0, true, "L2007 A1 " + kOpening + " L2001", 0},
        {"CT_init -8", -8, {}, {}, 0, false, "L2007 A1 L177 L181", 0},
        {"102 64 01, close 0", 0, Hex("80 58"), {0x64, 0x01}, 0, false,
         "L2007 A1 " + kOpening + " L143 L2006 L6008 L181", 1},
        {"102 64 01, close -10", 0, Hex("80 58"), {0x64, 0x01}, -10, false,
         "L2007 A1 " + kOpening + " L143 L2006 L6008 L181", 1},
        {"102 64 01, close -8", 0, Hex("80 58"), {0x64, 0x01}, -8, false,
         "L2007 A1 " + kOpening + " L143 L2006 L174 L181", 1},
        {"128 6D 00", 0, Hex("80 20"), {0x6D, 0x00}, 0, false, "L2007 A1 " + R(128) + " L2006 L6008 L181", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto wrapper = Fresh();
        ASSERT_TRUE(wrapper->LoadDll(kStandIn, 1));
        sim_.SetResult(CTAPI_SIM_INIT, 1, c.initResult);
        sim_.SetResult(CTAPI_SIM_CLOSE, 1, c.closeResult);
        if (!c.prefix.empty()) sim_.SetAnswer(c.prefix, 1, c.answer);
        EXPECT_EQ(wrapper->InitCt(1), c.ok);
        EXPECT_EQ(sink_.Compact(), c.notes);
        EXPECT_EQ(sim_.Calls(CTAPI_SIM_CLOSE).size(), c.closes);
        if (c.initResult != 0) {
            EXPECT_TRUE(sim_.Calls(CTAPI_SIM_DATA).empty());
        }
        // Closing again never calls CT_close a second time.
        wrapper->CloseCt();
        EXPECT_EQ(sim_.Calls(CTAPI_SIM_CLOSE).size(), c.ok ? 1u : c.closes);
    }
}

TEST_F(SessionTest, InitCtUsesItsPort) {
    ASSERT_TRUE(wrapper_.LoadDll(kStandIn, 1));
    EXPECT_TRUE(wrapper_.InitCt(7));
    const auto inits = sim_.Calls(CTAPI_SIM_INIT);
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].info.ctn, 1);
    EXPECT_EQ(inits[0].info.pn, 7);
}

TEST_F(SessionTest, CloseCtClosesWhatInitOpened) {
    Load();
    wrapper_.CloseCt();  // nothing open yet
    EXPECT_TRUE(sim_.Calls(CTAPI_SIM_CLOSE).empty());
    ASSERT_TRUE(wrapper_.InitCt(1));
    EXPECT_TRUE(wrapper_.IsCtOpen());
    sink_.Clear();
    wrapper_.CloseCt();
    EXPECT_EQ(sink_.Compact(), "L2006 L6008");
    EXPECT_FALSE(wrapper_.IsCtOpen());
    const auto closes = sim_.Calls(CTAPI_SIM_CLOSE);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].info.ctn, 1);
}

TEST_F(SessionTest, ACancelledOpeningSendsNothing) {
    Load();
    const CancelFlag cancel{true};
    EXPECT_TRUE(wrapper_.OpenSession(&cancel));
    EXPECT_TRUE(sim_.Calls().empty());
    EXPECT_EQ(sink_.Compact(), "");
}

}  // namespace
}  // namespace ctapitest
