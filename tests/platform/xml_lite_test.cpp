#include "platform/xml_lite.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<TXmlNode> ParseOk(const QByteArray& bytes) {
    TXmlDocument doc;
    QString error;
    EXPECT_TRUE(doc.Parse(bytes, &error)) << error.toStdString() << " in " << bytes.left(200).toStdString();
    return std::move(doc.Root);
}

QString ParseError(const QByteArray& bytes, const TXmlReadLimits& limits = {}) {
    TXmlDocument doc;
    QString error;
    EXPECT_FALSE(doc.Parse(bytes, &error, limits)) << bytes.left(200).toStdString();
    EXPECT_EQ(doc.Root, nullptr);
    return error;
}

} // namespace

TEST(XmlLite, ReadsNamesStrictParsersReject) {
    auto root =
        ParseOk("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<Root><elem><0 a=\"1\"/><1>x</1><{6A2F3B1C-0000-4000-8000-00AABBCCDDEE}/></elem></Root>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Name, "Root");
    TXmlNode* elem = root->FirstChild("elem");
    ASSERT_TRUE(elem);
    ASSERT_EQ(elem->Children.size(), 3u);
    EXPECT_EQ(elem->Children[0]->Name, "0");
    EXPECT_EQ(elem->Children[0]->Attribute("a"), "1");
    EXPECT_EQ(elem->Children[1]->Name, "1");
    EXPECT_EQ(elem->Children[1]->Text, "x");
    EXPECT_EQ(elem->Children[2]->Name, "{6A2F3B1C-0000-4000-8000-00AABBCCDDEE}");
}

TEST(XmlLite, AttributesTextEntitiesCdataAndSkippedMarkup) {
    auto root = ParseOk("<!DOCTYPE r [ <!ENTITY e \"boom\"> ]>\n<!-- c -->\n"
                        "<r z='2' a=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#x1F600;\" b = \"&unknown; & x\">"
                        "<!-- inside --><?pi data?>t1<![CDATA[<raw & stuff>]]>t2&e;</r>trailing junk <x");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->Attributes.size(), 3u);
    EXPECT_EQ(root->Attributes[0].Name, "z"); // document order is kept
    EXPECT_EQ(root->Attribute("a"), QString("<&>\"'AB") + QString::fromUcs4(U"\U0001F600", 1));
    EXPECT_EQ(root->Attribute("b"), "&unknown; & x"); // unknown references stay as they are
    EXPECT_EQ(root->Text, "t1<raw & stuff>t2&e;");    // no entity from the DTD is expanded
    EXPECT_TRUE(root->Children.empty());
    EXPECT_FALSE(root->HasAttribute("missing"));
    EXPECT_EQ(root->Attribute("missing", "dflt"), "dflt");
}

TEST(XmlLite, LayoutWhitespaceIsDroppedLeafWhitespaceKept) {
    auto root = ParseOk("<a>\n  <b>  two blanks  </b>\n  <c>\n  </c>\n</a>");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->Text.isEmpty());
    EXPECT_EQ(root->Children[0]->Text, "  two blanks  ");
    EXPECT_EQ(root->Children[1]->Text, "\n  "); // a leaf keeps its text exactly
}

TEST(XmlLite, DocumentsWithoutRootParse) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("  \n"), QByteArray("<?xml version=\"1.0\"?>"),
                                    QByteArray("<?xml version=\"1.0\"?><!-- only -->")}) {
        TXmlDocument doc;
        QString error;
        EXPECT_TRUE(doc.Parse(bytes, &error)) << error.toStdString();
        EXPECT_EQ(doc.Root, nullptr);
    }
}

TEST(XmlLite, Utf16AndDeclaredEncodings) {
    const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r v=\"\u00e9\u4e2d\">\u00fc</r>");
    QStringEncoder le(QStringEncoder::Utf16LE), be(QStringEncoder::Utf16BE);
    const QByteArray leBytes = le(text), beBytes = be(text);
    for (const QByteArray& bytes :
         {QByteArray("\xFF\xFE") + leBytes, QByteArray("\xFE\xFF") + beBytes, leBytes, beBytes}) {
        auto root = ParseOk(bytes);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->Attribute("v"), QStringLiteral("\u00e9\u4e2d"));
        EXPECT_EQ(root->Text, QStringLiteral("\u00fc"));
    }
    auto bom8 = ParseOk("\xEF\xBB\xBF<r>\xC3\xA9</r>");
    ASSERT_TRUE(bom8);
    EXPECT_EQ(bom8->Text, QStringLiteral("\u00e9"));
    auto latin = ParseOk("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>");
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->Text, QStringLiteral("\u00e9"));
    EXPECT_TRUE(
        ParseError("<?xml version=\"1.0\" encoding=\"x-no-such\"?><r/>").contains("unsupported encoding"));
}

TEST(XmlLite, MalformedInputFailsWithLine) {
    struct Case {
        const char* xml;
        const char* contains;
    } cases[] = {
        {"<a><b></a>", "does not close"},
        {"<a>\n<b>\n", "line 3"},
        {"<a", "unterminated start tag"},
        {"<a x=1/>", "not quoted"},
        {"<a x/>", "has no value"},
        {"<a x=\"1/>", "unterminated value"},
        {"</a>", "markup before the root"},
        {"text<a/>", "text before the root"},
        {"<a><!-- open</a>", "unterminated comment"},
        {"<a><![CDATA[ open</a>", "unterminated CDATA"},
        {"<a></>", "does not close"},
        {"< a/>", "without a name"},
        {"<a><!ELEMENT x></a>", "unexpected markup"},
    };
    for (const auto& c : cases) {
        const QString error = ParseError(c.xml);
        EXPECT_TRUE(error.contains(c.contains)) << c.xml << " -> " << error.toStdString();
    }
}

