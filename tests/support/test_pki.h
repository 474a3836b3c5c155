#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vexaro::test {

// A throwaway certificate authority made when first asked for, and a server
// certificate it signed for 127.0.0.1 and localhost. They live in the test
// process's own temporary folder and go with it.
struct TestPki {
    std::filesystem::path dir;
    std::filesystem::path ca_cert;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
};
const TestPki& test_pki();
// Points SSL_CERT_FILE at the test authority, so the program's client trusts
// the fake services and nothing else. Every fake server does it when made.
void trust_test_authority();
// The authority's certificate once it has been made; nothing before.
std::optional<std::filesystem::path> test_authority_if_made();

// A second, untrusted authority with its own server certificate (for the
// "certificate from an unknown CA" cases), and a certificate from the trusted
// authority that names another host.
const TestPki& untrusted_pki();
const TestPki& wrong_name_pki();

// Makes a CA and a leaf certificate for the given names into dir.
TestPki make_pki(const std::filesystem::path& dir, const std::string& dns_name,
                 const std::string& ip, const TestPki* signer = nullptr);

}  // namespace vexaro::test
