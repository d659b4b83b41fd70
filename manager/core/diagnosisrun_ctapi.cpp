// The CT-API path of a diagnosis (terminals on USB, HID and PC/SC).
#include "manager/core/cctapiwrapper.h"
#include "manager/core/diagnosisrun.h"

void DiagnosisRun::RunCtApi(const DiagnosisInputs& in, CCtApiWrapper& wrapper) {
    if (m_ending.load()) return;
    const bool loaded = wrapper.LoadDll(in.ctApiPath, 1, "", "");
    m_error.store(!loaded);
    wrapper.SetNotifySink(m_sink);
    if (loaded) {
        // The terminal's configured port number; a terminal the configuration does not name has 0.
        const auto pn = static_cast<uint16_t>(in.port ? in.port : 1);
        m_view->EnableRefresh(false);
        m_error.store(!wrapper.InitCt(pn));
        m_view->EnableRefresh(true);
    }
    if (Stopping()) return;
    CtApiDiagnosisQueries queries(wrapper);
    QueryTerminal(queries, in, false);
}

void DiagnosisRun::WakeWrapper() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_wrapper) m_wrapper->RequestStop();
}
