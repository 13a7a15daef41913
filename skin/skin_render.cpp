#include "skin/skin_render.h"

#include "common/base/qwide_strings.h"
#include "common/proptree/skin_properties.h"

#include <algorithm>

namespace {

std::unique_ptr<TSkinRenderPool> GPool;
TSkinQueryObserver GQueryObserver;

QString TrimControl(const QString& s) {
    int b = 0, e = static_cast<int>(s.size());
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

int MatchWord(const QString& text, std::initializer_list<std::pair<const char*, int>> words, int Default) {
    const QString t = TrimControl(text);
    for (const auto& [word, value] : words)
        if (QWideSameText(t, QString::fromLatin1(word)))
            return value;
    return Default;
}

} // namespace

// ---- TSkinElementsHelper

void SetSkinQueryObserver(TSkinQueryObserver Observer) {
    GQueryObserver = std::move(Observer);
}

TSkinElementsHelper::TSkinElementsHelper(const QString& ElementName, TSkinStorage* Storage)
    : FElementName(ElementName), FStorage(Storage) {
    if (ElementName.isEmpty() || !Storage || !Storage->RootSkinElement())
        return;
    if (GQueryObserver)
        GQueryObserver(ElementName, QString());
    TSkinElement* root = Storage->RootSkinElement();
    TSkinElement* e = root->FindChildByName(ElementName);
    while (e) {
        // An element that comes a second time would make the chain endless: it ends here.
        if (std::find(FElements.begin(), FElements.end(), e) != FElements.end())
            break;
        FElements.push_back(e);
        auto* inherits = e->PropertyAs<TSkinWideStringProperty>(QStringLiteral("InheritsFrom"));
        e = inherits ? root->FindChildByName(inherits->GetAsWideString()) : nullptr;
    }
}

TSkinProperty* TSkinElementsHelper::FindProperty(const QString& Name) const {
    if (GQueryObserver && !FElements.empty())
        GQueryObserver(FElementName, Name);
    for (TSkinElement* e : FElements)
        if (TSkinProperty* p = e->FindPropertyByName(Name))
            return p;
    return nullptr;
}

template <class T> T* TSkinElementsHelper::Typed(const QString& Name) const {
    TSkinProperty* p = FindProperty(Name);
    return p && p->InheritsFrom(&T::ClassInfo) ? static_cast<T*>(p) : nullptr;
}

std::unique_ptr<TSkinRender> TSkinElementsHelper::CreateRender(TObject* Control) {
    auto* p = Typed<TSkinWideStringProperty>(QStringLiteral("Render"));
    if (!p || !SkinRenderPool())
        return nullptr;
    return SkinRenderPool()->CreateRender(p->GetAsWideString(), Control, this);
}

TColor TSkinElementsHelper::GetColor(TColor Default) const {
    auto* p = Typed<TSkinColorProperty>(QStringLiteral("Color"));
    return p ? p->GetAsColor() : Default;
}

QSize TSkinElementsHelper::GetDefaultSize(const QSize& Size) const {
    auto* p = Typed<TSkinSizeProperty>(QStringLiteral("DefaultSize"));
    return p ? p->GetAsSize() : Size;
}

int32_t TSkinElementsHelper::GetDefScale(int32_t Default) const {
    auto* p = Typed<TSkinIntegerProperty>(QStringLiteral("DefScale"));
    return p ? p->GetAsInteger() : Default;
}

bool TSkinElementsHelper::GetTransparent(bool Default) const {
    auto* p = Typed<TSkinBooleanProperty>(QStringLiteral("Transparent"));
    return p ? p->GetAsBoolean() : Default;
}

int32_t TSkinElementsHelper::GetTransparentValue(int32_t Default) const {
    auto* p = Typed<TSkinIntegerProperty>(QStringLiteral("TransparentValue"));
    return p ? p->GetAsInteger() : Default;
}

QString TSkinElementsHelper::GetStringValue(const QString& Name, const QString& Default, bool Trim) const {
    auto* p = Typed<TSkinWideStringProperty>(Name);
    if (!p)
        return Default;
    return Trim ? TrimControl(p->GetAsWideString()) : p->GetAsWideString();
}

int TSkinElementsHelper::GetHorzAlignment(const QString& Name, int Default) const {
    auto* p = Typed<TSkinWideStringProperty>(Name);
    return p ? MatchWord(p->GetAsWideString(),
                         {{"alLeft", haLeft}, {"alRight", haRight}, {"alCenter", haCenter}}, Default)
             : Default;
}

int TSkinElementsHelper::GetVertAlignment(const QString& Name, int Default) const {
    auto* p = Typed<TSkinWideStringProperty>(Name);
    return p ? MatchWord(p->GetAsWideString(),
                         {{"alTop", vaTop}, {"alBottom", vaBottom}, {"alCenter", vaCenter}}, Default)
             : Default;
}

int TSkinElementsHelper::GetAlignment(const QString& Name, int Default) const {
    auto* p = Typed<TSkinWideStringProperty>(Name);
    return p ? MatchWord(p->GetAsWideString(),
                         {{"alLeft", saLeft},
                          {"alRight", saRight},
                          {"alTop", saTop},
                          {"alBottom", saBottom},
                          {"alCenter", saCenter}},
                         Default)
             : Default;
}

void TSkinElementsHelper::AssignFont(TFont* Font) const {
    if (!Font)
        return;
    if (auto* p = Typed<TSkinWideStringProperty>(QStringLiteral("FontName")))
        Font->SetName(p->GetAsWideString());
    if (auto* p = Typed<TSkinIntegerProperty>(QStringLiteral("FontSize")))
        Font->SetSize(p->GetAsInteger());
    if (auto* p = Typed<TSkinColorProperty>(QStringLiteral("FontColor")))
        Font->SetColor(p->GetAsColor());
    if (auto* p = Typed<TSkinSetProperty>(QStringLiteral("FontStyle"))) {
        const TStrSet set = p->GetAsSet();
        auto has = [&](const char* word) {
            return std::any_of(set.begin(), set.end(),
                               [&](const QString& m) { return QWideSameText(m, QString::fromLatin1(word)); });
        };
        TFontStyles style = 0;
        if (has("Bold"))
            style |= fsBold;
        if (has("Italic"))
            style |= fsItalic;
        if (has("Underline"))
            style |= fsUnderline;
        if (has("StrikeOut"))
            style |= fsStrikeOut;
        Font->SetStyle(style);
    }
}

// ---- TSkinRender

TSkinRender::TSkinRender(TObject* AObject, TSkinElementsHelper* AElementsHelper)
    : FControl(dynamic_cast<TControl*>(AObject)), FOwnerObject(AObject), FElementsHelper(AElementsHelper),
      FValid(AObject != nullptr) {}

TSkinRender::~TSkinRender() = default;

void TSkinRender::SetControl(TObject* AObject) {
    FOwnerObject = AObject;
    if (auto* c = dynamic_cast<TControl*>(AObject))
        FControl = c;
}

// ---- TSkinRenderPool

bool TSkinRenderPool::RegisterRender(const QString& Name, TSkinRenderClass RenderClass) {
    if (IndexOf(Name) >= 0)
        return false;
    FRecords.push_back({QWideTextCRC32(Name), Name, std::move(RenderClass)});
    return true;
}

int TSkinRenderPool::IndexOf(const QString& Name) const {
    const uint32_t hash = QWideTextCRC32(Name);
    for (size_t i = 0; i < FRecords.size(); ++i)
        if (FRecords[i].NameHash == hash && QWideSameText(FRecords[i].Name, Name))
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<TSkinRender> TSkinRenderPool::CreateRender(const QString& Name, TObject* Control,
                                                           TSkinElementsHelper* ElementsHelper) const {
    if (Name.trimmed().isEmpty() || !Control || !ElementsHelper)
        return nullptr;
    const int i = IndexOf(Name);
    if (i < 0 || !FRecords[size_t(i)].RenderClass)
        return nullptr;
    return FRecords[size_t(i)].RenderClass(Control, ElementsHelper);
}

void InitializeSkinRenderPool() {
    if (!GPool)
        GPool = std::make_unique<TSkinRenderPool>();
}

void FinalizeSkinRenderPool() {
    GPool.reset();
}

TSkinRenderPool* SkinRenderPool() {
    return GPool.get();
}
