// duror.xml, the access layer's configuration: a file of any bytes read by the constructor and by
// every reader, or the same bytes handed over as the configuration text.
#include <cstdint>
#include <string>

#include "duror/common/cconfiguration.h"
#include "duror/common/cdeviceinfo.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_log.h"
#include "fuzz/xml_files.h"
#include "tests/duror_config/guardpages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    // Every array block of the reading ends right before an inaccessible page.
    const guardpages::Scope guard;
    static const std::string path = fuzz::DataFile("duror.xml");
    fuzz::Input in(data, size);
    const bool asText = in.Byte() & 1;
    const std::vector<uint8_t> bytes = in.Rest();
    if (!fuzz::WriteFile(path, bytes.data(), bytes.size())) return 0;
    CConfiguration config;
    if (asText) {
        const std::string text(bytes.begin(), bytes.end());
        config.SetXmlText(text.c_str());
    }
    uint16_t ports[16] = {};
    uint16_t count = 0;
    config.GetTerminalPorts(ports, 16, &count);
    CDeviceInfo record;
    int32_t error = 0;
    config.GetTerminalByPort(count > 0 ? ports[0] : 1, &record, &error);
    config.GetConnectionTypeByPort(count > 0 ? ports[count - 1] : 1);
    config.GetMacMappingFilePath();
    config.GetDebugToFileOutput();
    config.IsDebugOutputEnabled();
    return 0;
}
