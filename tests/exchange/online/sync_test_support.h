#pragma once
// Shared set-up of the online synchronization tests: a test CA trusted through the transport
// security, a synchronization server on loopback and an error log in a temporary folder.
#include "common/base/logger.h"
#include "exchange/online/online_messenger.h"
#include "sync_test_server.h"
#include "test_ca.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Readable failure messages for text values.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class SyncTestBase : public ::testing::Test {
protected:
    SyncTestBase() {
        SetGlobalLogger(new TLogger(Dir.filePath("debug.log"), Dir.filePath("error.log")));
        SetRMPTransportSecurity({CAFile, {}});
    }
    ~SyncTestBase() override {
        SetRMPTransportSecurity({});
        SetGlobalLogger(nullptr);
    }

    // The error log written so far, as text.
    QString ErrorLogText() const {
        QFile f(Dir.filePath("error.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray b = f.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    }

    static TGUID ClientGUID() { return TGUID::FromString("{6F1C3A52-8E0D-4B7A-9C21-5D4E3F2A1B90}"); }

    QTemporaryDir Dir;
    TTestCA CA{"Quarn sync test CA"};
    TTestCertificate ServerCert = CA.Issue({"localhost"}, {"127.0.0.1"});
    QString CAFile = CA.WriteCertFile(Dir.filePath("ca.pem"));
    std::unique_ptr<TSyncTestServer> Server =
        std::make_unique<TSyncTestServer>(ServerCert, TSyncTestServer::TOptions{ClientGUID(), false, 40});
};
