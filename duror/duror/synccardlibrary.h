#pragma once
// The memory-card library of one emulator command: loaded from the vendor folder with all of its
// functions resolved, released when the object goes.
#include <string>

#include "duror/duror/vendor_abi.h"
#include "platform/dynamiclibrary.h"

class SyncCardLibrary {
public:
    // False, with nothing held, when the library or any of its functions is missing.
    bool Load(const std::string& vendorFolder);

    SCardWBPReadDataFn ReadData2WBP = nullptr;
    SCardWBPChangePINFn ChangePIN2WBP = nullptr;
    SCardWBPPresentPINFn PresentPIN2WBP = nullptr;
    SCard2WBPWriteDataFn WriteData2WBP = nullptr;
    SCard2WBPReadErrorCounterFn ReadErrorCounter2WBP = nullptr;
    SCardWBPChangePINFn ChangePIN3WBP = nullptr;
    SCardWBPPresentPINFn PresentPIN3WBP = nullptr;
    SCardWBPReadDataFn ReadData3WBP = nullptr;
    SCard3WBPWriteDataFn WriteData3WBP = nullptr;
    SCardI2CInitFn I2CInit = nullptr;
    SCardI2CReadDataFn I2CReadData = nullptr;
    SCardI2CWriteDataFn I2CWriteData = nullptr;

private:
    platform::DynamicLibrary m_Library;
};
