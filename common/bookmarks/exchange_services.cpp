#include "common/bookmarks/exchange_services.h"

#include <QMutex>

namespace {
QMutex g_lock;
TBookmarkStoreOptionReader g_reader;
IFavoritesExchangeServices* g_services = nullptr;
} // namespace

void SetBookmarkStoreOptionReader(TBookmarkStoreOptionReader AReader) {
    QMutexLocker lock(&g_lock);
    g_reader = std::move(AReader);
}

QString ReadBookmarkStoreOption(const QString& APath) {
    TBookmarkStoreOptionReader reader;
    {
        QMutexLocker lock(&g_lock);
        reader = g_reader;
    }
    return reader ? reader(APath) : QString();
}

bool HasBookmarkStoreOptions() {
    QMutexLocker lock(&g_lock);
    return bool(g_reader);
}

void SetFavoritesExchangeServices(IFavoritesExchangeServices* AServices) {
    QMutexLocker lock(&g_lock);
    g_services = AServices;
}

IFavoritesExchangeServices* FavoritesExchangeServices() {
    QMutexLocker lock(&g_lock);
    return g_services;
}
