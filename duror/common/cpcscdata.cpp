#include "duror/common/cpcscdata.h"

CPCSCData::CPCSCData(platform::PcscApi* pcsc) : Pcsc(pcsc) {}
CPCSCData::~CPCSCData() = default;
