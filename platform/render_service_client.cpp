#include "platform/render_service.h"

// Placeholder proxies until the service program lands: every call fails, so a capture ends as a
// failed render and nothing is stored.
namespace {
class TUnavailableRender : public IQRNHTMLRender {
public:
    HRESULT GetState(int& state) override { state = -1; return S_OK; }
    HRESULT Render(const QString&, int, int, int) override { return E_FAIL; }
    HRESULT GetTitle(QString&) override { return E_FAIL; }
    HRESULT GetDescription(QString&) override { return E_FAIL; }
    HRESULT GetIcon(TByteVariant& v) override { v = {}; return E_FAIL; }
    HRESULT GetImage(TByteVariant& v) override { v = {}; return E_FAIL; }
};
class TUnavailableShutdown : public IQRNShutdown {
public:
    HRESULT Shutdown() override { return S_OK; }
};
}  // namespace

std::unique_ptr<IQRNHTMLRender> CreateRenderServiceClient() { return std::make_unique<TUnavailableRender>(); }
std::unique_ptr<IQRNShutdown> CreateShutdownServiceClient() { return std::make_unique<TUnavailableShutdown>(); }
