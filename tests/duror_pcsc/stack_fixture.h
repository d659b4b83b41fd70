#pragma once
// Fixture of the real-stack tests: a context on the private pcscd and a virtual card to insert.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/pcscapi.h"
#include "testing/logcapture/logcapture.h"
#include "testing/vicc/pcscdinstance.h"
#include "testing/vicc/virtualcard.h"
#include "testing/vicc/waitforcard.h"
#include "tests/duror_core/bytes.h"

inline const Bytes kProcessorAtr = {0x3B, 0x02, 0x14, 0x50};          // T=0
inline const Bytes kMemoryAtr = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};  // T=0, memory card
// T=1 offered in TD1, eight historical bytes and the check byte.
inline const Bytes kT1Atr = {0x3B, 0x88, 0x80, 0x01, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x01};

class StackTest : public logcapture::LogCaptureTest {
protected:
    void SetUp() override {
        VICC_REQUIRE_PCSCD();
        ASSERT_EQ(api.EstablishContext(&context), pcsc::kSuccess) << "pcscd said:\n" << vicc::Pcscd()->Output();
        ASSERT_NE(context, 0);
    }
    void TearDown() override {
        RemoveAll();
        if (context) api.ReleaseContext(context);
    }
    // Inserts a card into reader 0 (or 1) and waits until pcscd sees it.
    vicc::VirtualCard& Insert(const Bytes& atr, int reader = 0) {
        cards_.emplace_back(std::make_unique<vicc::VirtualCard>(atr), reader ? vicc::kReader1 : vicc::kReader0);
        vicc::VirtualCard& card = *cards_.back().first;
        std::string error;
        EXPECT_TRUE(card.Insert(reader ? vicc::kPort1 : vicc::kPort0, &error)) << error;
        EXPECT_TRUE(vicc::WaitForCard(api, context, cards_.back().second, true)) << "card not seen";
        return card;
    }
    void RemoveAll() {
        for (auto& [card, reader] : cards_) {
            card->Remove();
            EXPECT_TRUE(vicc::WaitForCard(api, context, reader, false)) << "removal not seen";
        }
        cards_.clear();
    }
    // The leak probe: with no connection left on the present card an EXCLUSIVE connect succeeds.
    uint32_t ExclusiveProbe(const std::string& reader = vicc::kReader0) {
        int64_t h = 0;
        uint32_t proto = 0;
        const uint32_t rv = api.Connect(context, reader, pcsc::kShareExclusive, pcsc::kProtocolT0 | pcsc::kProtocolT1,
                                        &h, &proto);
        if (rv == pcsc::kSuccess) api.Disconnect(h, pcsc::kLeaveCard);
        return rv;
    }

    platform::PcscApi& api = platform::SystemPcsc();
    int64_t context = 0;

private:
    std::vector<std::pair<std::unique_ptr<vicc::VirtualCard>, std::string>> cards_;
};
