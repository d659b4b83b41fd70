#pragma once
// The access layer logs every step by default, also to the system log. A fuzz target keeps the
// log lines (their formatting reads the same outside bytes) but writes them to standard error
// only, so that millions of runs never reach the machine's system log.
#include "duror/common/clogging.h"

namespace fuzz {

inline void LogToStandardErrorOnly() {
    static const bool once = [] {
        CLogging::SetOutputFlags(2);
        return true;
    }();
    (void)once;
}

}  // namespace fuzz
