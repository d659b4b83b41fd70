// The CT-API path of a diagnosis (terminals on USB, HID and PC/SC).
#include "manager/core/diagnosisrun.h"

void DiagnosisRun::RunCtApi(const DiagnosisInputs&) {
    // No CT-API library can be driven yet: the run ends as a failed opening.
    m_error.store(true);
}

void DiagnosisRun::EndCtApi(const DiagnosisInputs&) { m_ctOpen = false; }

void DiagnosisRun::WakeWrapper() {}
