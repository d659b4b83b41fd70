// Keys and certificates made in memory: no key material lives in the repository.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "testing/sicct_sim/sicct_sim.h"

namespace sicctsim {

namespace {

EVP_PKEY* NewRsaKey() { return EVP_RSA_gen(2048); }

// One key per process: RSA-2048 generation is slow under the sanitizers.
EVP_PKEY* SharedKey() {
    static std::once_flag once;
    static EVP_PKEY* key = nullptr;
    // Concurrent first callers wait for the one generation. A failure leaves key null for the rest
    // of the process, as call_once does not run again. The static keeps its own reference, so the
    // shared key is never freed by a certificate.
    std::call_once(once, [] { key = NewRsaKey(); });
    return key;
}

bool SetTime(ASN1_TIME* field, const std::string& text, long offsetSeconds) {
    // The offset counts from now and is used only when no text is given.
    if (text.empty()) return X509_gmtime_adj(field, offsetSeconds) != nullptr;
    // GeneralizedTime for any year; ASN1_TIME_set_string_X509 would pick UTCTime for 1950-2049.
    return ASN1_TIME_set_string(field, text.c_str()) == 1;
}

std::atomic<long> g_serial{1};

// The context gives OpenSSL the two certificates from which it computes values such as "hash" and
// "keyid:always". The subject's public key must therefore be set before this is called.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    // X509_add_ext stores a copy, so ext is freed here whether or not adding worked.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

}  // namespace

struct CertificateFactory {
    static Certificate Make(const CertificateOptions& options, const Certificate* issuer) {
        Certificate out;
        // A CA gets its own key even without freshKey, so its signatures cannot be verified with
        // the key that ordinary certificates share.
        EVP_PKEY* key = options.freshKey || options.isCa ? NewRsaKey() : SharedKey();
        if (!key) return out;
        // Each certificate frees its key when destroyed, so a shared key needs one more reference
        // per certificate.
        if (!options.freshKey && !options.isCa) EVP_PKEY_up_ref(key);
        X509* cert = X509_new();
        bool ok = cert != nullptr;
        if (ok) {
            // The field is zero-based: 2 means X.509 v3, which extensions require.
            X509_set_version(cert, 2);
            ASN1_INTEGER_set(X509_get_serialNumber(cert), g_serial.fetch_add(1));
            ok = SetTime(X509_getm_notBefore(cert), options.notBefore, 0) &&
                 SetTime(X509_getm_notAfter(cert), options.notAfter, 365L * 24 * 3600);
        }
        if (ok) {
            X509_NAME* name = X509_get_subject_name(cert);
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(options.commonName.c_str()), -1, -1, 0);
            X509_set_pubkey(cert, key);
            // Without an issuer the certificate is its own issuer, which works only because the
            // subject name has been filled in above.
            X509* issuerCert = issuer ? issuer->cert() : cert;
            X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
            if (options.isCa) {
                ok = AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE") &&
                     AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                     AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
            } else if (issuer) {
                ok = AddExtension(cert, issuerCert, NID_basic_constraints, "CA:FALSE") &&
                     AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
            }
            EVP_PKEY* signer = issuer ? issuer->key() : key;
            // Signing comes last because the signature covers every field and extension set before
            // it. X509_sign returns the signature size, hence the test for more than 0.
            ok = ok && X509_sign(cert, signer, EVP_sha256()) > 0;
        }
        if (!ok) {
            // X509_free accepts null, and freeing the key drops either the new key or the added
            // reference. The error queue is cleared so that later OpenSSL calls on this thread do
            // not report this failure.
            X509_free(cert);
            EVP_PKEY_free(key);
            ERR_clear_error();
            return out;
        }
        out.key_ = key;
        out.cert_ = cert;
        return out;
    }
};

Certificate::~Certificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

Certificate::Certificate(Certificate&& other) noexcept : key_(other.key_), cert_(other.cert_) {
    // Ownership moves, so the source must forget its pointers or both destructors would free them.
    other.key_ = nullptr;
    other.cert_ = nullptr;
}

Certificate& Certificate::operator=(Certificate&& other) noexcept {
    if (this != &other) {
        X509_free(cert_);
        EVP_PKEY_free(key_);
        key_ = other.key_;
        cert_ = other.cert_;
        other.key_ = nullptr;
        other.cert_ = nullptr;
    }
    return *this;
}

std::string Certificate::Fingerprint() const {
    if (!cert_) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert_, EVP_sha256(), md, &len) != 1) return {};
    std::string out;
    char pair[4];
    for (unsigned int i = 0; i < len; ++i) {
        // Every byte after the first brings its own colon. The 32 bytes of SHA-256 give 95
        // characters, and pair holds three characters and the terminator.
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", md[i]);
        out += pair;
    }
    return out;
}

bool Certificate::WritePem(const std::string& path) const {
    if (!cert_) return false;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = PEM_write_X509(f, cert_) == 1;
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // because buffered data may only reach the file there.
    return std::fclose(f) == 0 && ok;
}

Certificate MakeSelfSigned(const CertificateOptions& options) { return CertificateFactory::Make(options, nullptr); }

Certificate MakeSignedBy(const Certificate& issuer, const CertificateOptions& options) {
    // Make takes the issuer's name and signs with its key, so an invalid issuer ends here with an
    // empty certificate.
    if (!issuer.valid()) return {};
    return CertificateFactory::Make(options, &issuer);
}

}  // namespace sicctsim
