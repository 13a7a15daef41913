// The add buttons' scripts of both extensions (Chromium's AddToQrn, Firefox's FF_Extension) run by
// a real browser engine: headless Chromium, in a network namespace of its own, loads each script
// into a page that stands in for the browser's extension interface and for the manager's answers,
// clicks the button once per answer and writes down what the script asked of the button. The
// table holds the answers the manager gives (a refused store with its cause, a 500 without one, a
// refused address, no manager, a stored page).
#include "platform/paths.h"
#include "support/browser_run.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The stand-ins, then the script, then the clicks; the results go into <pre id="out">, a line a
// case: its name, then each call as name=argument, tab-separated.
const char* const kHarness = R"page(<!DOCTYPE html><html><body><pre id="out"></pre>
<script>
const calls = [];
let answer = null;
const listeners = {};
const promised = (name) => (arg) => { calls.push([name, JSON.stringify(arg)]); return Promise.resolve(); };
const event = (name) => ({ addListener: (fn) => { listeners[name] = fn; } });
window.chrome = {
  action: { onClicked: event("click"), setBadgeText: promised("badge"),
            setBadgeBackgroundColor: promised("colour"), setTitle: promised("title") },
  tabs: { onUpdated: event("updated") },
};
window.browser = {
  browserAction: { onClicked: event("open") },
  pageAction: { onClicked: event("click"), setTitle: promised("title"), setIcon: promised("icon"),
                show: promised("show"), hide: promised("hide") },
  tabs: { onUpdated: event("updated"), onRemoved: event("removed"), query: () => Promise.resolve([]),
          create: promised("create"), update: promised("update") },
  runtime: { getURL: (path) => path },
};
window.fetch = () => answer === null ? Promise.reject(new TypeError("no connection"))
                                     : Promise.resolve(new Response(answer.body, { status: answer.status }));
</script>
<script src="background.js"></script>
<script>
const cases = [
  ["cause", 500, "the database is shut down for maintenance (gfix -shut single)"],
  ["bare", 500, ""],
  ["refused", 400, ""],
  ["down", null, null],
  ["stored", 204, null],
];
(async () => {
  const out = [];
  for (let i = 0; i < cases.length; ++i) {
    const [name, status, body] = cases[i];
    answer = status === null ? null : { status, body };
    calls.length = 0;
    // The stored page on the tab of the failed one before it: its sign goes.
    const id = name === "stored" ? i : i + 1;
    await listeners.click({ id, url: "http://example.org/" + name });
    for (let n = 0; n < 200 && !calls.some((c) => c[0] === "title"); ++n)
      await new Promise((r) => setTimeout(r, 10));
    out.push(name + "\t" + calls.map((c) => c[0] + "=" + c[1]).join("\t"));
  }
  document.getElementById("out").textContent = out.join("\n");
})();
</script></body></html>)page";

// What the script asked of the button for each case: case name -> the calls' text.
std::map<QString, QString> RunScript(const QString& Script) {
    TempHome home;
    const QString folder = home.file("harness");
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(QFile::copy(Script, folder + "/background.js")) << Script.toStdString();
    QFile page(folder + "/harness.html");
    EXPECT_TRUE(page.open(QIODevice::WriteOnly) && page.write(kHarness) > 0);
    page.close();
    QStringList args = ChromiumArgs(home.file("chromium"));
    args.removeLast(); // about:blank
    args << "--disable-gpu"
         << "--allow-file-access-from-files"
         << "--virtual-time-budget=30000"
         << "--dump-dom"
         << "file://" + folder + "/harness.html";
    QProcess chromium;
    chromium.start("unshare", QStringList{"-rn", ChromiumProgram()} + args);
    EXPECT_TRUE(chromium.waitForFinished(120000));
    const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
    const qsizetype from = dom.indexOf("<pre id=\"out\">"), to = dom.indexOf("</pre>");
    std::map<QString, QString> result;
    if (from < 0 || to < from)
        return result;
    for (const QString& line : dom.mid(from + 14, to - from - 14).split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        result[tab < 0 ? line : line.left(tab)] =
            tab < 0 ? QString() : line.mid(tab + 1).replace("&amp;", "&");
    }
    return result;
}

} // namespace

TEST(AddButtonScripts, AFailedAddShowsItsSignWithTheManagersCauseInBothBrowsers) {
    if (const QString why = NamespaceMissing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    if (ChromiumProgram().isEmpty())
        GTEST_SKIP() << "chromium is not installed";
    const QString notAdded = QStringLiteral("\"title\":\"Not added: Quarn Favorites ");
    const std::map<QString, QString> titles = {
        {"cause", notAdded +
                      "could not store the page: the database is shut down for maintenance (gfix -shut "
                      "single)\""},
        {"bare", notAdded + "could not store the page (answer 500).\""},
        {"refused", notAdded + "refused this address.\""},
        {"down", notAdded + "is not running. Start it and click again.\""},
    };
    struct TScript {
        const char* Browser;
        QString Path;
        // The sign: Chromium's red "!" badge; Firefox's red picture (set once its picture is read,
        // which the stand-in page cannot), so its title alone.
        QString Sign;
        QString Cleared;
    };
    const TScript scripts[] = {
        {"Chromium", QStringLiteral(QUARN_CHROME_EXTENSIONS_DIR "/AddToQrn/background.js"),
         "badge={\"tabId\":%1,\"text\":\"!\"}", "badge={\"tabId\":%1,\"text\":\"\"}"},
        {"Firefox", ProgramFolder() + "Quarnkit/FF_Extension/background.js", QString(), QString()},
    };
    for (const TScript& script : scripts) {
        SCOPED_TRACE(script.Browser);
        const std::map<QString, QString> calls = RunScript(script.Path);
        for (const auto& [name, title] : titles) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(calls.count(name)) << "the script did not run";
            EXPECT_TRUE(calls.at(name).contains(title)) << calls.at(name).toStdString();
        }
        // A page stored from the tab of the last failure (4) takes its sign away.
        ASSERT_TRUE(calls.count("stored"));
        EXPECT_TRUE(calls.at("stored").contains("title={\"tabId\":4,\"title\":\"Add to Quarn Favorites\"}"))
            << calls.at("stored").toStdString();
        if (!script.Sign.isEmpty()) {
            const std::map<QString, int> tabs = {{"cause", 1}, {"bare", 2}, {"refused", 3}, {"down", 4}};
            for (const auto& [name, id] : tabs)
                EXPECT_TRUE(calls.at(name).contains(script.Sign.arg(id))) << name.toStdString();
            EXPECT_TRUE(calls.at("stored").contains(script.Cleared.arg(4)))
                << calls.at("stored").toStdString();
        }
    }
}
