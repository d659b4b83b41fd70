/*
 * Checks the arguments and the loaded state, then passes HID queries on to a backend's open port.
 * LoadHidLibrary has to succeed first. After that GetPreparsedData reads and parses a report
 * descriptor, GetCaps and GetOutputValueCaps copy values out of the parsed result, and
 * FreePreparsedData empties it again.
 */
#include "duror/common/hid/chidaccess.h"

CHidAccess::CHidAccess(platform::IHidBackend* backend)
    : m_pBackend(backend ? backend : &platform::HidrawBackend()) {}

CHidAccess::~CHidAccess() = default;

bool CHidAccess::LoadHidLibrary() {
    // A success is remembered, while a failure is tried again on the next call.
    if (!m_bLoaded) m_bLoaded = m_pBackend->Available();
    return m_bLoaded;
}

bool CHidAccess::GetAttributes(platform::HidPort* device, platform::HidAttributes* attributes) {
    if (!m_bLoaded || !device || !attributes) return false;
    return device->GetAttributes(attributes);
}

bool CHidAccess::GetPreparsedData(platform::HidPort* device, HidPreparsedData* preparsed) {
    if (!m_bLoaded || !device || !preparsed) return false;
    // Work is done on a local copy, so a failed read or parse leaves *preparsed unchanged.
    HidPreparsedData data;
    if (!device->GetReportDescriptor(data.descriptor)) return false;
    // The descriptor comes from the device: a truncated one rejects the device.
    if (!platform::ParseReportDescriptor(data.descriptor.data(), data.descriptor.size(), &data.caps)) return false;
    data.valid = true;
    *preparsed = std::move(data);
    return true;
}

bool CHidAccess::FreePreparsedData(HidPreparsedData* preparsed) {
    if (!m_bLoaded || !preparsed) return false;
    *preparsed = HidPreparsedData();
    return true;
}

int32_t CHidAccess::GetCaps(const HidPreparsedData* preparsed, HidCaps* caps) {
    // After FreePreparsedData the valid flag is false, so stale data yields 0 and *caps is not
    // touched.
    if (!m_bLoaded || !preparsed || !preparsed->valid || !caps) return 0;
    caps->Usage = preparsed->caps.usage;
    caps->UsagePage = preparsed->caps.usagePage;
    caps->InputReportByteLength = preparsed->caps.inputReportLength;
    caps->OutputReportByteLength = preparsed->caps.outputReportLength;
    caps->FeatureReportByteLength = preparsed->caps.featureReportLength;
    return HIDP_STATUS_SUCCESS;
}

int32_t CHidAccess::GetOutputValueCaps(HidValueCaps* valueCaps, uint16_t* count, const HidPreparsedData* preparsed) {
    if (!m_bLoaded || !valueCaps || !count || !preparsed || !preparsed->valid) return 0;
    // This is a success without a value: *valueCaps is not written, so callers must clear it
    // beforehand.
    if (*count == 0 || !preparsed->caps.hasOutput) {
        *count = 0;
        return HIDP_STATUS_SUCCESS;
    }
    valueCaps->UsagePage = preparsed->caps.usagePage;
    valueCaps->ReportID = preparsed->caps.firstOutputReportId;
    *count = 1;
    return HIDP_STATUS_SUCCESS;
}

bool CHidAccess::SetNumInputBuffers(platform::HidPort* device) { return m_bLoaded && device != nullptr; }
