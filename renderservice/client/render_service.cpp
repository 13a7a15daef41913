#include "renderservice/client/render_service.h"

#include "renderservice/protocol/render_service_protocol.h"

#include <mutex>

namespace {
std::mutex gFactoryLock;
TRenderFactory gRenderFactory;
TShutdownFactory gShutdownFactory;
} // namespace

// The real proxies live in render_service_client.cpp.
std::unique_ptr<IQRNHTMLRender> CreateRenderServiceClient();
std::unique_ptr<IQRNShutdown> CreateShutdownServiceClient(bool startService);
std::unique_ptr<IQRNPage> CreatePageServiceClient();

std::unique_ptr<IQRNPage> CoQRNPageCreate() {
    return CreatePageServiceClient();
}

std::unique_ptr<IQRNHTMLRender> CoQRNHTMLRenderCreate() {
    TRenderFactory f;
    {
        std::lock_guard<std::mutex> g(gFactoryLock);
        f = gRenderFactory;
    }
    return f ? f() : CreateRenderServiceClient();
}

std::unique_ptr<IQRNShutdown> CoQRNShutdownCreate() {
    TShutdownFactory f;
    {
        std::lock_guard<std::mutex> g(gFactoryLock);
        f = gShutdownFactory;
    }
    return f ? f() : CreateShutdownServiceClient(true);
}

std::unique_ptr<IQRNShutdown> CoQRNShutdownIfRunning() {
    TShutdownFactory f;
    {
        std::lock_guard<std::mutex> g(gFactoryLock);
        f = gShutdownFactory;
    }
    if (f)
        return f();
    if (!RenderProtocol::ServiceRunning())
        return nullptr;
    return CreateShutdownServiceClient(false);
}

void SetRenderServiceFactories(TRenderFactory render, TShutdownFactory shutdown) {
    std::lock_guard<std::mutex> g(gFactoryLock);
    gRenderFactory = std::move(render);
    gShutdownFactory = std::move(shutdown);
}
