#pragma once
// The eight queries of a diagnosis, over the SICCT client (network terminals) or the CT-API
// wrapper (the others). Opening and closing stay with each path. Each returns true on success.
#include <atomic>
#include <cstdint>
#include <string>

#include "manager/core/statusparser.h"

class CCtApiWrapper;
class CSicctClient;
using CancelFlag = std::atomic<bool>;

class IDiagnosisQueries {
public:
    virtual ~IDiagnosisQueries() = default;
    virtual bool GetFirmwareVersion(FirmwareVersionInfo* record) = 0;
    // byteCount: bytes of the list (two per unit).
    virtual bool GetFuList(FunctionUnitList* list, int16_t* byteCount) = 0;
    // fuId and number: two upper-case hexadecimal digits.
    virtual bool GetFuName(FunctionUnitName* record, const char* fuId) = 0;
    virtual bool GetDisplayInfo(DisplayInfo* record, const char* fuId) = 0;
    virtual bool GetKeypadInfo(KeypadInfo* record, const char* fuId) = 0;
    virtual bool GetIccStatus(StatusDataObject* record, const char* number) = 0;
    virtual bool GetIccCapabilities(InterfaceDataObject* record, const char* fuId) = 0;
    virtual bool GetAtr(const char* number, std::string* atr) = 0;
};

// The queries over an open CT session of the SICCT client, with the run's cancel flag.
class SicctDiagnosisQueries : public IDiagnosisQueries {
public:
    SicctDiagnosisQueries(CSicctClient& client, CancelFlag* cancel) : m_client(client), m_cancel(cancel) {}
    bool GetFirmwareVersion(FirmwareVersionInfo* record) override;
    bool GetFuList(FunctionUnitList* list, int16_t* byteCount) override;
    bool GetFuName(FunctionUnitName* record, const char* fuId) override;
    bool GetDisplayInfo(DisplayInfo* record, const char* fuId) override;
    bool GetKeypadInfo(KeypadInfo* record, const char* fuId) override;
    bool GetIccStatus(StatusDataObject* record, const char* number) override;
    bool GetIccCapabilities(InterfaceDataObject* record, const char* fuId) override;
    bool GetAtr(const char* number, std::string* atr) override;

private:
    CSicctClient& m_client;
    CancelFlag* m_cancel;
};

// The queries over the CT-API session of a wrapper.
class CtApiDiagnosisQueries : public IDiagnosisQueries {
public:
    explicit CtApiDiagnosisQueries(CCtApiWrapper& wrapper) : m_wrapper(wrapper) {}
    bool GetFirmwareVersion(FirmwareVersionInfo* record) override;
    bool GetFuList(FunctionUnitList* list, int16_t* byteCount) override;
    bool GetFuName(FunctionUnitName* record, const char* fuId) override;
    bool GetDisplayInfo(DisplayInfo* record, const char* fuId) override;
    bool GetKeypadInfo(KeypadInfo* record, const char* fuId) override;
    bool GetIccStatus(StatusDataObject* record, const char* number) override;
    bool GetIccCapabilities(InterfaceDataObject* record, const char* fuId) override;
    bool GetAtr(const char* number, std::string* atr) override;

private:
    CCtApiWrapper& m_wrapper;
};
