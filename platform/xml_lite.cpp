#include "platform/xml_lite.h"

#include <QHash>
#include <QStringDecoder>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Nodes

TXmlNode::~TXmlNode() {
    // Free deep subtrees without deep recursion: move grandchildren up before a child dies.
    std::vector<std::unique_ptr<TXmlNode>> pending = std::move(Children);
    while (!pending.empty()) {
        std::unique_ptr<TXmlNode> n = std::move(pending.back());
        pending.pop_back();
        for (auto& c : n->Children)
            pending.push_back(std::move(c));
        n->Children.clear();
    }
}

bool TXmlNode::HasAttribute(const QString& name) const {
    for (const auto& a : Attributes)
        if (a.Name == name)
            return true;
    return false;
}

QString TXmlNode::Attribute(const QString& name, const QString& defaultValue) const {
    for (const auto& a : Attributes)
        if (a.Name == name)
            return a.Value;
    return defaultValue;
}

void TXmlNode::SetAttribute(const QString& name, const QString& value) {
    for (auto& a : Attributes)
        if (a.Name == name) {
            a.Value = value;
            return;
        }
    Attributes.push_back({name, value});
}

bool TXmlNode::RemoveAttribute(const QString& name) {
    for (auto it = Attributes.begin(); it != Attributes.end(); ++it)
        if (it->Name == name) {
            Attributes.erase(it);
            return true;
        }
    return false;
}

TXmlNode* TXmlNode::AddChild(const QString& name) {
    Children.push_back(std::make_unique<TXmlNode>(name));
    return Children.back().get();
}

TXmlNode* TXmlNode::FirstChild(const QString& name) const {
    for (const auto& c : Children)
        if (c->Name == name)
            return c.get();
    return nullptr;
}

TXmlNode* TXmlNode::FirstChildNoCase(const QString& name) const {
    for (const auto& c : Children)
        if (c->Name.compare(name, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

TXmlNode* TXmlDocument::CreateRoot(const QString& name) {
    Root = std::make_unique<TXmlNode>(name);
    return Root.get();
}

// ---------------------------------------------------------------------------------------------
// Escaping

static void AppendCharRef(QString& out, uint code) {
    out += QStringLiteral("&#") + QString::number(code) + QLatin1Char(';');
}

QString XmlEscapeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            if (c.unicode() < 0x20 && c.unicode() != '\n' && c.unicode() != '\t')
                AppendCharRef(out, c.unicode());
            else
                out += c;
        }
    }
    return out;
}

QString XmlEscapeAttribute(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            if (c.unicode() < 0x20)
                AppendCharRef(out, c.unicode());
            else
                out += c;
        }
    }
    return out;
}

QString XmlEscapeName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const char16_t u = c.unicode();
        const bool breaks = u <= 0x20 || u == '<' || u == '>' || u == '&' || u == '"' || u == '\'' ||
                            u == '=' || u == '/' || u == 0x7F || ((u == '!' || u == '?') && i == 0);
        if (breaks)
            AppendCharRef(out, u);
        else
            out += c;
    }
    return out;
}

// Appends the decoded character reference or entity that starts at text[i] ('&'); returns the
// index after it, or i when it is not one (the caller then keeps the '&' literally).
static qsizetype DecodeOneEntity(QStringView text, qsizetype i, QString& out) {
    // References are short: look for the ';' only nearby, so text with many '&' stays linear.
    const qsizetype rel = text.mid(i + 1, 12).indexOf(QLatin1Char(';'));
    if (rel < 0)
        return i;
    const qsizetype semi = i + 1 + rel;
    const QStringView ref = text.mid(i + 1, semi - i - 1);
    if (ref == u"lt")
        out += QLatin1Char('<');
    else if (ref == u"gt")
        out += QLatin1Char('>');
    else if (ref == u"amp")
        out += QLatin1Char('&');
    else if (ref == u"quot")
        out += QLatin1Char('"');
    else if (ref == u"apos")
        out += QLatin1Char('\'');
    else if (ref.size() >= 2 && ref[0] == QLatin1Char('#')) {
        bool ok = false;
        uint code = 0;
        if (ref[1] == QLatin1Char('x') || ref[1] == QLatin1Char('X'))
            code = ref.mid(2).toUInt(&ok, 16);
        else
            code = ref.mid(1).toUInt(&ok, 10);
        if (!ok || code > 0x10FFFF || ref.mid(1).startsWith(QLatin1Char('+')) ||
            ref.mid(1).startsWith(QLatin1Char('-')))
            return i;
        if (code >= 0x10000) {
            const char32_t c32 = code;
            out += QString::fromUcs4(&c32, 1);
        } else
            out += QChar(char16_t(code));
    } else
        return i;
    return semi + 1;
}