TEST(XmlLite, LimitsGiveCleanFailures) {
    // 100,000 levels deep: rejected at the depth limit without recursion.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    EXPECT_TRUE(ParseError(deep).contains("nested deeper than 512"));

    TXmlReadLimits small;
    small.MaxBytes = 100;
    EXPECT_TRUE(ParseError(QByteArray(101, ' '), small).contains("larger than 100 bytes"));
    small = {};
    small.MaxElements = 3;
    EXPECT_TRUE(ParseError("<a><b/><c/><d/></a>", small).contains("more than 3 elements"));
    small = {};
    small.MaxAttributes = 2;
    EXPECT_TRUE(ParseError("<a x='1' y='2' z='3'/>", small).contains("more than 2 attributes"));

    // Exactly at the depth limit still parses.
    TXmlReadLimits three;
    three.MaxDepth = 3;
    TXmlDocument doc;
    EXPECT_TRUE(doc.Parse("<a><b><c/></b></a>", nullptr, three));
    EXPECT_FALSE(doc.Parse("<a><b><c><d/></c></b></a>", nullptr, three));
}

TEST(XmlLite, RepeatedAttributeReplacesFirstInPlace) {
    auto root = ParseOk("<a x='1' y='2' x='3'/>");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->Attributes.size(), 2u);
    EXPECT_EQ(root->Attributes[0].Name, "x");
    EXPECT_EQ(root->Attributes[0].Value, "3");
}

TEST(XmlLite, WritesDeclarationEscapesAndLayouts) {
    TXmlDocument doc;
    TXmlNode* root = doc.CreateRoot("Skin");
    TXmlNode* elem = root->AddChild("elem");
    TXmlNode* zero = elem->AddChild("0");
    zero->SetAttribute("type", "wstr");
    zero->SetAttribute("value", "a<b>&\"c'\td\ne\r");
    elem->AddChild("{GUID}")->Text = "x < y & z\r\n";
    elem->AddChild("empty");

    const QByteArray readable = doc.Serialize();
    EXPECT_TRUE(readable.startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Skin>\n  <elem>\n    <0 type=\"wstr\""));
    EXPECT_TRUE(readable.contains("value=\"a&lt;b&gt;&amp;&quot;c'&#9;d&#10;e&#13;\"/>"))
        << readable.toStdString();
    EXPECT_TRUE(readable.contains("<{GUID}>x &lt; y &amp; z&#13;\n</{GUID}>"));
    EXPECT_TRUE(readable.contains("    <empty/>\n"));

    TXmlWriteOptions compact;
    compact.Readable = false;
    compact.FullNodes = true;
    const QByteArray flat = doc.Serialize(compact);
    EXPECT_FALSE(flat.contains(">\n"));
    EXPECT_TRUE(flat.contains("<empty></empty></elem></Skin>"));

    for (const QByteArray& bytes : {readable, flat}) {
        auto back = ParseOk(bytes);
        ASSERT_TRUE(back);
        TXmlNode* e = back->FirstChild("elem");
        ASSERT_TRUE(e);
        ASSERT_EQ(e->Children.size(), 3u);
        EXPECT_EQ(e->Children[0]->Attribute("value"), "a<b>&\"c'\td\ne\r");
        EXPECT_EQ(e->Children[1]->Name, "{GUID}");
        EXPECT_EQ(e->Children[1]->Text, "x < y & z\r\n");
        EXPECT_TRUE(e->Children[2]->Text.isEmpty());
    }

    TXmlDocument empty;
    EXPECT_EQ(empty.Serialize(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
}

TEST(XmlLite, NamesThatWouldBreakMarkupRoundTrip) {
    const QStringList names = {" a ", "x y", "a/b", "a=b", "<&>", "?pi", "!x", "q\"'", "\u4e2d\u6587", "x?!"};
    TXmlDocument doc;
    TXmlNode* root = doc.CreateRoot(" root ");
    for (const QString& n : names)
        root->AddChild(n)->SetAttribute(n, n);
    for (bool readable : {true, false}) {
        TXmlWriteOptions o;
        o.Readable = readable;
        auto back = ParseOk(doc.Serialize(o));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Name, " root ");
        ASSERT_EQ(back->Children.size(), size_t(names.size()));
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_EQ(back->Children[i]->Name, names[i]);
            EXPECT_EQ(back->Children[i]->Attribute(names[i]), names[i]);
        }
    }
    EXPECT_EQ(XmlEscapeName("{GUID}"), "{GUID}");
    EXPECT_EQ(XmlEscapeName("0"), "0");
}

TEST(XmlLite, MixedContentKeepsItsText) {
    TXmlDocument doc;
    TXmlNode* root = doc.CreateRoot("r");
    root->Text = "lead";
    root->AddChild("c")->AddChild("d");
    auto back = ParseOk(doc.Serialize());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Text, "lead");
    ASSERT_EQ(back->Children.size(), 1u);
    ASSERT_EQ(back->Children[0]->Children.size(), 1u);
}

TEST(XmlLite, DeepTreesWriteAndFreeWithoutRecursion) {
    TXmlDocument doc;
    TXmlNode* n = doc.CreateRoot("r");
    for (int i = 0; i < 20000; ++i)
        n = n->AddChild("n");
    const QByteArray bytes = doc.Serialize(TXmlWriteOptions{false, false, {}});
    EXPECT_TRUE(bytes.endsWith("<n><n/></n>" + QByteArray("</n>").repeated(19998) + "</r>"));
    EXPECT_LT(doc.Serialize().size(), 20000 * 300); // indentation does not grow without bound
    doc.Root.reset();                               // must not overflow the stack
}
