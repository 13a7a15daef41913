#pragma once
// A certificate authority made at test time (OpenSSL's C API, EC P-256 keys) and the server
// certificates it issues, for TLS tests against loopback peers.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

struct TTestCertificate {
    std::shared_ptr<X509> Cert;
    std::shared_ptr<EVP_PKEY> Key;
    QByteArray CertPem() const;
    // libcurl's pin form "sha256//<base64 of SHA-256 of the SubjectPublicKeyInfo>".
    QString PublicKeyPin() const;
};

class TTestCA {
public:
    explicit TTestCA(const QString& CommonName);
    const TTestCertificate& Root() const { return FRoot; }
    // A server certificate with the given DNS names and IP addresses as subject alternative names.
    TTestCertificate Issue(const QStringList& DnsNames, const QStringList& IPs) const;
    // Writes the CA certificate as PEM into a file; returns its path.
    QString WriteCertFile(const QString& Path) const;

private:
    TTestCertificate FRoot;
};
