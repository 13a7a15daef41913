#include "skin/skin_forms.h"

#include "common/base/logger.h"
#include "common/base/qwide_strings.h"
#include "common/proptree/skin_properties.h"
#include "skin/skin_drawing.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

// ---- TSkinForm

TSkinForm::TSkinForm(TWinControl* AParent) : TForm(AParent) {}

TSkinForm::~TSkinForm() {
    FSkinStorage = nullptr;
    FElementsHelper.reset();
}

void TSkinForm::SetSkinStorage(TSkinStorage* Storage) {
    FSkinStorage = Storage;
    AssignSkin();
    Invalidate();
}

void TSkinForm::SetSkinElement(const QString& Name) {
    FSkinElement = Name;
    AssignSkin();
    Invalidate();
}

void TSkinForm::AssignSkin() {
    try {
        FElementsHelper.reset();
        bool assigned = false;
        if (!FSkinElement.isEmpty() && FSkinStorage) {
            auto helper = std::make_unique<TSkinElementsHelper>(FSkinElement, FSkinStorage);
            if (helper->HasElements()) {
                FElementsHelper = std::move(helper);
                SkinAssigned();
                assigned = true;
            }
        }
        // The storage goes to the skinned controls placed directly on the form, in child order,
        // whatever became of the form's own element (none clears their renders).
        std::vector<TControl*> children;
        for (int i = 0; i < ControlCount(); ++i)
            children.push_back(Controls(i));
        for (TControl* c : children) {
            if (!ContainsControl(c))
                continue;
            if (auto* w = dynamic_cast<TSkinCustomControl*>(c))
                w->SetSkinStorage(FSkinStorage);
            else if (auto* g = dynamic_cast<TSkinGraphicControlWE*>(c))
                g->SetSkinStorage(FSkinStorage);
        }
        if (assigned && OnSkinAssign)
            OnSkinAssign(this);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TSkinForm.AssignSkin"), e);
    } catch (...) {
        ErrorLog(QStringLiteral("TSkinForm.AssignSkin"), std::current_exception());
    }
}

void TSkinForm::SkinAssigned() {
    TSkinElementsHelper* h = FElementsHelper.get();
    if (!h)
        return;
    const bool alpha = h->GetTransparent(AlphaBlend());
    const int alphaValue = h->GetTransparentValue(AlphaBlendValue());
    SetAlphaBlend(alpha, alphaValue);
    Color = h->GetColor(Color);
    bool keyed = TransparentColor();
    TSkinProperty* p = h->FindProperty(QStringLiteral("TransparentColor"));
    if (p && p->InheritsFrom(&TSkinBooleanProperty::ClassInfo))
        keyed = p->GetAsBoolean();
    p = h->FindProperty(QStringLiteral("TransparentColorValue"));
    if (p && p->InheritsFrom(&TSkinColorProperty::ClassInfo))
        FTransparentColorValue = p->GetAsColor();
    SetTransparentColor(keyed, FTransparentColorValue);
}

// ---- TSkinManualBuildForm

TSkinManualBuildForm::TSkinManualBuildForm(TWinControl* AParent) : TSkinForm(AParent) {
    SetBorderStyle(bsNoBorder);
    SetCaption(QStringLiteral("ManualBuildForm"));
    Color = clBtnFace;
    Font().SetColor(clWindowText);
    Font().SetPixelsPerInch(96);
    Font().SetHeight(-11);
    Font().SetName(QStringLiteral("MS Sans Serif"));
    Font().SetStyle(0);
}

// ---- TSkinGlassForm

namespace {

TWinControl* WindowedOwner(TControl* Owner) {
    auto* w = Owner && Owner->IsWindowed() ? static_cast<TWinControl*>(Owner) : nullptr;
    if (!w || !w->Widget())
        throw ESkinGlassForm("Owner of TSkinGlassForm must have window handle!!!");
    return w;
}

// Restacks window directly below sibling on an X server; nothing elsewhere.
void StackBelow(QWidget* window, QWidget* sibling) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !window || !sibling)
        return;
    const uint32_t values[] = {uint32_t(sibling->winId()), XCB_STACK_MODE_BELOW};
    xcb_configure_window(x11->connection(), uint32_t(window->winId()),
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(x11->connection());
}

} // namespace

TSkinGlassForm::TSkinGlassForm(TControl* Owner)
    : TSkinManualBuildForm(nullptr), FOwner(WindowedOwner(Owner)), FOwnerAlive(FOwner->Alive()) {
    SetBorderStyle(bsNoBorder);
    SetCaption(QStringLiteral("TSkinGlassForm"));
    SetShowWithoutActivation(true);
    if (QWidget* w = Widget())
        w->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    const TRect c = FOwner->ClientRect();
    SetBounds(FOwner->Left(), FOwner->Top(), c.Width(), c.Height());
}

void TSkinGlassForm::SetOwnerBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TWinControl* owner = Owner();
    if (!owner)
        return;
    SetBounds(ALeft, ATop, AWidth, AHeight);
    if (owner->Widget())
        StackBelow(Widget(), owner->Widget()->window());
}

void TSkinGlassForm::ShowGlass() {
    TWinControl* owner = Owner();
    if (Visible() || !owner)
        return;
    Show();
    SetOwnerBounds(owner->Left(), owner->Top(), owner->Width(), owner->Height());
}

