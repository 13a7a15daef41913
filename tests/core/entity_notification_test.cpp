// The entity notification system: delivery order, filtering, re-entrant listener changes,
// main-thread delivery of posted and sent messages, failing listeners and shutdown.
#include "common/base/logger.h"
#include "core/entity_notification.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

const TGUID kA = TGUID::FromString("{00000000-0000-0000-0000-0000000000AA}");
const TGUID kB = TGUID::FromString("{00000000-0000-0000-0000-0000000000BB}");

// Runs the main thread's event loop until pred holds or the time is up.
bool SpinUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return pred();
}

struct Recorder {
    std::vector<QString> calls;
    std::function<void(TEntityListener*, TEntityMessage*)> As(const QString& name) {
        return [this, name](TEntityListener*, TEntityMessage*) { calls.push_back(name); };
    }
};

} // namespace

TEST(EntityNotification, NewestListenerFirstAndCompletedStopsDelivery) {
    TEntityProvider p;
    Recorder r;
    TEntityListenerEntitySet older(QStringLiteral("favorities")), newer(QStringLiteral("Favorities"));
    older.OnEntityNotify = r.As("older");
    newer.OnEntityNotify = [&](TEntityListener*, TEntityMessage* m) {
        r.calls.push_back("newer");
        if (m->EntityAction() == eaRemove)
            m->SetMessageCompleted(true);
    };
    older.SetEntityProvider(&p);
    newer.SetEntityProvider(&p);
    TEntityMessage create(kA, "Favorities", eaCreate);
    p.SendEntityMessage(create);
    EXPECT_EQ(r.calls, (std::vector<QString>{"newer", "older"}));
    r.calls.clear();
    TEntityMessage remove(kA, "FAVORITIES", eaRemove);
    p.SendEntityMessage(remove);
    EXPECT_EQ(r.calls, (std::vector<QString>{"newer"}));
}

TEST(EntityNotification, FiltersByEntityAndSetAndInactiveListenersMissMessages) {
    TEntityProvider p;
    Recorder r;
    TEntityListenerEntityID byId(kA);
    TEntityListenerEntitySet bySet(QStringLiteral("SearchBtns"));
    TEntityListener all;
    byId.OnEntityNotify = r.As("id");
    bySet.OnEntityNotify = r.As("set");
    all.OnEntityNotify = r.As("all");
    for (TEntityListener* l : {(TEntityListener*)&byId, (TEntityListener*)&bySet, &all})
        l->SetEntityProvider(&p);
    struct Case {
        TGUID id;
        const char* set;
        std::vector<QString> expected;
    } cases[] = {
        {kA, "Replication", {"all", "id"}},
        {kB, "searchbtns", {"all", "set"}},
        {kB, "Favorities", {"all"}},
        {kA, "SearchBtns", {"all", "set", "id"}},
    };
    for (const Case& c : cases) {
        r.calls.clear();
        TEntityMessage m(c.id, c.set, eaModify);
        p.SendEntityMessage(m);
        EXPECT_EQ(r.calls, c.expected) << c.set;
    }
    all.SetActive(false);
    r.calls.clear();
    TEntityMessage m(kB, "x", eaAsk);
    p.SendEntityMessage(m);
    all.SetActive(true);
    EXPECT_TRUE(r.calls.empty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(r.calls.empty()); // nothing replayed
}

TEST(EntityNotification, EntityListenersKeepTheirTurnAmongTheOthersAndFollowANewEntity) {
    TEntityProvider p;
    Recorder r;
    TEntityListenerEntityID a1(kA), b(kB), a2(kA);
    TEntityListener all1, all2;
    a1.OnEntityNotify = r.As("a1");
    b.OnEntityNotify = r.As("b");
    a2.OnEntityNotify = r.As("a2");
    all1.OnEntityNotify = r.As("all1");
    all2.OnEntityNotify = r.As("all2");
    for (TEntityListener* l :
         {(TEntityListener*)&a1, &all1, (TEntityListener*)&b, (TEntityListener*)&a2, &all2})
        l->SetEntityProvider(&p);
    const auto send = [&](const TGUID& id) {
        r.calls.clear();
        TEntityMessage m(id, "Favorities", eaModify);
        p.SendEntityMessage(m);
        return r.calls;
    };
    EXPECT_EQ(send(kA), (std::vector<QString>{"all2", "a2", "all1", "a1"}));
    EXPECT_EQ(send(kB), (std::vector<QString>{"all2", "b", "all1"}));

    // A listener given another entity while registered hears that one, in its old turn.
    a1.SetEntityID(kB);
    EXPECT_EQ(send(kA), (std::vector<QString>{"all2", "a2", "all1"}));
    EXPECT_EQ(send(kB), (std::vector<QString>{"all2", "b", "all1", "a1"}));

    // Left and registered again, it comes last in line as the newest.
    a2.SetEntityProvider(nullptr);
    b.SetEntityProvider(nullptr);
    b.SetEntityProvider(&p);
    EXPECT_EQ(send(kA), (std::vector<QString>{"all2", "all1"}));
    EXPECT_EQ(send(kB), (std::vector<QString>{"b", "all2", "all1", "a1"}));
    EXPECT_EQ(p.ListenerCount(), 4);
}

TEST(EntityNotification, ListenerChangesDuringADeliveryNeverSkipOrRepeat) {
    TEntityProvider p;
    Recorder r;
    TEntityListener a, b, c;
    auto d = std::make_unique<TEntityListener>();
    a.OnEntityNotify = r.As("a");
    b.OnEntityNotify = r.As("b");
    d->OnEntityNotify = r.As("d");
    TEntityListener added;
    added.OnEntityNotify = r.As("added");
    // c (newest) removes an older listener, itself, and adds a new one; d is removed and
    // destroyed before its turn.
    c.OnEntityNotify = [&](TEntityListener* self, TEntityMessage*) {
        r.calls.push_back("c");
        p.RemoveListener(&a);
        self->SetEntityProvider(nullptr);
        d.reset();
        added.SetEntityProvider(&p);
    };
    for (TEntityListener* l : {&a, &b, d.get(), &c})
        l->SetEntityProvider(&p);
    TEntityMessage m(kA, "Favorities", eaCreate);
    p.SendEntityMessage(m);
    EXPECT_EQ(r.calls, (std::vector<QString>{"c", "b"}));
    EXPECT_EQ(p.IndexOfListener(&a), -1);
    EXPECT_EQ(p.IndexOfListener(&added), 1);
    r.calls.clear();
    p.SendEntityMessage(m);
    EXPECT_EQ(r.calls, (std::vector<QString>{"added", "b"}));
}

TEST(EntityNotification, PostedMessagesArriveOnTheMainThreadOneByOne) {
    TEntityProvider p;
    TEntityListener l;
    std::vector<TEntityAction> got;
    std::atomic<bool> wrongThread{false};
    l.OnEntityNotify = [&](TEntityListener*, TEntityMessage* m) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            wrongThread = true;
        got.push_back(m->EntityAction());
    };
    l.SetEntityProvider(&p);
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        // One by one, then many at once (a batch's notices), then one more: all in their order.
        for (TEntityAction a : {eaCreate, eaModify})
            p.PostEntityMessage(std::make_unique<TEntityMessage>(kA, "Favorities", a));
        std::vector<std::unique_ptr<TEntityMessage>> many;
        for (TEntityAction a : {eaRemove, eaAsk, eaCreate})
            many.push_back(std::make_unique<TEntityMessage>(kA, "Favorities", a));
        p.PostEntityMessages(many);
        EXPECT_TRUE(many.empty());
        p.PostEntityMessage(std::make_unique<TEntityMessage>(kA, "Favorities", eaModify));
        posted = true;
    });
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_TRUE(got.empty()); // posting returned before any listener ran
    ASSERT_TRUE(SpinUntil([&] { return got.size() == 6; }));
    EXPECT_EQ(got, (std::vector<TEntityAction>{eaCreate, eaModify, eaRemove, eaAsk, eaCreate, eaModify}));
    EXPECT_FALSE(wrongThread);
}

