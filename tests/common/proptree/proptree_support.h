#pragma once
// Shared helpers of the property-tree tests: a captured error log and a recording message box.
#include "common/base/logger.h"
#include "common/proptree/skin_storage.h"

#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class RecordingBox : public ISkinStorageMessageBox {
public:
    void Show(const QString& Caption, const QString& Text, TSkinMessageIcon Icon) override {
        QMutexLocker l(&lock);
        captions << Caption;
        texts << Text;
        icons.push_back(Icon);
    }
    QMutex lock;
    QStringList captions, texts;
    std::vector<TSkinMessageIcon> icons;
};

// Installs a global logger into a temporary folder and a recording message box.
class PropTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGlobalLogger(new TLogger(dir.filePath("debug.log"), dir.filePath("error.log")));
        box = std::make_shared<RecordingBox>();
        SetSkinStorageMessageBox(box);
        SetSkinStorageMessageBoxesWanted(true);
    }
    void TearDown() override {
        SetSkinStorageMessageBox(nullptr);
        SetGlobalLogger(nullptr);
    }
    QString ErrorLogText() const {
        QFile f(dir.filePath("error.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray b = f.readAll().mid(2);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    }
    QTemporaryDir dir;
    std::shared_ptr<RecordingBox> box;
};
