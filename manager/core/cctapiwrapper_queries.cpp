// GET STATUS queries of a diagnosis over the CT-API library: no status-word lines, the answer
// parsed into the caller's record.
#include "manager/core/cctapiwrapper.h"

namespace {

constexpr size_t kShortAnswer = 1024;  // firmware version and function-unit list

}  // namespace

bool CCtApiWrapper::Query(int id, const char* fuId, size_t bufferSize, int kind, StatusRecord record,
                          int16_t* valueLength) {
    std::vector<uint8_t> answer(bufferSize);
    uint32_t length = static_cast<uint32_t>(bufferSize);
    if (!Exchange(id, fuId, nullptr, 0, answer.data(), &length)) return false;
    return ParseStatusResponse({answer.data(), length}, kind, record, valueLength);
}

bool CCtApiWrapper::GetFirmwareVersion(FirmwareVersionInfo* record) {
    if (!record) return false;
    record->Version = -1;
    return Query(112, nullptr, kShortAnswer, kParseFirmware, record, nullptr);
}

bool CCtApiWrapper::GetFuList(FunctionUnitList* list, int16_t* byteCount) {
    if (!list || !byteCount) return false;
    list->fill(0);
    *byteCount = 0;
    return Query(114, nullptr, kShortAnswer, kParseFuList, list, byteCount);
}

bool CCtApiWrapper::GetFuName(FunctionUnitName* record, const char* fuId) {
    if (!record) return false;
    *record = FunctionUnitName{};
    return Query(117, fuId, kResponseSize, kParseFuName, record, nullptr);
}

bool CCtApiWrapper::GetDisplayInfo(DisplayInfo* record, const char* fuId) {
    if (!record) return false;
    return Query(119, fuId, kResponseSize, kParseDisplay, record, nullptr);
}

bool CCtApiWrapper::GetKeypadInfo(KeypadInfo* record, const char* fuId) {
    if (!record) return false;
    *record = KeypadInfo{};
    // Sent whatever the terminal's version.
    return Query(121, fuId, kResponseSize, kParseKeypad, record, nullptr);
}

bool CCtApiWrapper::GetIccStatus(StatusDataObject* record, const char* fuId) {
    if (!record) return false;
    return Query(118, fuId, kResponseSize, kParseIccStatus, record, nullptr);
}

bool CCtApiWrapper::GetIccCapabilities(InterfaceDataObject* record, const char* fuId) {
    if (!record) return false;
    *record = InterfaceDataObject{};
    return Query(120, fuId, kResponseSize, kParseInterface, record, nullptr);
}

bool CCtApiWrapper::GetAtr(const char* fuId, std::string* atr) {
    if (!atr) return false;
    *atr = "No ATR given";
    return Query(116, fuId, kResponseSize, kParseAtr, atr, nullptr);
}
