#include "test_ca.h"

#include <QFile>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

std::shared_ptr<EVP_PKEY> NewKey() {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!k)
        throw std::runtime_error("key generation failed");
    return {k, EVP_PKEY_free};
}

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("bad certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::shared_ptr<X509> MakeCert(const QString& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                               long serial) {
    X509* c = X509_new();
    std::shared_ptr<X509> cert(c, X509_free);
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    const QByteArray cnBytes = cn.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cnBytes.constData()), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

} // namespace

QByteArray TTestCertificate::CertPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, Cert.get());
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

QString TTestCertificate::PublicKeyPin() const {
    unsigned char* der = nullptr;
    const int n = i2d_PUBKEY(Key.get(), &der);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, size_t(n), digest);
    OPENSSL_free(der);
    return "sha256//" +
           QString::fromLatin1(QByteArray(reinterpret_cast<char*>(digest), sizeof digest).toBase64());
}

TTestCA::TTestCA(const QString& CommonName) {
    FRoot.Key = NewKey();
    FRoot.Cert = MakeCert(CommonName, FRoot.Key.get(), nullptr, nullptr, 1);
    X509* c = FRoot.Cert.get();
    AddExt(c, c, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExt(c, c, NID_subject_key_identifier, "hash");
    if (!X509_sign(c, FRoot.Key.get(), EVP_sha256()))
        throw std::runtime_error("CA signing failed");
}

TTestCertificate TTestCA::Issue(const QStringList& DnsNames, const QStringList& IPs) const {
    static long serial = 100;
    TTestCertificate out;
    out.Key = NewKey();
    out.Cert = MakeCert(DnsNames.isEmpty() ? QStringLiteral("test server") : DnsNames.first(), out.Key.get(),
                        FRoot.Cert.get(), FRoot.Key.get(), ++serial);
    X509* c = out.Cert.get();
    QStringList alt;
    for (const QString& d : DnsNames)
        alt << "DNS:" + d;
    for (const QString& ip : IPs)
        alt << "IP:" + ip;
    AddExt(c, FRoot.Cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExt(c, FRoot.Cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExt(c, FRoot.Cert.get(), NID_ext_key_usage, "serverAuth");
    if (!alt.isEmpty())
        AddExt(c, FRoot.Cert.get(), NID_subject_alt_name, alt.join(",").toUtf8().constData());
    if (!X509_sign(c, FRoot.Key.get(), EVP_sha256()))
        throw std::runtime_error("certificate signing failed");
    return out;
}

QString TTestCA::WriteCertFile(const QString& Path) const {
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly) || f.write(FRoot.CertPem()) < 0)
        throw std::runtime_error("cannot write CA file");
    return Path;
}