QString XmlDecodeEntities(QStringView text) {
    if (!text.contains(QLatin1Char('&')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(QLatin1Char('&'), i);
        if (amp < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, amp - i);
        const qsizetype next = DecodeOneEntity(text, amp, out);
        if (next == amp) {
            out += QLatin1Char('&');
            i = amp + 1;
        } else
            i = next;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Decoding the bytes

namespace {

struct DecodeResult {
    bool ok = false;
    QString text;
    QString error;
};

QByteArray DeclaredEncoding(const QByteArray& bytes) {
    if (!bytes.startsWith("<?xml"))
        return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0 || end > 1024)
        return {};
    const QByteArray decl = bytes.left(end);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype p = at + 8;
    while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n'))
        ++p;
    if (p >= decl.size() || decl[p] != '=')
        return {};
    ++p;
    while (p < decl.size() && (decl[p] == ' ' || decl[p] == '\t' || decl[p] == '\r' || decl[p] == '\n'))
        ++p;
    if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\''))
        return {};
    const char q = decl[p];
    const qsizetype close = decl.indexOf(q, p + 1);
    if (close < 0)
        return {};
    return decl.mid(p + 1, close - p - 1).trimmed().toLower();
}

DecodeResult DecodeBytes(const QByteArray& bytes) {
    DecodeResult r;
    const auto u = [&](qsizetype i) { return i < bytes.size() ? uchar(bytes[i]) : 0x100u; };
    QStringDecoder::Encoding enc = QStringDecoder::Utf8;
    qsizetype skip = 0;
    if (u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
        skip = 3;
    } else if (u(0) == 0xFF && u(1) == 0xFE) {
        enc = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (u(0) == 0xFE && u(1) == 0xFF) {
        enc = QStringDecoder::Utf16BE;
        skip = 2;
    } else if (u(0) == '<' && u(1) == 0) {
        enc = QStringDecoder::Utf16LE;
    } else if (u(0) == 0 && u(1) == '<') {
        enc = QStringDecoder::Utf16BE;
    } else {
        const QByteArray declared = DeclaredEncoding(bytes);
        if (!declared.isEmpty() && declared != "utf-8" && declared != "utf8") {
            if (declared == "iso-8859-1" || declared == "latin1" || declared == "latin-1" ||
                declared == "us-ascii" || declared == "ascii") {
                r.text = QString::fromLatin1(bytes);
                r.ok = true;
                return r;
            }
            if (declared == "utf-16" || declared == "utf-16le" || declared == "utf-16be") {
                r.error = QStringLiteral("the document declares UTF-16 but is stored as single bytes");
                return r;
            }
            QStringDecoder named(declared.constData());
            if (!named.isValid()) {
                r.error = QStringLiteral("unsupported encoding \"%1\"").arg(QString::fromLatin1(declared));
                return r;
            }
            r.text = named(bytes);
            r.ok = true;
            return r;
        }
    }
    QStringDecoder dec(enc);
    r.text = dec(QByteArrayView(bytes).sliced(skip));
    r.ok = true;
    return r;
}

// ---------------------------------------------------------------------------------------------
// The parser proper: one pass over the decoded text with an explicit stack of open elements.

class Parser {
public:
    Parser(QStringView s, const TXmlReadLimits& limits) : s(s), limits(limits) {}

    std::unique_ptr<TXmlNode> root;
    QString error;

    bool Run() {
        qsizetype i = 0;
        if (i < s.size() && s[i] == QChar(0xFEFF))
            ++i;
        // Prolog: declaration, comments, processing instructions, document type, blanks.
        while (true) {
            i = SkipBlanks(i);
            if (i >= s.size())
                return true; // no root element
            if (s[i] != QLatin1Char('<'))
                return Fail(i, QStringLiteral("text before the root element"));
            if (Starts(i, u"<?")) {
                if ((i = SkipPast(i, u"?>")) < 0)
                    return Fail(s.size(), QStringLiteral("unterminated processing instruction"));
            } else if (Starts(i, u"<!--")) {
                if ((i = SkipPast(i + 4, u"-->")) < 0)
                    return Fail(s.size(), QStringLiteral("unterminated comment"));
            } else if (Starts(i, u"<!DOCTYPE") || Starts(i, u"<!doctype")) {
                if ((i = SkipDoctype(i)) < 0)
                    return Fail(s.size(), QStringLiteral("unterminated document type declaration"));
            } else if (Starts(i, u"<!") || Starts(i, u"</")) {
                return Fail(i, QStringLiteral("markup before the root element"));
            } else
                break;
        }
        // Elements.
        std::vector<TXmlNode*> stack;
        qint64 elements = 0, attributes = 0;
        while (true) {
            if (i >= s.size()) {
                if (stack.empty())
                    return true;
                return Fail(i, QStringLiteral("unexpected end of the document: <%1> is not closed")
                                   .arg(stack.back()->Name));
            }
            if (s[i] != QLatin1Char('<')) {
                const qsizetype lt = s.indexOf(QLatin1Char('<'), i);
                const qsizetype end = lt < 0 ? s.size() : lt;
                if (!stack.empty())
                    stack.back()->Text += XmlDecodeEntities(s.mid(i, end - i));
                i = end;
                continue;
            }
            if (stack.empty() && root)
                return true; // whatever follows the root element is not read
            if (Starts(i, u"<!--")) {
                if ((i = SkipPast(i + 4, u"-->")) < 0)
                    return Fail(s.size(), QStringLiteral("unterminated comment"));
                continue;
            }
            if (Starts(i, u"<![CDATA[")) {
                const qsizetype end = s.indexOf(u"]]>", i + 9);
                if (end < 0)
                    return Fail(s.size(), QStringLiteral("unterminated CDATA section"));
                if (!stack.empty())
                    stack.back()->Text += s.mid(i + 9, end - i - 9);
                i = end + 3;
                continue;
            }
            if (Starts(i, u"<?")) {
                if ((i = SkipPast(i, u"?>")) < 0)
                    return Fail(s.size(), QStringLiteral("unterminated processing instruction"));
                continue;
            }
            if (Starts(i, u"<!"))
                return Fail(i, QStringLiteral("unexpected markup declaration"));
            if (Starts(i, u"</")) {
                const qsizetype gt = s.indexOf(QLatin1Char('>'), i + 2);
                if (gt < 0)
                    return Fail(s.size(), QStringLiteral("unterminated end tag"));
                const QString name = XmlDecodeEntities(s.mid(i + 2, gt - i - 2).trimmed());
                if (stack.empty())
                    return Fail(i, QStringLiteral("end tag </%1> without a start tag").arg(name));
                if (name != stack.back()->Name)
                    return Fail(
                        i, QStringLiteral("end tag </%1> does not close <%2>").arg(name, stack.back()->Name));
                FinishElement(stack.back());
                stack.pop_back();
                i = gt + 1;
                continue;
            }
            // Start tag.
            const qsizetype tagStart = i;
            ++i;
            const qsizetype nameStart = i;
            while (i < s.size() && !IsBlank(s[i]) && s[i] != QLatin1Char('/') && s[i] != QLatin1Char('>') &&
                   s[i] != QLatin1Char('<'))
                ++i;
            if (i == nameStart)
                return Fail(tagStart, QStringLiteral("element without a name"));
            if (int(stack.size()) >= limits.MaxDepth)
                return Fail(tagStart,
                            QStringLiteral("elements nested deeper than %1 levels").arg(limits.MaxDepth));
            if (++elements > limits.MaxElements)
                return Fail(tagStart, QStringLiteral("more than %1 elements").arg(limits.MaxElements));
            TXmlNode* node;
            const QString name = XmlDecodeEntities(s.mid(nameStart, i - nameStart));
            if (stack.empty()) {
                root = std::make_unique<TXmlNode>(name);
                node = root.get();
            } else
                node = stack.back()->AddChild(name);
            bool selfClosing = false;
            while (true) {
                i = SkipBlanks(i);
                if (i >= s.size())
                    return Fail(i, QStringLiteral("unterminated start tag <%1>").arg(name));
                if (s[i] == QLatin1Char('>')) {
                    ++i;
                    break;
                }
                if (Starts(i, u"/>")) {
                    i += 2;
                    selfClosing = true;
                    break;
                }
                const qsizetype an = i;
                while (i < s.size() && !IsBlank(s[i]) && s[i] != QLatin1Char('=') &&
                       s[i] != QLatin1Char('/') && s[i] != QLatin1Char('>') && s[i] != QLatin1Char('<'))
                    ++i;
                if (i == an)
                    return Fail(i, QStringLiteral("malformed attribute in <%1>").arg(name));
                const QString attrName = XmlDecodeEntities(s.mid(an, i - an));
                i = SkipBlanks(i);
                if (i >= s.size() || s[i] != QLatin1Char('='))
                    return Fail(i, QStringLiteral("attribute %1 of <%2> has no value").arg(attrName, name));
                i = SkipBlanks(i + 1);
                if (i >= s.size() || (s[i] != QLatin1Char('"') && s[i] != QLatin1Char('\'')))
                    return Fail(i, QStringLiteral("attribute %1 of <%2> is not quoted").arg(attrName, name));
                const QChar q = s[i];
                const qsizetype close = s.indexOf(q, i + 1);
                if (close < 0)
                    return Fail(s.size(), QStringLiteral("unterminated value of attribute %1").arg(attrName));
                if (++attributes > limits.MaxAttributes)
                    return Fail(i, QStringLiteral("more than %1 attributes").arg(limits.MaxAttributes));
                node->Attributes.push_back({attrName, XmlDecodeEntities(s.mid(i + 1, close - i - 1))});
                i = close + 1;
            }
            MergeDuplicateAttributes(node);
            if (!selfClosing)
                stack.push_back(node);
        }
    }

private:
    static bool IsBlank(QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
               c == QLatin1Char('\n');
    }
    qsizetype SkipBlanks(qsizetype i) const {
        while (i < s.size() && IsBlank(s[i]))
            ++i;
        return i;
    }
    bool Starts(qsizetype i, QStringView what) const { return s.mid(i).startsWith(what); }
    qsizetype SkipPast(qsizetype i, QStringView what) const {
        const qsizetype at = s.indexOf(what, i);
        return at < 0 ? -1 : at + what.size();
    }
    qsizetype SkipDoctype(qsizetype i) const {
        int brackets = 0;
        QChar quote;
        for (i += 9; i < s.size(); ++i) {
            const QChar c = s[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\''))
                quote = c;
            else if (c == QLatin1Char('['))
                ++brackets;
            else if (c == QLatin1Char(']'))
                --brackets;
            else if (c == QLatin1Char('>') && brackets <= 0)
                return i + 1;
        }
        return -1;
    }
    // A repeated attribute replaces the value of its first occurrence (as SetAttribute does).
    static void MergeDuplicateAttributes(TXmlNode* node) {
        auto& attrs = node->Attributes;
        if (attrs.size() < 2)
            return;
        QHash<QString, size_t> first;
        std::vector<TXmlAttribute> merged;
        merged.reserve(attrs.size());
        for (auto& a : attrs) {
            const auto it = first.constFind(a.Name);
            if (it != first.cend())
                merged[*it].Value = std::move(a.Value);
            else {
                first.insert(a.Name, merged.size());
                merged.push_back(std::move(a));
            }
        }
        attrs = std::move(merged);
    }
    static void FinishElement(TXmlNode* node) {
        if (!node->Children.empty() && node->Text.trimmed().isEmpty())
            node->Text.clear();
    }
    bool Fail(qsizetype at, const QString& what) {
        const qsizetype upTo = qMin(at, s.size());
        const qsizetype line = s.left(upTo).count(QLatin1Char('\n')) + 1;
        error = QStringLiteral("XML error at line %1: %2").arg(line).arg(what);
        root.reset();
        return false;
    }

    QStringView s;
    const TXmlReadLimits& limits;
};

} // namespace

