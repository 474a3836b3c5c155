/*
 * Builds throwaway X.509 authorities and server certificates with OpenSSL and stores them as PEM
 * files that fake servers and the client under test load by path. make_pki does the work: it gets
 * an authority, new or read back from an earlier result, then signs a fresh leaf key's certificate
 * with it. The accessors below run it once per process, each behind its own once_flag, and hand
 * out a reference to a static result. The wrong-name set is signed by the trusted authority, so
 * asking for it makes the trusted set first.
 */
#include "support/test_pki.h"

#include <atomic>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

#include "platform/path_utf8.h"
#include "support/process_env.h"
#include "support/temp_root.h"

namespace fs = std::filesystem;

namespace vexaro::test {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
// Freeing a file BIO also flushes and closes its file, so a written PEM file is complete once its
// BioPtr goes out of scope.
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// OpenSSL takes file names as UTF-8 on every system (wide on Windows inside).
BioPtr open_file(const fs::path& path, const char* mode) {
    // Gives a null pointer when the file cannot be opened; each caller tests for that before using
    // it.
    return BioPtr(BIO_new_file(utf8_of(path).c_str(), mode));
}

PkeyPtr new_key() {
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("EC key generation failed");
    return key;
}

// The context names both certificates because some values are computed from them: "hash" for the
// subject key identifier is taken from cert's public key, which must therefore be set before this
// call.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("bad certificate extension");
    // X509_add_ext stores a copy, so ext is still owned here and is freed below; -1 appends it
    // after the extensions already present.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate, and the caller then passes the certificate's own
// key as issuer_key. san is used for leaves alone.
X509Ptr make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key,
                  bool is_ca, const std::string& san) {
    X509Ptr cert(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    static std::mt19937_64 rng{std::random_device{}()};
    // Dropping two bits leaves at most 62, so the cast cannot turn the serial number negative.
    ASN1_INTEGER_set_int64(X509_get_serialNumber(cert.get()), static_cast<int64_t>(rng() >> 2));
    // Valid from an hour ago, which tolerates a small clock difference, until 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // When self-signed, the issuer name is copied from this certificate's own subject, so the
    // subject must be filled in first.
    X509* issuer_cert = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer_cert));
    if (is_ca) {
        add_ext(cert.get(), issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(cert.get(), issuer_cert, NID_subject_key_identifier, "hash");
    } else {
        add_ext(cert.get(), issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), issuer_cert, NID_key_usage,
                "critical,digitalSignature,keyEncipherment");
        add_ext(cert.get(), issuer_cert, NID_ext_key_usage, "serverAuth");
        add_ext(cert.get(), issuer_cert, NID_subject_alt_name, san.c_str());
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (!X509_sign(cert.get(), issuer_key, EVP_sha256()))
        throw std::runtime_error("signing failed");
    return cert;
}

void write_cert(const fs::path& path, X509* cert) {
    auto f = open_file(path, "wb");
    if (!f || PEM_write_bio_X509(f.get(), cert) != 1)
        throw std::runtime_error("cannot write " + utf8_of(path));
}

void write_key(const fs::path& path, EVP_PKEY* key) {
    auto f = open_file(path, "wb");
    if (!f || PEM_write_bio_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write " + utf8_of(path));
}

// Null stands for both a file that cannot be opened and one that holds no readable certificate;
// nothing is thrown.
X509Ptr read_cert(const fs::path& path) {
    auto f = open_file(path, "rb");
    return X509Ptr(f ? PEM_read_bio_X509(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

PkeyPtr read_key(const fs::path& path) {
    auto f = open_file(path, "rb");
    return PkeyPtr(f ? PEM_read_bio_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The authorities live as long as the process, in its own temporary folder,
// which goes when the process ends: no key is left behind.
fs::path pki_root() { return process_temp_root() / "pki"; }

// Lets test_authority_if_made ask whether the trusted set exists without causing it to be made.
std::atomic<bool> g_trusted_made{false};

}  // namespace

// A signer must be a result that was itself made without one: ca-key.pem is written just in that
// case, and it is read here from the signer's folder.
TestPki make_pki(const fs::path& dir, const std::string& dns_name, const std::string& ip,
                 const TestPki* signer) {
    fs::create_directories(dir);
    TestPki pki;
    pki.dir = dir;
    pki.ca_cert = dir / "ca.pem";
    pki.server_cert = dir / "server.pem";
    pki.server_key = dir / "server-key.pem";

    X509Ptr ca;
    PkeyPtr ca_key;
    if (signer) {
        ca = read_cert(signer->ca_cert);
        ca_key = read_key(signer->dir / "ca-key.pem");
        fs::copy_file(signer->ca_cert, pki.ca_cert, fs::copy_options::overwrite_existing);
    } else {
        ca_key = new_key();
        ca = make_cert(ca_key.get(), "Vexaro Test CA", nullptr, ca_key.get(), true, "");
        write_cert(pki.ca_cert, ca.get());
        write_key(dir / "ca-key.pem", ca_key.get());
    }
    auto leaf_key = new_key();
    std::string san = "DNS:" + dns_name;
    if (!ip.empty()) san += ",IP:" + ip;
    auto leaf = make_cert(leaf_key.get(), dns_name, ca.get(), ca_key.get(), false, san);
    write_cert(pki.server_cert, leaf.get());
    write_key(pki.server_key, leaf_key.get());
    return pki;
}

const TestPki& test_pki() {
    static std::once_flag once;
    static TestPki pki;
    // If make_pki throws, the once_flag stays unset and the next call tries again. The marker is
    // set last, after the files exist.
    std::call_once(once, [] {
        pki = make_pki(pki_root() / "trusted", "localhost", "127.0.0.1");
        g_trusted_made = true;
    });
    return pki;
}

void trust_test_authority() { set_process_env("SSL_CERT_FILE", utf8_of(test_pki().ca_cert)); }

std::optional<fs::path> test_authority_if_made() {
    if (!g_trusted_made) return std::nullopt;
    return test_pki().ca_cert;
}

const TestPki& untrusted_pki() {
    static std::once_flag once;
    static TestPki pki;
    std::call_once(once,
                   [] { pki = make_pki(pki_root() / "untrusted", "localhost", "127.0.0.1"); });
    return pki;
}

const TestPki& wrong_name_pki() {
    static std::once_flag once;
    static TestPki pki;
    std::call_once(once, [] {
        // Calling test_pki in here cannot deadlock, since it waits on a different once_flag.
        const auto& trusted = test_pki();
        pki = make_pki(pki_root() / "wrong-name", "other.example", "", &trusted);
    });
    return pki;
}

}  // namespace vexaro::test
