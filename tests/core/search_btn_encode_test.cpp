// Percent-encoding of search words.
#include "core/search_btn_encode.h"

#include <gtest/gtest.h>

TEST(SearchButtonEncoding, EncodesEveryByteOutsideTheKeptSet) {
    const struct {
        QByteArray In, Out;
    } cases[] = {
        {"", ""},
        {"AZaz09!'()*-._~", "AZaz09!'()*-._~"},
        {"a b", "a%20b"},
        {"%", "%25"},
        {"+", "%2B"},
        {"\xff", "%FF"},
        {"\xc3\xa4", "%C3%A4"},
        {"/?&=#", "%2F%3F%26%3D%23"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLEncode(c.In), c.Out) << c.In.toStdString();
}

TEST(SearchButtonEncoding, WordsReplaceTheFirstPlaceholderOnly) {
    EXPECT_EQ(SearchButtonAddress("http://s/?q=<search>&r=<search>", QString::fromUtf8("ä b")),
              "http://s/?q=%C3%A4%20b&r=<search>");
    EXPECT_EQ(SearchButtonAddress("http://s/", "x"), "http://s/");
}
