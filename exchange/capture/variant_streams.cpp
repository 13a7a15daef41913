#include "exchange/capture/variant_streams.h"

#include "core/fixed_stream_adapter.h"

bool VariantToIStream(const TByteVariant& v, std::unique_ptr<IStream>& stream) {
    stream.reset();
    std::unique_ptr<QBuffer> buffer;
    if (!VariantToMemoryStream(v, buffer))
        return false;
    stream = std::make_unique<TFixedStreamAdapter>(buffer.release(), TStreamOwnership::soOwned);
    return true;
}

bool VariantToMemoryStream(const TByteVariant& v, std::unique_ptr<QBuffer>& stream) {
    stream.reset();
    if (v.isNull)
        return false;
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    buffer->write(v.bytes);
    buffer->seek(0);
    stream = std::move(buffer);
    return true;
}

QByteArray ReadWholeIStream(IStream& stream) {
    QByteArray out;
    char chunk[65536];
    for (;;) {
        uint32_t read = 0;
        const HRESULT hr = stream.Read(chunk, sizeof(chunk), &read);
        if (FAILED(hr))
            return {};
        if (read == 0)
            break;
        out.append(chunk, read);
    }
    return out;
}