bool TXmlDocument::Parse(const QByteArray& bytes, QString* error, const TXmlReadLimits& limits) {
    Root.reset();
    const auto fail = [&](const QString& e) {
        if (error)
            *error = e;
        return false;
    };
    if (bytes.size() > limits.MaxBytes)
        return fail(QStringLiteral("XML error: the document is larger than %1 bytes").arg(limits.MaxBytes));
    DecodeResult decoded = DecodeBytes(bytes);
    if (!decoded.ok)
        return fail(QStringLiteral("XML error: ") + decoded.error);
    Parser p(decoded.text, limits);
    if (!p.Run())
        return fail(p.error);
    Root = std::move(p.root);
    if (error)
        error->clear();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

QByteArray TXmlDocument::Serialize(const TXmlWriteOptions& options) const {
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    if (options.Readable)
        out += QLatin1Char('\n');
    if (!Root)
        return out.toUtf8();

    // Iterative walk: each frame is a node, whether it writes its children compactly (mixed
    // content keeps its exact text) and the next child to write.
    struct Frame {
        const TXmlNode* node;
        size_t next;
        bool compact;
    };
    std::vector<Frame> stack;
    const auto indent = [&](size_t depth) {
        // Indentation stops growing at 64 levels, so a very deep tree does not need quadratic space.
        if (options.Readable)
            for (size_t d = 0; d < depth && d < 64; ++d)
                out += options.Indent;
    };
    const auto openTag = [&](const TXmlNode* n, bool parentCompact) -> bool {
        if (!parentCompact)
            indent(stack.size());
        out += QLatin1Char('<') + XmlEscapeName(n->Name);
        for (const auto& a : n->Attributes)
            out += QLatin1Char(' ') + XmlEscapeName(a.Name) + QStringLiteral("=\"") +
                   XmlEscapeAttribute(a.Value) + QLatin1Char('"');
        if (n->Children.empty() && n->Text.isEmpty()) {
            if (options.FullNodes)
                out += QStringLiteral("></") + XmlEscapeName(n->Name) + QLatin1Char('>');
            else
                out += QStringLiteral("/>");
            if (options.Readable && !parentCompact)
                out += QLatin1Char('\n');
            return false;
        }
        out += QLatin1Char('>');
        out += XmlEscapeText(n->Text);
        if (n->Children.empty()) {
            out += QStringLiteral("</") + XmlEscapeName(n->Name) + QLatin1Char('>');
            if (options.Readable && !parentCompact)
                out += QLatin1Char('\n');
            return false;
        }
        const bool compact = parentCompact || !options.Readable || !n->Text.isEmpty();
        if (!compact)
            out += QLatin1Char('\n');
        stack.push_back({n, 0, compact});
        return true;
    };
    openTag(Root.get(), false);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.node->Children.size()) {
            const TXmlNode* child = f.node->Children[f.next++].get();
            openTag(child, f.compact);
            continue;
        }
        const Frame done = f;
        stack.pop_back();
        if (!done.compact)
            indent(stack.size());
        out += QStringLiteral("</") + XmlEscapeName(done.node->Name) + QLatin1Char('>');
        const bool parentCompact = !stack.empty() && stack.back().compact;
        if (options.Readable && !parentCompact)
            out += QLatin1Char('\n');
    }
    return out.toUtf8();
}
