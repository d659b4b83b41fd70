#include "duror/duror/cbcscommand_output.h"

#include <string>

#include "duror/common/cbcscommand.h"
#include "duror/common/cbcsresponse.h"
#include "duror/common/creaderfeatures.h"
#include "duror/duror/displaydialog.h"
#include "duror/duror/executorsupport.h"

namespace {
void Log(const char* text) {
    const std::string line = std::string("(CBCSCommand_Output::ExecuteCmd) ") + text;
    DUROR_CTAPI_LOG(line.c_str(), 0);
}
constexpr int32_t kModeOutput = 17;
constexpr int32_t kNumberOutput = 40;
}  // namespace

CBCSCommand_Output::~CBCSCommand_Output() = default;

int8_t CBCSCommand_Output::ExecuteCmd() {
    if (!displaydialog::Begin("CBCSCommand_Output", Command, Response, Data, Features)) return -1;
    const uint16_t length = Command->GetDataLen();
    const uint8_t p1 = Command->GetP1();

    if (p1 == 0x60) {
        Log("Printer Unit FU Unable to Process");
        Response->SetStatusWord(0x64, 0x10);
        return 0;
    }
    if ((p1 & 0x70) == 0x70) {
        Log("BioMetric Unit FU Unable to Process");
        Response->SetStatusWord(0x64, 0x10);
        return 0;
    }
    if (p1 != 0x40) {
        Log("Invalid Input return OK");
        Response->SetStatusWord(0x6A, 0x00);
        return 0;
    }
    const displaydialog::Objects objects = displaydialog::ReadObjects(Command, false);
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
    // The text is read only once the library is there: without a leading 0x50 object the
    // library is loaded and released unused.
    const bool text = objects.hasText;
    bool loaded = false;
    displaydialog::DialogResult r;
    if (text) {
        r = displaydialog::Show(Data, kModeOutput, kNumberOutput, Command->GetP2(), objects.text.data(),
                                objects.firstWaitByte, 0, 0, &loaded);
    } else {
        loaded = displaydialog::Probe(Data);
    }
    if (!loaded) {
        Log("Ostmera Dll not loaded");
        Response->SetStatusWord(0x69, 0x00);
        return 0;
    }
    if (!text) {
        Log("Appl Tag wrong Command not allowed");
        Response->SetStatusWord(0x69, 0x00);
        return 0;
    }
    const uint16_t sw = static_cast<uint16_t>(r.status & 0xFFFF);
    if (r.returned != 0) {
        Log("ShowCtDisp executed");
    } else {
        Log("return OK");
        // A failed dialog that reported nothing answers as INPUT's failed dialog does.
        if (sw == 0) {
            Response->SetStatusWord(0x69, 0x00);
            return 0;
        }
    }
    Response->SetStatusWord(static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw & 0xFF));
    return 0;
}
