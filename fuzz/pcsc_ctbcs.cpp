// The CT-BCS dispatcher of a PC/SC reader on the fake PC/SC layer: the input chooses the reader's
// features, the card's presence and ATR and every answer the card gives, then sends its commands
// (to the terminal or to the card) with a response buffer of the chosen capacity each.
#include <cstdint>
#include <string>
#include <vector>

#include "duror/common/cpcscdevice.h"
#include "fuzz/bcs_exchange.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_log.h"
#include "fuzz/xml_files.h"
#include "testing/fake_pcsc/fakepcsc.h"

namespace {

constexpr const char* kReader = "Card Reader 0";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    // No reader features file of this machine is read.
    static const std::string features = fuzz::DataFile("ctqlmreaders.xml");
    (void)features;
    fuzz::Input in(data, size);
    const uint8_t flags = in.Byte();
    const std::vector<uint8_t> atr = in.Part();
    std::vector<std::vector<uint8_t>> answers(in.Byte() % 8u);
    for (auto& answer : answers) answer = in.Part();

    fakepcsc::FakePcsc fake;
    fakepcsc::Reader& reader = fake.AddReader(kReader, flags & 1, atr);
    reader.protocol = flags & 2 ? pcsc::kProtocolT0 : pcsc::kProtocolT1;
    size_t next = 0;
    reader.transmit = [&](const std::vector<uint8_t>&) {
        return next < answers.size() ? answers[next++] : std::vector<uint8_t>{0x90, 0x00};
    };
    CPCSCDevice device{fake, VENDOR_EMPTY_FOLDER};
    if (fake.EstablishContext(&device.Data.Context) != pcsc::kSuccess) return 0;
    device.Data.ReaderName = kReader;
    device.Features.ProcessorChipCards = flags & 4;
    device.Features.HBCI = flags & 8;
    device.Features.Contactless = flags & 16;
    while (in.Left() > 0) {
        const uint8_t address = in.Byte();
        const uint16_t capacity = in.Byte() * 2u;
        fuzz::BcsExchange([&](CBCSCommand* c, CBCSResponse* r) { return device.ExecuteCmd(c, r); },
                          static_cast<uint8_t>(address & 1), in.Part(), capacity);
    }
    return 0;
}
