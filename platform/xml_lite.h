#pragma once
// A small, lenient XML reader and writer for the system's own documents (property-tree documents,
// options.xml). Unlike a strict parser it accepts element names such as "0", "1" or "{GUID}".
//
// The model is a tree of element nodes: name, attributes in document order, the character data
// directly inside the element (text and CDATA, entities decoded) and the child elements. Comments,
// processing instructions and the document type declaration are skipped on reading. Whitespace-only
// text in an element that has child elements is layout and is dropped.
//
// Reading accepts UTF-8 (with or without BOM), UTF-16 (LE/BE, with BOM or detected from "<"), and
// the single-byte encodings a declaration names. Input is untrusted: the size, the nesting depth
// and the number of elements are limited, and no entity is ever expanded except the five
// predefined ones and character references.
//
// Writing produces UTF-8 with the declaration <?xml version="1.0" encoding="UTF-8"?>. Text and
// attribute values are escaped. Names are written as they are; only characters that would break the
// markup (blanks, < > & " ' = /, and ! or ? at the start) are written as character references,
// which this reader decodes again, so every name survives a round trip.
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

struct TXmlAttribute {
    QString Name;
    QString Value;
};

class TXmlNode {
public:
    explicit TXmlNode(const QString& name = QString()) : Name(name) {}
    ~TXmlNode();
    TXmlNode(const TXmlNode&) = delete;
    TXmlNode& operator=(const TXmlNode&) = delete;

    QString Name;
    std::vector<TXmlAttribute> Attributes; // in document order
    QString Text;                          // character data directly inside this element
    std::vector<std::unique_ptr<TXmlNode>> Children;

    // Attribute lookups compare names exactly (XML names are case-sensitive).
    bool HasAttribute(const QString& name) const;
    QString Attribute(const QString& name, const QString& defaultValue = QString()) const;
    // Replaces the value of an existing attribute in place, or appends a new one.
    void SetAttribute(const QString& name, const QString& value);
    bool RemoveAttribute(const QString& name);

    // Appends a new child element and returns it (owned by this node).
    TXmlNode* AddChild(const QString& name);
    // The first child element of that exact name, or nullptr.
    TXmlNode* FirstChild(const QString& name) const;
    // The first child element whose name equals name without regard to ASCII letter case.
    TXmlNode* FirstChildNoCase(const QString& name) const;
};

struct TXmlReadLimits {
    qint64 MaxBytes = 64LL * 1024 * 1024; // input size
    int MaxDepth = 512;                   // element nesting
    qint64 MaxElements = 1'000'000;       // elements in the whole document
    qint64 MaxAttributes = 2'000'000;     // attributes in the whole document
};

struct TXmlWriteOptions {
    bool Readable = true;   // line breaks and indentation; false writes everything on one line
    bool FullNodes = false; // empty elements as <a></a> instead of <a/>
    QString Indent = QStringLiteral("  ");
};

class TXmlDocument {
public:
    std::unique_ptr<TXmlNode> Root; // nullptr for a document without a root element

    // Parses bytes. On failure returns false, leaves Root empty and sets error (with a line number).
    // Input that holds no root element (empty, only a declaration or comments) parses successfully
    // with Root empty.
    bool Parse(const QByteArray& bytes, QString* error = nullptr, const TXmlReadLimits& limits = {});

    // UTF-8 bytes with an XML declaration; a document without a root is the declaration alone.
    QByteArray Serialize(const TXmlWriteOptions& options = {}) const;

    // Creates (replacing any current root) and returns a root element.
    TXmlNode* CreateRoot(const QString& name);
};

// Escaping used by the writer (exposed for callers that build markup by hand and for tests).
QString XmlEscapeText(const QString& text);
QString XmlEscapeAttribute(const QString& value);
QString XmlEscapeName(const QString& name);
// Decodes the predefined entities and character references; anything else stays as it is.
QString XmlDecodeEntities(QStringView text);
