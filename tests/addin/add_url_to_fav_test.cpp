// The add button's object: its site, Exec without a usable site, registration through the
// shared library's exports, and the module's one-time start under concurrent first Execs.
#include "addin/add_url_to_fav.h"
#include "addin/addin_http.h"
#include "addin/addin_settings.h"
#include "addin/quarnclip_server.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "service_peer.h"
#include "sim_browser.h"
#include "support/temp_home.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

namespace {

TComPtr<IObjectWithSite> NewButton() {
    TComPtr<IClassFactory> factory;
    EXPECT_EQ(QuarnclipGetClassObject(CLSID_AddUrlToFav, IID_IClassFactory, factory.Out()), S_OK);
    TComPtr<IObjectWithSite> button;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IObjectWithSite, button.Out()), S_OK);
    return button;
}

HRESULT Exec(const TComPtr<IObjectWithSite>& button) {
    TComPtr<IOleCommandTarget> target = button.As<IOleCommandTarget>(IID_IOleCommandTarget);
    EXPECT_TRUE(target);
    return target ? target->Exec(nullptr, 0, 0, nullptr, nullptr) : E_FAIL;
}

void PointAddinAt(const TServicePeer& peer) {
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(QLatin1String(AddinSettingsKey), true));
    reg.WriteString(QStringLiteral("ServiceAddress"), peer.EntryAddress());
    reg.WriteString(QStringLiteral("ServiceCAFile"), peer.CAFile());
}

class AddUrlToFavTest : public ::testing::Test {
protected:
    TempHome Home;
};

} // namespace

