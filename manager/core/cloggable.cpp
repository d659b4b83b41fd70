#include "manager/core/clog.h"

CLoggable::~CLoggable() {
    if (m_bOwned) delete m_pLog;
}

void CLoggable::SetLog(CLog* log, bool owned) {
    // Given the log it already holds, only the ownership changes: deleting it would leave a
    // dangling pointer behind.
    if (m_bOwned && m_pLog != log) delete m_pLog;
    m_pLog = log;
    m_bOwned = owned;
}

void CLoggable::Write(const std::string& text) {
    if (m_pLog) m_pLog->Write(text);
}

void CLoggable::WriteLine(const std::string& text) {
    if (m_pLog) m_pLog->WriteLine(text);
}

void CLoggable::Clear() {
    if (m_pLog) m_pLog->Clear();
}
