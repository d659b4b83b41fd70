#include "manager/core/diagnosisqueries.h"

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