// Without a site, after a null site, with a site that has no service provider or whose service
// query fails: Exec does nothing (no page read, no request) and succeeds.
TEST_F(AddUrlToFavTest, ExecWithoutUsableBrowserDoesNothing) {
    TServicePeer peer(Home.path());
    PointAddinAt(peer);
    struct TCase {
        const char* Name;
        bool SetSite, ProviderOnSite, QueryFails, ClearAfter, PageLoaded;
    };
    const TCase cases[] = {
        {"no site", false, false, false, false, true},
        {"site cleared with null", true, true, false, true, true},
        {"site without service provider", true, false, false, false, true},
        {"service query fails", true, true, true, false, true},
        {"browser without a page", true, true, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* page = new TSimPage();
        auto* browser = new TSimBrowser(c.PageLoaded ? page : nullptr);
        auto* site = new TSimSite(browser, c.ProviderOnSite, c.QueryFails);
        TComPtr<IObjectWithSite> button = NewButton();
        if (c.SetSite) {
            EXPECT_EQ(button->SetSite(site->Unknown()), S_OK);
        }
        if (c.ClearAfter) {
            EXPECT_EQ(button->SetSite(nullptr), S_OK);
        }
        EXPECT_EQ(Exec(button), S_OK);
        EXPECT_EQ(page->Reads.load(), 0);
        EXPECT_TRUE(browser->Navigations().empty());
        site->Release();
        browser->Release();
        page->Release();
    }
    EXPECT_EQ(peer.HostRequests(), 0);
}

TEST_F(AddUrlToFavTest, GetSiteAnswersWithTheSiteItWasGiven) {
    TComPtr<IObjectWithSite> button = NewButton();
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(button->GetSite(IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);

    auto* browser = new TSimBrowser(nullptr);
    auto* site = new TSimSite(browser, true);
    ASSERT_EQ(button->SetSite(site->Unknown()), S_OK);
    EXPECT_EQ(site->ServiceQueries.load(), 1);
    TComPtr<IUnknown> got;
    EXPECT_EQ(button->GetSite(IID_IUnknown, got.Out()), S_OK);
    EXPECT_EQ(got.Get(), site->Unknown());
    TComPtr<IServiceProvider> provider;
    EXPECT_EQ(button->GetSite(IID_IServiceProvider, provider.Out()), S_OK);
    EXPECT_TRUE(provider);
    // An interface the site does not have is the site's own answer.
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(button->GetSite(IID_IWebBrowser2, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // A null site drops the site and the browser.
    ASSERT_EQ(button->SetSite(nullptr), S_OK);
    EXPECT_EQ(button->GetSite(IID_IUnknown, got.Out()), E_FAIL);
    EXPECT_FALSE(got);
    site->Release();
    browser->Release();
}

TEST_F(AddUrlToFavTest, ObjectsAndFactoryFollowTheServerRules) {
    void* out = nullptr;
    EXPECT_EQ(QuarnclipGetClassObject(IID_IUnknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    TComPtr<IClassFactory> factory;
    ASSERT_EQ(QuarnclipGetClassObject(CLSID_AddUrlToFav, IID_IClassFactory, factory.Out()), S_OK);
    auto* outer = new TSimBrowser(nullptr);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    outer->Release();
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IWebBrowser2, &out), E_NOINTERFACE);
    EXPECT_EQ(QuarnclipCanUnloadNow(), S_OK);
    {
        TComPtr<IObjectWithSite> button = NewButton();
        TOleCmd cmd{7, 3};
        TComPtr<IOleCommandTarget> target = button.As<IOleCommandTarget>(IID_IOleCommandTarget);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->QueryStatus(nullptr, 1, &cmd, nullptr), S_OK);
        EXPECT_EQ(cmd.cmdID, 7u);
        EXPECT_EQ(cmd.cmdf, 3u);
        EXPECT_EQ(QuarnclipCanUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(QuarnclipCanUnloadNow(), S_OK);
    factory->LockServer(true);
    EXPECT_EQ(QuarnclipCanUnloadNow(), S_FALSE);
    factory->LockServer(false);
    EXPECT_EQ(QuarnclipCanUnloadNow(), S_OK);
}

// The shared library's own exports write and remove exactly the class, program id and type
// library keys; nothing else in the hive changes.
TEST_F(AddUrlToFavTest, RegisterAndUnregisterThroughTheLibraryExports) {
    const QString library = ProgramFolder() + QStringLiteral("libQuarnclip.so");
    ASSERT_TRUE(QFileInfo::exists(library)) << library.toStdString();
    void* handle = ::dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<TDllRegisterServer>(::dlsym(handle, "DllRegisterServer"));
    auto unreg = reinterpret_cast<TDllUnregisterServer>(::dlsym(handle, "DllUnregisterServer"));
    auto getClass = reinterpret_cast<TDllGetClassObject>(::dlsym(handle, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<TDllCanUnloadNow>(::dlsym(handle, "DllCanUnloadNow"));
    ASSERT_TRUE(reg && unreg && getClass && canUnload);

    {
        // Something of another program stays as it is.
        TRegistry other(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(other.OpenKey(QStringLiteral("\\CLSID\\{11111111-2222-3333-4444-555555555555}"), true));
        other.WriteString(QString(), QStringLiteral("Other"));
    }
    const QString canonical = QFileInfo(library).canonicalFilePath();
    const QString cls = QStringLiteral("\\CLSID\\{DC8DD02C-C44B-47EE-8558-F1C17307A79A}");
    const QString lib = QStringLiteral("\\TypeLib\\{AC0E46FB-F977-4A12-BE1C-6BB07C5FA36C}\\1.0");
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(reg(), S_OK);
        struct TValue {
            QString Key, Name, Value;
        };
        const TValue expected[] = {
            {cls, QString(), QString()},
            {cls + "\\InprocServer32", QString(), canonical},
            {cls + "\\InprocServer32", "ThreadingModel", "Apartment"},
            {cls + "\\ProgID", QString(), "Quarnclip.AddUrlToFav"},
            {"\\Quarnclip.AddUrlToFav", QString(), QString()},
            {"\\Quarnclip.AddUrlToFav\\Clsid", QString(), "{DC8DD02C-C44B-47EE-8558-F1C17307A79A}"},
            {lib, QString(), "Quarnclip Library"},
            {lib + "\\409\\linux", QString(), canonical},
            {lib + "\\FLAGS", QString(), "0"},
            {lib + "\\HELPDIR", QString(), QFileInfo(canonical).absolutePath()},
        };
        for (const TValue& v : expected) {
            SCOPED_TRACE(v.Key.toStdString());
            TRegistry r(HKEY_CLASSES_ROOT);
            ASSERT_TRUE(r.OpenKeyReadOnly(v.Key));
            EXPECT_EQ(r.GetDataType(v.Name), rdString);
            EXPECT_EQ(r.ReadString(v.Name), v.Value);
        }
        TRegistry r(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(r.OpenKeyReadOnly(cls + "\\InprocServer32"));
        EXPECT_EQ(r.GetValueNames().size(), 2);

        // The class registered is the class the library hands out.
        TComPtr<IClassFactory> factory;
        ASSERT_EQ(getClass(CLSID_AddUrlToFav, IID_IClassFactory, factory.Out()), S_OK);
        TComPtr<IOleCommandTarget> target;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOleCommandTarget, target.Out()), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE);
        EXPECT_EQ(target->Exec(nullptr, 0, 0, nullptr, nullptr), S_OK);
        target.Reset();
        EXPECT_EQ(canUnload(), S_OK);

        ASSERT_EQ(unreg(), S_OK);
        TRegistry root(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(root.OpenKeyReadOnly(QStringLiteral("\\")));
        EXPECT_EQ(root.GetKeyNames(), QStringList{QStringLiteral("CLSID")});
        ASSERT_TRUE(root.OpenKeyReadOnly(QStringLiteral("\\CLSID")));
        EXPECT_EQ(root.GetKeyNames(), QStringList{QStringLiteral("{11111111-2222-3333-4444-555555555555}")});
    }
    // Unregistering what is not registered is no error.
    EXPECT_EQ(unreg(), S_OK);
    ::dlclose(handle);
}

// Several buttons pressed at once on several threads: the module starts once and every press
// posts its page.
TEST_F(AddUrlToFavTest, ConcurrentFirstExecsStartTheModuleOnce) {
    TServicePeer peer(Home.path());
    PointAddinAt(peer);
    constexpr int Threads = 4;
    std::vector<TComPtr<IObjectWithSite>> buttons;
    std::vector<TSimBrowser*> browsers;
    for (int i = 0; i < Threads; ++i) {
        auto* page = new TSimPage();
        page->Href = QStringLiteral("https://example.test/%1").arg(i);
        auto* browser = new TSimBrowser(page);
        auto* site = new TSimSite(browser, true);
        buttons.push_back(NewButton());
        ASSERT_EQ(buttons.back()->SetSite(site->Unknown()), S_OK);
        site->Release();
        page->Release();
        browsers.push_back(browser);
    }
    std::atomic<int> ready{0};
    std::vector<HRESULT> results(Threads, E_FAIL);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < Threads)
                std::this_thread::yield();
            results[size_t(i)] = Exec(buttons[size_t(i)]);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(AddinServicesStarts(), 1);
    EXPECT_EQ(peer.HostRequests(), Threads);
    for (int i = 0; i < Threads; ++i) {
        EXPECT_EQ(results[size_t(i)], S_OK);
        const auto navigations = browsers[size_t(i)]->Navigations();
        ASSERT_EQ(navigations.size(), 1u);
        EXPECT_EQ(navigations[0].Url, peer.BaseAddress() + "/AddToStack.func");
        EXPECT_TRUE(
            navigations[0].Headers->contains(QStringLiteral("ImageURL:https://example.test/%1").arg(i)));
        browsers[size_t(i)]->Release();
    }
}
