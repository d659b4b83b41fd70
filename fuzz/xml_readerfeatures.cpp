// ctqlmreaders.xml, the per-reader switches: a file of any bytes read for a reader name from the input.
#include <cstdint>
#include <string>

#include "duror/common/creaderfeatures.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_log.h"
#include "fuzz/xml_files.h"
#include "tests/duror_config/guardpages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    // Every array block of the reading ends right before an inaccessible page.
    const guardpages::Scope guard;
    static const std::string path = fuzz::DataFile("ctqlmreaders.xml");
    fuzz::Input in(data, size);
    const std::vector<uint8_t> nameBytes = in.Part();
    const std::vector<uint8_t> file = in.Rest();
    if (!fuzz::WriteFile(path, file.data(), file.size())) return 0;
    const std::string name(nameBytes.begin(), nameBytes.end());
    CReaderFeatures features(name.c_str());
    return 0;
}
