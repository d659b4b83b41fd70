#pragma once
// What a diagnosis found about one function unit, and the view a diagnosis reports to.
#include <cstdint>
#include <optional>
#include <string>

#include "duror/common/serviceinforecord.h"
#include "manager/core/statusparser.h"

// The records of one function unit; a record is present once the worker created it for its query.
struct DiagnosisSlot {
    uint8_t listType = 0;  // the unit's type byte from the function-unit list
    std::optional<FunctionUnitName> name;
    std::optional<DisplayInfo> display;
    std::optional<KeypadInfo> keypad;
    std::optional<StatusDataObject> status;
    std::optional<InterfaceDataObject> interfaces;
    std::optional<std::string> atr;  // bytes as "%02X " pairs
};

// A terminal lists at most 255 units (510 bytes).
constexpr int kDiagnosisSlotCount = 255;

// The diagnosis dialog as its worker sees it. Every call comes from the worker thread; the dialog
// posts each one to its own thread, in order with the worker's notes.
class DiagnosisView {
public:
    virtual ~DiagnosisView() = default;
    // Empties the unit list and the details (both), or the details alone.
    virtual void ClearLists(bool both) = 0;
    // The start/cancel button; enabling it again is the dialog's choice while a cancel is pending.
    virtual void EnableRefresh(bool on) = 0;
    virtual void SetFirmwareVersion(const std::string& text) = 0;
    virtual void SetManufacturer(const std::string& text) = 0;
    virtual void SetTerminalType(const std::string& text) = 0;
    // A copy of unit i's records, after each of its queries.
    virtual void SetSlot(int i, const DiagnosisSlot& slot) = 0;
    // Row i of the unit list: picture index, name (terminal bytes), type and number texts.
    virtual void AddRow(int i, int image, const std::string& name, const std::string& type,
                        const std::string& number) = 0;
    virtual void SelectFirstRow() = 0;
    // The worker is done: the button shows "&Aktualisieren" and works again.
    virtual void RunEnded() = 0;
};
