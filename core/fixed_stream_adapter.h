#pragma once
// A stream adapter over a QIODevice whose status query reports the stream's size and times, as
// COM and image consumers expect.
#include "platform/com_types.h"

#include <QIODevice>

enum class TStreamOwnership { soReference, soOwned };

class TFixedStreamAdapter : public IStream {
public:
    TFixedStreamAdapter(QIODevice* stream, TStreamOwnership ownership = TStreamOwnership::soReference);
    ~TFixedStreamAdapter() override;

    HRESULT Read(void* pv, uint32_t cb, uint32_t* pcbRead) override;
    HRESULT Write(const void* pv, uint32_t cb, uint32_t* pcbWritten) override;
    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    // Zero-fills the record, sets type stream, the stream's size, the three times to the current
    // local time and write locks. A null record is success and does nothing.
    HRESULT Stat(TStatStg* statstg, uint32_t grfStatFlag) override;

    QIODevice* Stream() const { return FStream; }

private:
    QIODevice* FStream;
    TStreamOwnership FOwnership;
};
