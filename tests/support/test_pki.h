#pragma once

#include <filesystem>
#include <string>

namespace vexaro::test {

// A throwaway certificate authority made when first asked for, and a server
// certificate it signed for 127.0.0.1 and localhost. SSL_CERT_FILE is pointed
// at the authority, so the program's client trusts the fake services and
// nothing else.
struct TestPki {
    std::filesystem::path dir;
    std::filesystem::path ca_cert;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
};
const TestPki& test_pki();

// A second, untrusted authority with its own server certificate (for the
// "certificate from an unknown CA" cases), and a certificate from the trusted
// authority that names another host.
const TestPki& untrusted_pki();
const TestPki& wrong_name_pki();

// Makes a CA and a leaf certificate for the given names into dir.
TestPki make_pki(const std::filesystem::path& dir, const std::string& dns_name,
                 const std::string& ip, const TestPki* signer = nullptr);

}  // namespace vexaro::test