TEST(EntityNotification, SendingFromAWorkerWaitsForTheMainThreadDelivery) {
    TEntityProvider p;
    TEntityListener l;
    std::atomic<int> calls{0};
    l.OnEntityNotify = [&](TEntityListener*, TEntityMessage* m) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        if (m->EntityAction() == eaRemove)
            throw std::runtime_error("listener failed");
        ++calls;
    };
    l.SetEntityProvider(&p);
    std::atomic<bool> done{false};
    std::atomic<bool> sawError{false};
    std::thread worker([&] {
        TEntityMessage m(kA, "Favorities", eaModify);
        p.SendEntityMessage(m);
        EXPECT_EQ(calls.load(), 1); // delivered before the send returned
        TEntityMessage bad(kA, "Favorities", eaRemove);
        try {
            p.SendEntityMessage(bad);
        } catch (const std::runtime_error&) {
            sawError = true;
        }
        done = true;
    });
    ASSERT_TRUE(SpinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(sawError);
}

TEST(EntityNotification, AFailingListenerIsLoggedAndItsMessageIsNotRedelivered) {
    TempHome home;
    SetGlobalLogger(new TLogger(home.file("debug.log"), home.file("error.log")));
    {
        TEntityProvider p;
        TEntityListener failing, older;
        int failingCalls = 0, olderCalls = 0;
        failing.OnEntityNotify = [&](TEntityListener*, TEntityMessage* m) {
            ++failingCalls;
            if (m->EntityAction() == eaCreate)
                throw std::runtime_error("always fails");
        };
        older.OnEntityNotify = [&](TEntityListener*, TEntityMessage*) { ++olderCalls; };
        older.SetEntityProvider(&p);
        failing.SetEntityProvider(&p);
        p.PostEntityMessage(std::make_unique<TEntityMessage>(kA, "Favorities", eaCreate));
        p.PostEntityMessage(std::make_unique<TEntityMessage>(kA, "Favorities", eaModify));
        ASSERT_TRUE(SpinUntil([&] { return olderCalls == 1; }));
        SpinUntil([] { return false; }, 100); // time for any redelivery to show
        EXPECT_EQ(failingCalls, 2);
        EXPECT_EQ(olderCalls, 1); // the failed delivery ended before the older listener
    }
    QFile f(home.file("error.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    EXPECT_EQ(text.count("TEntityPostman.Execute|always fails"), 1);
    SetGlobalLogger(nullptr);
}

TEST(EntityNotification, ShutdownJoinsThePostmanAndFreesUndeliveredMessages) {
    static std::atomic<int> alive{0};
    struct TCounted : TEntityMessage {
        TCounted() : TEntityMessage(kA, "Favorities", eaCreate) { ++alive; }
        ~TCounted() override { --alive; }
    };
    int delivered = 0;
    {
        auto p = std::make_unique<TEntityProvider>();
        TEntityListener l;
        l.OnEntityNotify = [&](TEntityListener*, TEntityMessage*) { ++delivered; };
        l.SetEntityProvider(p.get());
        for (int i = 0; i < 50; ++i)
            p->PostEntityMessage(std::make_unique<TCounted>());
        QElapsedTimer t;
        t.start();
        p.reset(); // the main thread does not spin: the postman must not wait for it forever
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_EQ(l.EntityProvider(), nullptr);
    }
    QCoreApplication::processEvents(); // deliveries queued before shutdown do nothing now
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(alive.load(), 0);
}
