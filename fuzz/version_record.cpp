// The version-record reader: a file of any bytes read as a program file's version record, then
// queried for its fixed information, translations and string values as the About box and the
// module version check do.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_log.h"
#include "manager/core/cversioninfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LogToStandardErrorOnly();
    static const std::string path = fuzz::ScratchDir() + "/program";
    if (!fuzz::WriteFile(path, data, size)) return 0;
    CVersionInfo info(path.c_str());
    if (info.IsEmpty()) return 0;
    info.FindTranslation(0x0407, 1252, false);
    for (int i = 0; i < info.TranslationCount() && i < 4; ++i) {
        uint16_t language = 0, codePage = 0;
        info.GetTranslation(i, &language, &codePage);
    }
    char buffer[64];
    for (const char* name : {"CompanyName", "FileVersion", "ProductName", "ProductVersion", "LegalCopyright"}) {
        info.QueryString(buffer, sizeof buffer, name, -1);
    }
    info.GetFileVersionText(buffer, sizeof buffer, -1, true, 4);
    info.GetProductVersionText(buffer, sizeof buffer, -1, false, 0);
    std::string text = "%s %s (%s)";
    info.FillText(&text, 128, -1, {"ProductName", "FileVersion", "CompanyName"});
    return 0;
}
