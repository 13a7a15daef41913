// Fuzzes the property-tree loaders: the zip archive form, the plain document form and the XML
// reader on its own. The first byte chooses the loader. Whatever loads must save and load again,
// and a parsed XML document must read back the same after writing.
#include "common/proptree/skin_storage.h"
#include "platform/xml_lite.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {

bool SameTree(const TXmlNode* a, const TXmlNode* b) {
    if (a->Name != b->Name || a->Children.size() != b->Children.size() ||
        a->Attributes.size() != b->Attributes.size())
        return false;
    for (size_t i = 0; i < a->Attributes.size(); ++i)
        if (a->Attributes[i].Name != b->Attributes[i].Name ||
            a->Attributes[i].Value != b->Attributes[i].Value)
            return false;
    if (a->Children.empty() && a->Text != b->Text)
        return false;
    for (size_t i = 0; i < a->Children.size(); ++i)
        if (!SameTree(a->Children[i].get(), b->Children[i].get()))
            return false;
    return true;
}

// Strings that went through UTF-8 once compare equal after the next pass (lone surrogates and
// other unencodable units are replaced on the first write).
QByteArray Utf8Normal(const QByteArray& bytes) {
    TXmlDocument d;
    if (!d.Parse(bytes))
        return {};
    return d.Serialize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        SetSkinStorageMessageBoxesWanted(false);
        return true;
    }();
    (void)once;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 3;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (mode) {
    case 0: {
        TSkinStorage s;
        if (s.LoadFromBytes(bytes)) {
            QByteArray again;
            if (!s.SaveToBytes(again))
                abort();
            TSkinStorage t;
            if (!t.LoadFromBytes(again))
                abort();
        }
        break;
    }
    case 1: {
        TSkinStorage s;
        if (s.LoadFromXML(bytes)) {
            const QByteArray again = s.SaveToXML();
            TSkinStorage t;
            if (!t.LoadFromXML(again))
                abort();
            if (t.SaveToXML() != again) // a saved tree loads back to the same document
                abort();
        }
        break;
    }
    default: {
        TXmlDocument doc;
        if (doc.Parse(bytes) && doc.Root) {
            const QByteArray first = Utf8Normal(doc.Serialize());
            TXmlDocument back;
            if (!back.Parse(first) || !back.Root)
                abort();
            TXmlWriteOptions compact;
            compact.Readable = false;
            TXmlDocument flat;
            if (!flat.Parse(back.Serialize(compact)) || !SameTree(back.Root.get(), flat.Root.get()))
                abort();
        }
        break;
    }
    }
    return 0;
}
