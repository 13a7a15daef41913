#include "exchange/forms/exchange_forms_common.h"

#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "core/global_texts.h"
#include "platform/ini_file.h"
#include "skin/default_skin.h"
#include "skin/skin_forms.h"
#include "skin/skin_render.h"
#include "ui/std_controls.h"

#include <QFile>
#include <QMutex>
#include <memory>

namespace ExchangeForms {

bool LanguageFileApplied() {
    return !LangFiles.isEmpty() && CurrentLanguageIndex >= 0 && CurrentLanguageIndex < LangFiles.size() &&
           QFile::exists(LangFiles[CurrentLanguageIndex].FilePath);
}

QString Text(const QString& Section, int Key, const QString& Default) {
    if (!LanguageFileApplied())
        return Default;
    // One reader of the applied file for every text of the windows: it reads the file again only
    // when it changed on disk, not at each of the many texts a window asks for.
    static QMutex lock;
    static std::unique_ptr<TIniFile> ini;
    const QMutexLocker hold(&lock);
    const QString& path = LangFiles[CurrentLanguageIndex].FilePath;
    if (!ini || ini->FileName() != path)
        ini = std::make_unique<TIniFile>(path);
    return ini->ReadString(Section, QString::number(Key), Default);
}

QString JoinSentences(const QString& First, const QString& Second) {
    qsizetype end = First.size();
    while (end > 0 && First[end - 1].isSpace())
        --end;
    if (end == 0)
        return Second;
    const QString first = First.left(end);
    // A sentence already ends with these (in every language the program ships).
    static const QString Ends = QStringLiteral(".!?\u2026");
    return Ends.contains(first.back()) ? first + u' ' + Second : first + QStringLiteral(". ") + Second;
}

QString FillTemplate(const QString& Template, const QStringList& Args) {
    QString out;
    int next = 0;
    for (int i = 0; i < Template.size(); ++i) {
        if (Template[i] == u'%' && i + 1 < Template.size() &&
            (Template[i + 1] == u'd' || Template[i + 1] == u's')) {
            if (next < Args.size())
                out += Args[next];
            ++next;
            ++i;
        } else {
            out += Template[i];
        }
    }
    return out;
}

namespace {
TSkinStorage* gSkin = nullptr;
} // namespace

TSkinStorage* Skin() {
    if (gSkin)
        return gSkin;
    static std::unique_ptr<TSkinStorage> fallback = [] {
        auto s = std::make_unique<TSkinStorage>();
        if (!s->ReadFromFile(DefaultSkinFileName())) {
            ErrorLog(QStringLiteral("ExchangeForms.Skin"),
                     QStringLiteral("The default skin %1 cannot be read").arg(DefaultSkinFileName()));
            s.reset();
        }
        return s;
    }();
    return fallback.get();
}

void SetSkin(TSkinStorage* Storage) {
    gSkin = Storage;
}

void ApplyFormSkin(TSkinForm& Form, TSkinStorage* Storage) {
    Form.SetSkinElement(FormElement);
    Form.SetSkinStorage(Storage);
    ApplyFormFont(Form, Storage);
}

void ApplyFormFont(TSkinForm& Form, TSkinStorage* Storage) {
    if (!Storage)
        return;
    TSkinElementsHelper helper(FormElement, Storage);
    if (helper.FindProperty(QStringLiteral("FontName")))
        helper.AssignFont(&Form.Font());
}

QImage SkinPicture(TSkinStorage* Storage, const QString& Property) {
    if (!Storage)
        return {};
    TSkinElementsHelper helper(FormElement, Storage);
    TSkinProperty* p = helper.FindProperty(Property);
    if (!p)
        return {};
    if (p->InheritsFrom(&TSkinGPBitmapProperty::ClassInfo))
        return p->GetAsCreateGPBitmap();
    if (p->InheritsFrom(&TSkinBitmapProperty::ClassInfo))
        return p->GetAsCreateBitmap();
    return {};
}

TAbstractOptionsManager* Options() {
    return OptionsManager;
}

TLabel* MakeLabel(TWinControl* parent, int x, int y, int w, int h, bool wrap) {
    auto* l = new TLabel(parent);
    l->AutoSize = false;
    l->WordWrap = wrap;
    l->SetBounds(x, y, w, h);
    return l;
}

TButton* MakeButton(TWinControl* parent, int x, int y, int w, int h) {
    auto* b = new TButton(parent);
    b->SetBounds(x, y, w, h);
    return b;
}

} // namespace ExchangeForms
