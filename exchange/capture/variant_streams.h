#pragma once
// The byte arrays that the page-render service hands over in variants, as streams.
#include "platform/com_types.h"
#include "renderservice/client/render_service.h"

#include <QBuffer>
#include <memory>

// False (and no stream) for a null variant. Otherwise a new memory stream, owned by the returned
// stream adapter, holds the array's bytes and is positioned at 0.
bool VariantToIStream(const TByteVariant& v, std::unique_ptr<IStream>& stream);
// The same test; the caller owns the new memory stream, open for reading and writing at 0.
bool VariantToMemoryStream(const TByteVariant& v, std::unique_ptr<QBuffer>& stream);
// Everything an IStream holds from its current position on (empty when it cannot be read).
QByteArray ReadWholeIStream(IStream& stream);
