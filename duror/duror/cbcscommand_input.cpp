#include "duror/duror/cbcscommand_input.h"

#include <cstring>
#include <string>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/displaydialog.h"
#include "duror/duror/executorsupport.h"

namespace {
void Log(const char* text) {
    const std::string line = std::string("(CBCSCommand_Input::ExecuteCmd) ") + text;
    DUROR_CTAPI_LOG(line.c_str(), 0);
}
constexpr int32_t kModeInput = 16;
constexpr int32_t kNumberInput = 50;
constexpr int32_t kDefaultWaitSeconds = 15;
}  // namespace

CBCSCommand_Input::~CBCSCommand_Input() = default;

int8_t CBCSCommand_Input::ExecuteCmd() {
    if (!displaydialog::Begin("CBCSCommand_Input", Command, Response, Data, Features)) return -1;
    const uint16_t capacity = Response->GetDataLen();
    const uint16_t length = Command->GetDataLen();
    const uint8_t p1 = Command->GetP1();
    const uint8_t p2 = Command->GetP2();

    if ((p1 & 0x70) == 0x70) {
        Log("BioMetric Unit FU Command not allowed for Verolt Keyboards");
        Response->SetStatusWord(0x69, 0x00);
        return 0;
    }
    if (p1 != 0x50) {
        Log("Invalid parameter in P1; Command not allowed");
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    if (p2 > 2) {
        Log("Invalid parameter in P2");
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    const displaydialog::Objects objects = displaydialog::ReadObjects(Command, true);
    if ((length > 5 && length != Command->GetLc() + 5) || objects.overrun) {
        Log("Invalid  length");
        Response->SetStatusWord(0x67, 0x00);
        return 0;
    }
    if (!Features->UseIODialog) {
        Log("Ostmera Dll Dialog Invisible");
        Response->SetStatusWord(0x69, 0x00);
        return 0;
    }

    int32_t wait = kDefaultWaitSeconds;
    if (objects.firstTag == 0x80 || objects.waitBehindText) wait = objects.waitSeconds;
    const uint8_t lastByte = Command->GetData()[length - 1];
    bool loaded = false;
    displaydialog::DialogResult r = displaydialog::Show(Data, kModeInput, kNumberInput, p2, objects.text.data(),
                                                        wait, lastByte, capacity, &loaded);
    if (!loaded) {
        Log("Ostmera Dll not loaded");
        Response->SetStatusWord(0x69, 0x00);
        return 0;
    }
    if (r.returned == 0) {
        explicit_bzero(r.entered.data(), r.entered.size());
        Log("ShowCtDisp Failed");
        Response->SetStatusWord(0x69, 0x00);
        return 0;
    }

    const uint16_t sw = static_cast<uint16_t>(r.status & 0xFFFF);
    const uint8_t sw1 = static_cast<uint8_t>(sw >> 8);
    const uint8_t sw2 = static_cast<uint8_t>(sw & 0xFF);
    const size_t n = r.entered.size();
    if (sw == 0x6400) {
        Response->SetStatusWord(0x64, 0x00);  // time-out
    } else if (sw == 0x6401 || sw == 0x0000) {
        Response->SetStatusWord(0x64, 0x01);  // cancelled
    } else if (n + 2 > capacity) {
        Response->SetStatusWord(0x67, 0x00);
    } else {
        uint8_t* out = Response->GetData();
        std::memcpy(out, r.entered.data(), n);
        out[n] = sw1;
        out[n + 1] = sw2;
        Response->SetDataLen(static_cast<uint16_t>(n + 2));
    }
    explicit_bzero(r.entered.data(), r.entered.size());
    Log("return OK");
    return 0;
}
