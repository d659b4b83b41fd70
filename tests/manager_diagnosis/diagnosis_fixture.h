#pragma once
// A recording view of the diagnosis and a scripted fake of its queries.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "manager/core/diagnosisqueries.h"
#include "manager/core/diagnosisrun.h"
#include "manager/core/diagnosisslot.h"

namespace diagtest {

// Every view call as a short text ("clear2", "row 0|4|Display|40|00", ...) and the slots' last copies.
class RecordingView : public DiagnosisView {
public:
    void ClearLists(bool both) override { Add(both ? "clear2" : "clear1"); }
    void EnableRefresh(bool on) override { Add(on ? "refresh1" : "refresh0"); }
    void SetFirmwareVersion(const std::string& t) override { Add("1051 " + t); }
    void SetManufacturer(const std::string& t) override { Add("1054 " + t); }
    void SetTerminalType(const std::string& t) override { Add("1053 " + t); }
    void SetSlot(int i, const DiagnosisSlot& slot) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        slots[i] = slot;
    }
    void AddRow(int i, int image, const std::string& name, const std::string& type, const std::string& number) override {
        Add("row " + std::to_string(i) + "|" + std::to_string(image) + "|" + name + "|" + type + "|" + number);
    }
    void SelectFirstRow() override { Add("select0"); }
    void RunEnded() override { Add("ended"); }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return calls;
    }
    // Calls starting with prefix.
    std::vector<std::string> Calls(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : Calls())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    std::string Last(const std::string& prefix) {
        const auto found = Calls(prefix);
        return found.empty() ? std::string("<none>") : found.back().substr(prefix.size());
    }

    std::map<int, DiagnosisSlot> slots;
    std::vector<std::string> calls;

private:
    void Add(std::string call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back(std::move(call));
    }
    std::mutex m_mutex;
};

// Queries answered from prepared records; every call recorded as "name id".
class FakeQueries : public IDiagnosisQueries {
public:
    bool GetFirmwareVersion(FirmwareVersionInfo* r) override {
        Log("fw", "");
        *r = firmware;
        return firmwareOk;
    }
    bool GetFuList(FunctionUnitList* list, int16_t* count) override {
        Log("list", "");
        list->fill(0);
        std::copy(units.begin(), units.end(), list->begin());
        *count = static_cast<int16_t>(units.size());
        return listOk;
    }
    bool GetFuName(FunctionUnitName* r, const char* id) override {
        Log("name", id);
        const std::string name = std::string("Unit") + id;
        std::snprintf(r->Name, sizeof r->Name, "%s", name.c_str());
        r->TypeBytes[0] = static_cast<uint8_t>(std::stoi(id, nullptr, 16) & 0xF0);
        return true;
    }
    bool GetDisplayInfo(DisplayInfo* r, const char* id) override {
        Log("display", id);
        r->VisibleLines = 2;
        return true;
    }
    bool GetKeypadInfo(KeypadInfo* r, const char* id) override {
        Log("keypad", id);
        r->NumericKeyCount = 10;
        return true;
    }
    bool GetIccStatus(StatusDataObject* r, const char* number) override {
        Log("status", number);
        *r = status;
        return true;
    }
    bool GetIccCapabilities(InterfaceDataObject* r, const char* id) override {
        Log("caps", id);
        r->CardSize = 0x02;
        return true;
    }
    bool GetAtr(const char* number, std::string* atr) override {
        Log("atr", number);
        *atr = "3B 9F 96";
        return true;
    }

    // Runs before the call of that name (the n-th of it, from 1) returns.
    std::function<void()> onCall;
    std::string onCallName;
    int onCallNth = 1;

    FirmwareVersionInfo firmware;
    bool firmwareOk = true;
    bool listOk = true;
    std::vector<uint8_t> units;
    StatusDataObject status;
    std::vector<std::string> calls;

private:
    void Log(const std::string& name, const std::string& id) {
        calls.push_back(id.empty() ? name : name + " " + id);
        if (onCall && name == onCallName && --onCallNth == 0) onCall();
    }
};

}  // namespace diagtest
