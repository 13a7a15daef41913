#pragma once
// The page-render service as its clients see it: one render object per page and one shutdown
// object that keeps the service alive. The service itself is a separate program (renderservice/)
// reached over a per-user local socket; the objects below are its client-side proxies. Every
// method returns an HRESULT; callers treat a failed one as an error.
#include "platform/com_types.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// A COM byte-array variant: null (no value) or a one-dimensional byte array.
struct TByteVariant {
    bool isNull = true;
    QByteArray bytes;
    static TByteVariant Null() { return {}; }
    static TByteVariant FromBytes(QByteArray b) { return {false, std::move(b)}; }
};

class IQRNHTMLRender {
public:
    virtual ~IQRNHTMLRender() = default;
    // 2 = done, -1 = failed, anything else = still working.
    virtual HRESULT GetState(int& state) = 0;
    // Starts loading the page; clients pass 1024, 1024 and -1 after the address.
    virtual HRESULT Render(const QString& url, int width, int height, int flags) = 0;
    virtual HRESULT GetTitle(QString& title) = 0;
    virtual HRESULT GetDescription(QString& description) = 0;
    // The page icon as icon or image file bytes, or null.
    virtual HRESULT GetIcon(TByteVariant& icon) = 0;
    // The page picture as encoded image bytes (PNG), or null.
    virtual HRESULT GetImage(TByteVariant& image) = 0;
};

class IQRNShutdown {
public:
    virtual ~IQRNShutdown() = default;
    // The service ends once its clients have let go.
    virtual HRESULT Shutdown() = 0;
};

// One tab of the service that its client drives (the add-in's real browser page). Calls wait for
// the page (a load up to its time limit).
class IQRNPage {
public:
    virtual ~IQRNPage() = default;
    // Loads an http or https address in a viewport of width x height CSS pixels.
    virtual HRESULT Open(const QString& url, int width, int height) = 0;
    // Runs a script expression in the page; json is a JSON array holding its value.
    virtual HRESULT Script(const QString& expression, QString& json) = 0;
    // The page's top-left width x height CSS pixels (beyond the viewport) as PNG bytes.
    virtual HRESULT Shot(int width, int height, TByteVariant& png) = 0;
    // Loads url; with body not null as a POST of body with the header lines (each ended by LF CR).
    virtual HRESULT Navigate(const QString& url, const QByteArray& body, const QString& headers) = 0;
};

// A page object of the service (starts the service when it is not running); null when it cannot
// be reached.
std::unique_ptr<IQRNPage> CoQRNPageCreate();

// Object creation, as CoCreateInstance would do it: starts the service when it is not running.
// A null result means the service could not be reached or started (the reason is logged).
// Tests replace the factories with fakes; passing empty functions restores the real service.
using TRenderFactory = std::function<std::unique_ptr<IQRNHTMLRender>()>;
using TShutdownFactory = std::function<std::unique_ptr<IQRNShutdown>()>;

std::unique_ptr<IQRNHTMLRender> CoQRNHTMLRenderCreate();
std::unique_ptr<IQRNShutdown> CoQRNShutdownCreate();
// A shutdown object of a service that runs now, never starting one; null when none runs (nothing
// to tell). With test factories set, their object.
std::unique_ptr<IQRNShutdown> CoQRNShutdownIfRunning();
void SetRenderServiceFactories(TRenderFactory render, TShutdownFactory shutdown);
