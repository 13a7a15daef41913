// Where the browser keeps its shared memory: the memory file system only when it can take it.
#include "renderservice/devtools_browser.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SharedMemoryFolder, AFolderIsUsedOnlyWhenItExistsCanBeWrittenAndHasTheSpace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const struct {
        QString folder;
        qint64 minBytes;
        bool usable;
    } cases[] = {
        {dir.path(), 1, true},
        {dir.path(), 0, true},
        {dir.path(), qint64(1) << 62, false}, // more than any disk holds
        {dir.filePath(QStringLiteral("missing")), 1, false},
        {file, 1, false}, // a file, not a folder
        {QString(), 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharedMemoryFolderUsable(c.folder, c.minBytes), c.usable)
            << c.folder.toStdString() << " with " << c.minBytes << " bytes";
}
