#pragma once
// Win32 result codes that the registry store gives and its callers test.
#include <cstdint>

namespace platform {

constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_ACCESS_DENIED = 5;
constexpr int32_t ERROR_INVALID_DATA = 13;
// A change that did not get the hive's lock within its wait.
constexpr int32_t ERROR_LOCK_VIOLATION = 33;
constexpr int32_t ERROR_INVALID_PARAMETER = 87;
constexpr int32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr int32_t ERROR_MORE_DATA = 234;
constexpr int32_t ERROR_NO_MORE_ITEMS = 259;
constexpr int32_t ERROR_REGISTRY_IO_FAILED = 1016;

}  // namespace platform
