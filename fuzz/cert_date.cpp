// The certificate-date conversion of the validity check: a time as a terminal's certificate carries
// it (DER, or a UTCTime / GeneralizedTime string of any bytes), converted to the dialog's fields
// and its long date text.
#include <openssl/asn1.h>

#include <cstdint>

#include "manager/core/certvaliditycheck.h"
#include "manager/core/longdatetext.h"

namespace {

void Convert(const ASN1_TIME* time) {
    const std::optional<UtcTime> utc = UtcTimeFromAsn1(time);
    if (utc) LongDateTimeText(*utc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const unsigned char* der = data + 1;
    if (ASN1_TIME* time = d2i_ASN1_TIME(nullptr, &der, static_cast<long>(size - 1))) {
        Convert(time);
        ASN1_TIME_free(time);
    }
    ASN1_STRING* text = ASN1_STRING_type_new(data[0] & 1 ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME);
    if (text && ASN1_STRING_set(text, data + 1, static_cast<int>(size - 1)) == 1) Convert(text);
    ASN1_STRING_free(text);
    return 0;
}
