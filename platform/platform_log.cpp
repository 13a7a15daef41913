#include "platform/platform_log.h"

#include <QDebug>
#include <QMutex>

namespace {
QMutex g_sinkLock;
TPlatformLogSink& sink() {
    static TPlatformLogSink s;
    return s;
}
} // namespace

void SetPlatformLogSink(TPlatformLogSink s) {
    QMutexLocker guard(&g_sinkLock);
    sink() = std::move(s);
}

void PlatformErrorLog(const QString& Source, const QString& Text) {
    TPlatformLogSink current;
    {
        QMutexLocker guard(&g_sinkLock);
        current = sink();
    }
    try {
        if (current) {
            current(Source, Text);
            return;
        }
    } catch (...) {
    }
    qWarning().noquote() << Source << Text;
}
