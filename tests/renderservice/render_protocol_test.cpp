// The wire form between the page-render service and its clients, and the service's private folder.
#include "renderservice/protocol/render_service_protocol.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace RenderProtocol;

TEST(RenderProtocol, RequestsAndRepliesSurviveTheWire) {
    TRequest hello;
    hello.Op = TOp::Hello;
    hello.MagicValue = Magic;
    hello.Kind = TObjectKind::Shutdown;
    TRequest render;
    render.Op = TOp::Render;
    render.Url = QStringLiteral("https://example.org/путь?q=1");
    render.Width = 1024;
    render.Height = 768;
    render.Flags = -1;
    TRequest pageHello = hello;
    pageHello.Kind = TObjectKind::Page;
    TRequest script;
    script.Op = TOp::PageScript;
    script.Text = QStringLiteral("document.title");
    TRequest shot;
    shot.Op = TOp::PageShot;
    shot.Width = 1024;
    shot.Height = 1280;
    TRequest post;
    post.Op = TOp::PageNavigate;
    post.Url = QStringLiteral("https://example.org/add");
    post.Body = QByteArray("a\0b", 3);
    post.Text = QStringLiteral("A:1\n\rB:2\n\r");
    TRequest get = post; // a null body is a GET, an empty one an empty POST
    get.Body = QByteArray();
    get.Text.clear();
    TRequest emptyPost = get;
    emptyPost.Body = QByteArray("");
    for (const TRequest& r : {hello, render, pageHello, script, shot, post, get, emptyPost}) {
        const auto back = DecodeRequest(EncodeRequest(r));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->Op, r.Op);
        EXPECT_EQ(back->MagicValue, r.MagicValue);
        EXPECT_EQ(back->Kind, r.Kind);
        EXPECT_EQ(back->Url, r.Url);
        EXPECT_EQ(back->Width, r.Width);
        EXPECT_EQ(back->Height, r.Height);
        EXPECT_EQ(back->Flags, r.Flags);
        EXPECT_EQ(back->Text, r.Text);
        EXPECT_EQ(back->Body, r.Body);
        EXPECT_EQ(back->Body.isNull(), r.Body.isNull());
    }

    TReply state;
    state.State = -1;
    TReply text;
    text.Result = E_UNEXPECTED;
    text.Text = QStringLiteral("Заголовок");
    TReply bytes;
    bytes.IsNull = false;
    bytes.Bytes = QByteArray("\x00\x01\xff", 3);
    TReply null;
    const struct {
        TOp Op;
        TReply Reply;
    } replies[] = {{TOp::GetState, state}, {TOp::GetTitle, text},   {TOp::GetImage, bytes},
                   {TOp::GetIcon, null},   {TOp::PageScript, text}, {TOp::PageShot, bytes}};
    for (const auto& c : replies) {
        const auto back = DecodeReply(c.Op, EncodeReply(c.Op, c.Reply));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->Result, c.Reply.Result);
        EXPECT_EQ(back->State, c.Reply.State);
        EXPECT_EQ(back->Text, c.Reply.Text);
        EXPECT_EQ(back->IsNull, c.Reply.IsNull);
        EXPECT_EQ(back->Bytes, c.Reply.Bytes);
    }
}

TEST(RenderProtocol, MalformedBodiesAreRefused) {
    TRequest render;
    render.Op = TOp::Render;
    render.Url = QStringLiteral("http://a/");
    const QByteArray good = EncodeRequest(render);
    TRequest hello;
    hello.Op = TOp::Hello;
    hello.MagicValue = Magic;
    QByteArray badKind = EncodeRequest(hello);
    badKind[badKind.size() - 1] = char(9);
    const QByteArray cases[] = {
        QByteArray(),                          // nothing
        QByteArray(1, char(0)),                // operation 0
        QByteArray(1, char(99)),               // unknown operation
        good.left(good.size() - 2),            // truncated
        good + QByteArray(1, 'x'),             // bytes left over
        badKind,                               // unknown object kind
        QByteArray("\x02\xff\xff\xff\xf0", 5), // a string longer than the body
    };
    for (const QByteArray& body : cases)
        EXPECT_FALSE(DecodeRequest(body).has_value()) << body.toHex().constData();
    EXPECT_FALSE(DecodeReply(TOp::GetImage, QByteArray("\0\0\0\0\0", 5)).has_value());
}

TEST(RenderProtocol, FramesAreReassembledFromAnySplitAndOversizeBreaksTheReader) {
    const QByteArray a = QByteArray(300000, 'a');
    const QByteArray b = QByteArray("second");
    const QByteArray stream = Frame(a) + Frame(QByteArray()) + Frame(b);
    for (int chunk : {1, 3, 4097, int(stream.size())}) {
        TFrameReader reader;
        QList<QByteArray> bodies;
        for (qsizetype i = 0; i < stream.size(); i += chunk) {
            reader.Append(stream.mid(i, chunk));
            while (auto body = reader.Next())
                bodies.append(*body);
        }
        ASSERT_EQ(bodies.size(), 3) << chunk;
        EXPECT_EQ(bodies[0], a);
        EXPECT_TRUE(bodies[1].isEmpty());
        EXPECT_EQ(bodies[2], b);
    }
    TFrameReader reader;
    reader.Append(QByteArray("\xff\xff\xff\xff", 4) + QByteArray(10, 'x'));
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_TRUE(reader.Broken());
    reader.Append(Frame(b));
    EXPECT_FALSE(reader.Next().has_value());
}

TEST(RenderProtocol, ServiceFolderIsPrivate) {
    TempHome home;
    const QString expected = home.file(".run/quarn-render");
    // Missing: created private. Open to others: closed again.
    for (bool preExisting : {false, true}) {
        QDir(expected).removeRecursively();
        if (preExisting) {
            ASSERT_TRUE(QDir().mkpath(expected));
            ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0777), 0);
        }
        EXPECT_EQ(ServiceFolder(), expected);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << preExisting;
        EXPECT_EQ(ServiceSocketPath(), expected + "/render.sock");
    }
    // A file in the folder's place is refused.
    QDir(expected).removeRecursively();
    QFile f(expected);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(ServiceFolder().isEmpty());
    EXPECT_TRUE(ServiceSocketPath().isEmpty());
}

TEST(RenderProtocol, NoPrivateRuntimeFolderMeansNoServiceFolder) {
    TempHome home;
    if (QFileInfo::exists(QStringLiteral("/run/user/%1").arg(::getuid())))
        GTEST_SKIP() << "the system gives this user /run/user/<uid>, which is always private";
    // No runtime folder, and no cache folder to keep the name of a private one in.
    qunsetenv("XDG_RUNTIME_DIR");
    QFile blocker(home.file("cache-is-a-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.file("cache-is-a-file")));
    EXPECT_TRUE(ServiceFolder().isEmpty());
    EXPECT_TRUE(ServiceSocketPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists("/quarn-render"));
}
