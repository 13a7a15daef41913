// The wizard's decisions without windows: estimates, the page after the build and the resume at a
// later start, also with an import list that cannot be read.
#include "converter/conv_wizard_state.h"

#include "converter/import_tree.h"
#include "support/bookmark_test_util.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

TEST(ConverterWizardState, EstimatesOfTimeAndSpace) {
    struct TCase {
        int N;
        const char* Time;
        const char* Space;
        const char* Remaining;
    };
    for (const TCase& c : {TCase{0, "Neccessary:", "Neccessary:", "Remaining:"},
                           TCase{1, "Neccessary:", "Neccessary: < 1 MB", "Remaining:"},
                           TCase{7, "Neccessary: 3 minute(s)", "Neccessary: 1 MB", "Remaining: 3 minute(s)"},
                           TCase{120, "Neccessary: 1 hour(s)", "Neccessary: 18 MB", "Remaining: 1 hour(s)"},
                           TCase{6766, "Neccessary: 56 hour(s) 23 minute(s)", "Neccessary: 1 GB",
                                 "Remaining: 56 hour(s) 23 minute(s)"}}) {
        EXPECT_EQ(ConvTimeEstimate(c.N), c.Time) << c.N;
        EXPECT_EQ(ConvSpaceEstimate(c.N), c.Space) << c.N;
        EXPECT_EQ(ConvRemainingEstimate(c.N), c.Remaining) << c.N;
    }
    EXPECT_EQ(PageAfterBuild(60), "tsGetSites");
    EXPECT_EQ(PageAfterBuild(61), "tsTooMany");
}

TEST(ConverterWizardState, ResumeAtEveryStoredPageAndWithABadImportList) {
    TempHome home;
    const QString file = home.file("ImportTree.sbt");
    TConvBookmarkTree saved;
    TBookmarkItem::Create<TConvBookmarkItem>(saved.RootItem(), bkBookmark, "kept", "https://kept.example/");
    ASSERT_TRUE(SaveImportTree(saved, file));

    struct TCase {
        QString Stored, Page;
    };
    std::vector<TCase> cases;
    for (const QString& page : ConvPageNames())
        cases.push_back({page, page});
    cases.push_back({"tsNoSuchPage", ""});
    cases.push_back({"", ""});
    cases.push_back({"TSTRANSFER", ""}); // names are compared exactly
    for (const TCase& c : cases) {
        TConvBookmarkTree tree;
        const TConvResume r = ResumeConverter(c.Stored, tree, file);
        EXPECT_EQ(r.Page, c.Page) << c.Stored.toStdString();
        EXPECT_TRUE(r.Error.isEmpty());
        EXPECT_EQ(tree.RootItem()->Count(), 1);
    }

    // A damaged import list (empty, cut off, garbage, bytes after the tree) never leads on to the
    // capture or the transfer, and is left where it is.
    QFile good(file);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray whole = good.readAll();
    good.close();
    for (const QByteArray& damaged :
         {QByteArray(), whole.left(whole.size() / 2), QByteArray("garbage"), whole + QByteArray(3, '\0')}) {
        ASSERT_TRUE(bmtest::WriteBytes(file, damaged));
        for (const QString& stored :
             {QString("tsTransfer"), QString("tsGetSitesProcessing"), QString("tsWelcome")}) {
            SCOPED_TRACE(std::to_string(damaged.size()) + " bytes, " + stored.toStdString());
            TConvBookmarkTree tree;
            const TConvResume r = ResumeConverter(stored, tree, file);
            EXPECT_EQ(r.Page, "tsImport");
            EXPECT_TRUE(r.Error.contains("damaged"));
            EXPECT_TRUE(r.Error.contains(file));
            EXPECT_EQ(tree.RootItem()->Count(), 0);
            EXPECT_EQ(QFileInfo(file).size(), damaged.size());
        }
    }
    // A missing one neither, where the page works on the tree.
    QFile::remove(file);
    struct TMissing {
        QString Stored, Page;
        bool Error;
    };
    for (const TMissing& c :
         {TMissing{"tsTransfer", "tsImport", true}, TMissing{"tsGetSites", "tsImport", true},
          TMissing{"tsImport", "tsImport", false}, TMissing{"tsWelcome", "tsWelcome", false}}) {
        TConvBookmarkTree tree;
        const TConvResume r = ResumeConverter(c.Stored, tree, file);
        EXPECT_EQ(r.Page, c.Page) << c.Stored.toStdString();
        EXPECT_EQ(!r.Error.isEmpty(), c.Error) << c.Stored.toStdString();
    }
}