void TSkinGlassForm::HideGlass() {
    if (Visible())
        Hide();
}

void TSkinGlassForm::ActivateOwner() {
    if (TWinControl* owner = Owner(); owner && owner->Widget())
        owner->Widget()->window()->activateWindow();
}

void TSkinGlassForm::WndProc(TMessage& msg) {
    switch (msg.Msg) {
    case WM_ACTIVATE:
        // The glass never keeps the activation: it goes back to the owner's window.
        if (msg.WParam == WA_ACTIVE || msg.WParam == WA_CLICKACTIVE)
            ActivateOwner();
        return;
    case WM_MOUSEACTIVATE:
        msg.Result = MA_NOACTIVATEANDEAT;
        ActivateOwner();
        return;
    default:
        TSkinManualBuildForm::WndProc(msg);
    }
}

// ---- TSkinGlassFormClassic

TSkinGlassFormClassic::TSkinGlassFormClassic(TControl* Owner) : TSkinGlassForm(Owner) {}

TSkinGlassFormClassic::~TSkinGlassFormClassic() = default;

void TSkinGlassFormClassic::SkinAssigned() {
    TSkinGlassForm::SkinAssigned();
    FDrawBitmap.reset();
    FDrawBorder = TRect();
    TSkinElementsHelper* h = ElementsHelper();
    if (!h)
        return;
    auto rect = [](const TSkinRect& r) { return TRect(r.Left, r.Top, r.Right, r.Bottom); };
    TSkinProperty* p = h->FindProperty(QStringLiteral("DrawBitmap"));
    if (p && p->InheritsFrom(&TSkinBitmapProperty::ClassInfo)) {
        auto* bp = static_cast<TSkinBitmapProperty*>(p);
        const QImage img = bp->GetAsCreateBitmap();
        if (!img.isNull()) {
            FDrawBitmap = std::make_unique<TBitmap>();
            FDrawBitmap->LoadFromImage(img.convertToFormat(QImage::Format_RGB32));
            if (bp->TransparentMode == TSkinTransparentMode::tmFixed)
                FDrawBitmap->SetTransparentColor(bp->TransparentColor);
            else
                FDrawBitmap->SetTransparentMode(tmAuto);
            FDrawBitmap->SetTransparent(bp->Transparent);
        }
    }
    // With a picture the form skips erasing its background: the picture covers it.
    if (FDrawBitmap)
        ControlStyle |= csOpaque;
    else
        ControlStyle &= ~csOpaque;
    p = h->FindProperty(QStringLiteral("DrawMargins"));
    if (p && p->InheritsFrom(&TSkinRectProperty::ClassInfo))
        FDrawMargins = rect(p->GetAsRect());
    p = h->FindProperty(QStringLiteral("DrawBorder"));
    if (p && p->InheritsFrom(&TSkinRectProperty::ClassInfo))
        FDrawBorder = rect(p->GetAsRect());
    p = h->FindProperty(QStringLiteral("Rounding"));
    if (p && p->InheritsFrom(&TSkinIntegerProperty::ClassInfo))
        FRounding = p->GetAsInteger();
}

void TSkinGlassFormClassic::SetOwnerBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    const TRect b = FDrawBorder;
    const QSize size(AWidth + b.Left + b.Right, AHeight + b.Top + b.Bottom);
    TSkinGlassForm::SetOwnerBounds(ALeft - b.Left, ATop - b.Top, size.width(), size.height());
    if (size == FLastSize)
        return;
    FLastSize = size;
    if (FRounding > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), FRounding / 2.0, FRounding / 2.0);
        SetWindowRegion(QRegion(path.toFillPolygon().toPolygon()));
    }
    Invalidate();
}

void TSkinGlassFormClassic::WndProc(TMessage& msg) {
    if (msg.Msg == WM_ERASEBKGND && FDrawBitmap) {
        msg.Result = 1; // the picture covers the window
        return;
    }
    TSkinGlassForm::WndProc(msg);
}

void TSkinGlassFormClassic::Paint() {
    TSkinGlassForm::Paint();
    // The whole window: a rectangle one pixel short on the right and bottom would leave an
    // unpainted line along those edges.
    if (FDrawBitmap)
        DrawTransparentBitmapByMargins(&Canvas(), TRect(0, 0, Width(), Height()), FDrawMargins,
                                       FDrawBitmap.get(), false);
}

// ---- pool

void TSkinGlassFormPool::RegisterGlassForm(const QString& Name, TSkinGlassFormClass FormClass) {
    FRecords.push_back({QWideTextCRC32(Name), Name, std::move(FormClass)});
}

namespace {
std::unique_ptr<TSkinGlassFormPool> GGlassFormPool;
}

void InitializeSkinForms() {
    GGlassFormPool = std::make_unique<TSkinGlassFormPool>();
    GGlassFormPool->RegisterGlassForm(QStringLiteral("GlassFormClassic"),
                                      [](TControl* Owner) -> std::unique_ptr<TSkinGlassForm> {
                                          return std::make_unique<TSkinGlassFormClassic>(Owner);
                                      });
}

void FinalizeSkinForms() {
    GGlassFormPool.reset();
}

TSkinGlassFormPool* SkinGlassFormPool() {
    return GGlassFormPool.get();
}
