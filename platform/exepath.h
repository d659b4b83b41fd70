#pragma once
#include <string>

namespace platform {

// The running program's executable (/proc/self/exe); "" on failure.
std::string ExecutablePath();

}  // namespace platform
