#pragma once
// The rows of the diagnosis dialog's details list for one function unit.
#include <string>
#include <utility>
#include <vector>

#include "manager/core/diagnosisslot.h"

// Name and value; a heading row has an empty value.
using DetailRow = std::pair<std::string, std::string>;

// Card-slot status (ten rows per slot), ATR, display, interface capabilities, keypad: each group
// only when its record exists.
std::vector<DetailRow> DiagnosisDetails(const DiagnosisSlot& slot);

// The name of character set n: 0 "ISO 646", 12 "not supported", 32 "UTF-8", else "ISO / IEC 8859-n".
std::string CharacterSetName(unsigned n);
