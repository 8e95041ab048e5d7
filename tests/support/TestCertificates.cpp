/*
 * Makes a throwaway certificate authority and a server certificate signed by it, and writes them
 * as PEM files. The authority has to come first, because its certificate and key are the issuer
 * and the signing key of the server's. Keys, certificates and open files are held by unique_ptr,
 * so when check turns a refused step into an exception, whatever was made before it is released.
 */
#include "support/TestCertificates.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testsupport {
namespace {

// Counted both ways from the present: a certificate is valid from a day before it is made until a
// day after, so a clock that is a little off does not reject it.
constexpr long VALID_SECONDS = 24L * 60 * 60;
constexpr const char* CURVE = "P-256";

struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;

void check(bool ok, const char* step) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL refused to ") + step);
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "make a certificate extension");
  X509_add_ext(certificate, extension, -1);
  // X509_add_ext put a copy into the certificate, so the original is still owned here.
  X509_EXTENSION_free(extension);
}

// A null issuer selects the authority: the certificate then names itself as issuer and is signed
// with its own key. Otherwise issuer and issuerKey must be a matching pair.
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey) {
  Certificate certificate(X509_new());
  check(certificate != nullptr, "make a certificate");
  // The encoded version counts from zero: 2 stands for X.509 v3, the version that allows
  // extensions.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -VALID_SECONDS);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), VALID_SECONDS);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
  if (issuer) {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost");
    addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
  } else {
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // The hash is taken from the certificate's public key, which must therefore be set by now.
  addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
  // Signing comes last, since the signature covers everything set above.
  check(X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign a certificate");
  return certificate;
}

void writeCertificate(const std::filesystem::path& path, X509* certificate) {
  std::unique_ptr<FILE, Free> file(std::fopen(path.c_str(), "w"));
  check(file && PEM_write_X509(file.get(), certificate), "write a certificate");
}

}  // namespace

TestCertificates TestCertificates::make(const std::filesystem::path& folder) {
  Key authorityKey(EVP_EC_gen(CURVE));
  Key serverKey(EVP_EC_gen(CURVE));
  check(authorityKey && serverKey, "make a key");
  Certificate authority = makeCertificate(authorityKey.get(), "Test authority", 1, nullptr, nullptr);
  Certificate server = makeCertificate(serverKey.get(), "127.0.0.1", 2, authority.get(), authorityKey.get());

  TestCertificates result{folder / "authority.pem", folder / "server.pem", folder / "server.key"};
  writeCertificate(result.authority, authority.get());
  writeCertificate(result.certificate, server.get());
  std::unique_ptr<FILE, Free> file(std::fopen(result.privateKey.c_str(), "w"));
  // No cipher is given, so the key loads without a passphrase.
  check(file && PEM_write_PrivateKey(file.get(), serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr),
        "write a private key");
  return result;
}

}  // namespace testsupport
