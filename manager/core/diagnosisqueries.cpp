#include "manager/core/diagnosisqueries.h"

#include "manager/core/cctapiwrapper.h"
#include "manager/core/csicctclient.h"

bool SicctDiagnosisQueries::GetFirmwareVersion(FirmwareVersionInfo* record) {
    return m_client.GetFirmwareVersion(record, m_cancel);
}
bool SicctDiagnosisQueries::GetFuList(FunctionUnitList* list, int16_t* byteCount) {
    return m_client.GetFuList(list, byteCount, m_cancel);
}
bool SicctDiagnosisQueries::GetFuName(FunctionUnitName* record, const char* fuId) {
    return m_client.GetFuName(record, fuId, m_cancel);
}
bool SicctDiagnosisQueries::GetDisplayInfo(DisplayInfo* record, const char* fuId) {
    return m_client.GetDisplayInfo(record, fuId, m_cancel);
}
bool SicctDiagnosisQueries::GetKeypadInfo(KeypadInfo* record, const char* fuId) {
    return m_client.GetKeypadInfo(record, fuId, m_cancel);
}
bool SicctDiagnosisQueries::GetIccStatus(StatusDataObject* record, const char* number) {
    return m_client.GetIccStatus(record, number, m_cancel);
}
bool SicctDiagnosisQueries::GetIccCapabilities(InterfaceDataObject* record, const char* fuId) {
    return m_client.GetIccCapabilities(record, fuId, m_cancel);
}
bool SicctDiagnosisQueries::GetAtr(const char* number, std::string* atr) {
    return m_client.GetAtr(number, atr, m_cancel);
}

bool CtApiDiagnosisQueries::GetFirmwareVersion(FirmwareVersionInfo* record) { return m_wrapper.GetFirmwareVersion(record); }
bool CtApiDiagnosisQueries::GetFuList(FunctionUnitList* list, int16_t* byteCount) {
    return m_wrapper.GetFuList(list, byteCount);
}
bool CtApiDiagnosisQueries::GetFuName(FunctionUnitName* record, const char* fuId) {
    return m_wrapper.GetFuName(record, fuId);
}
bool CtApiDiagnosisQueries::GetDisplayInfo(DisplayInfo* record, const char* fuId) {
    return m_wrapper.GetDisplayInfo(record, fuId);
}
bool CtApiDiagnosisQueries::GetKeypadInfo(KeypadInfo* record, const char* fuId) {
    return m_wrapper.GetKeypadInfo(record, fuId);
}
bool CtApiDiagnosisQueries::GetIccStatus(StatusDataObject* record, const char* number) {
    return m_wrapper.GetIccStatus(record, number);
}
bool CtApiDiagnosisQueries::GetIccCapabilities(InterfaceDataObject* record, const char* fuId) {
    return m_wrapper.GetIccCapabilities(record, fuId);
}
bool CtApiDiagnosisQueries::GetAtr(const char* number, std::string* atr) { return m_wrapper.GetAtr(number, atr); }
