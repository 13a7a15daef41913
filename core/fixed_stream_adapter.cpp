#include "core/fixed_stream_adapter.h"

#include "platform/date_time.h"

#include <QDateTime>

TFixedStreamAdapter::TFixedStreamAdapter(QIODevice* stream, TStreamOwnership ownership)
    : FStream(stream), FOwnership(ownership) {}

TFixedStreamAdapter::~TFixedStreamAdapter() {
    if (FOwnership == TStreamOwnership::soOwned)
        delete FStream;
}

HRESULT TFixedStreamAdapter::Read(void* pv, uint32_t cb, uint32_t* pcbRead) {
    if (!pv)
        return STG_E_INVALIDPOINTER;
    if (!FStream)
        return E_UNEXPECTED;
    const qint64 n = FStream->read(static_cast<char*>(pv), cb);
    if (n < 0)
        return STG_E_READFAULT;
    if (pcbRead)
        *pcbRead = uint32_t(n);
    return S_OK;
}

HRESULT TFixedStreamAdapter::Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) {
    if (!pv)
        return STG_E_INVALIDPOINTER;
    if (!FStream)
        return E_UNEXPECTED;
    const qint64 n = FStream->write(static_cast<const char*>(pv), cb);
    if (n < 0)
        return STG_E_WRITEFAULT;
    if (pcbWritten)
        *pcbWritten = uint32_t(n);
    return S_OK;
}

HRESULT TFixedStreamAdapter::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
    if (!FStream)
        return E_UNEXPECTED;
    qint64 base = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        base = 0;
        break;
    case STREAM_SEEK_CUR:
        base = FStream->pos();
        break;
    case STREAM_SEEK_END:
        base = FStream->size();
        break;
    default:
        return E_INVALIDARG;
    }
    const qint64 target = base + move;
    if (target < 0 || !FStream->seek(target))
        return E_INVALIDARG;
    if (newPosition)
        *newPosition = uint64_t(target);
    return S_OK;
}

HRESULT TFixedStreamAdapter::Stat(TStatStg* statstg, uint32_t) {
    if (!statstg)
        return S_OK;
    try {
        *statstg = TStatStg{};
        if (!FStream)
            return E_UNEXPECTED;
        statstg->type = STGTY_STREAM;
        statstg->cbSize = uint64_t(FStream->size());
        auto stamp = [] {
            const uint64_t ft = DateTimeToFileTime(DateTimeFromQDateTime(QDateTime::currentDateTime()));
            return TFileTime{uint32_t(ft & 0xFFFFFFFFu), uint32_t(ft >> 32)};
        };
        statstg->mtime = stamp();
        statstg->ctime = stamp();
        statstg->atime = stamp();
        statstg->grfLocksSupported = COM_LOCK_WRITE;
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
