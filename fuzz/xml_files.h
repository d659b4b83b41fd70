#pragma once
// The access layer's shared data folder for the XML targets: a scratch folder of the process, named
// by VEROLT_COMMON_APPDATA, so that no file of this machine is read or written.
#include <string>

namespace fuzz {

// <scratch>/Verolt/CtApi/name; the folders exist and VEROLT_COMMON_APPDATA names the scratch folder.
std::string DataFile(const char* name);

}  // namespace fuzz
