// The byte arrays of the page-render service's variants as streams.
#include "exchange/capture/variant_streams.h"

#include <gtest/gtest.h>

namespace {

TEST(VariantStreams, NullGivesNoStreamAndArraysGiveTheirBytesAtPositionZero) {
    const struct {
        const char* name;
        TByteVariant v;
        bool ok;
        QByteArray bytes;
    } cases[] = {
        {"null", TByteVariant::Null(), false, {}},
        {"ten bytes", TByteVariant::FromBytes(QByteArray("0123456789")), true, QByteArray("0123456789")},
        {"empty array", TByteVariant::FromBytes(QByteArray()), true, QByteArray()},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QBuffer> memory = std::make_unique<QBuffer>();
        EXPECT_EQ(VariantToMemoryStream(c.v, memory), c.ok) << c.name;
        std::unique_ptr<IStream> stream;
        EXPECT_EQ(VariantToIStream(c.v, stream), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_FALSE(memory) << c.name;
            EXPECT_FALSE(stream) << c.name;
            continue;
        }
        ASSERT_TRUE(memory && stream) << c.name;
        EXPECT_EQ(memory->pos(), 0) << c.name;
        EXPECT_EQ(memory->size(), c.bytes.size()) << c.name;
        EXPECT_EQ(memory->readAll(), c.bytes) << c.name;
        TStatStg stat;
        ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
        EXPECT_EQ(stat.cbSize, uint64_t(c.bytes.size())) << c.name;
        uint64_t pos = 99;
        stream->Seek(0, STREAM_SEEK_CUR, &pos);
        EXPECT_EQ(pos, 0u) << c.name;
        EXPECT_EQ(ReadWholeIStream(*stream), c.bytes) << c.name;
    }
}

} // namespace
