#pragma once
// Small helpers of the configurator's tests: a temporary folder per test and whole-file I/O.
#include <string>

#include "testing/testfs/testfs.h"

namespace brenvik_test {

using testfs::ReadFile;
using testfs::TempDir;
using testfs::WriteFile;

}  // namespace brenvik_test
