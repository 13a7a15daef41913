#include "common/base/logger.h"
#include "common/proptree/skin_properties.h"
#include "skin/skin_buttons.h"
#include "skin/skin_forms.h"
#include "skin_test_support.h"
#include "support/temp_home.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace skintest;

namespace {

class TColorRender : public TSkinRender {
public:
    using TSkinRender::TSkinRender;
};

struct FormFixture : ::testing::Test {
    TSkinStorage storage{"Skin"};
    void SetUp() override {
        InitializeSkinRenderPool();
        SkinRenderPool()->RegisterRender("ColorRender", RenderClassOf<TColorRender>());
        TSkinElement* form = Element(storage, "Form");
        Color(form, "Color", RGB(250, 250, 252));
        form->CreateAndAddProperty("Transparent", &TSkinBooleanProperty::ClassInfo)->SetAsBoolean(true);
        Int(form, "TransparentValue", 230);
        form->CreateAndAddProperty("TransparentColor", &TSkinBooleanProperty::ClassInfo)->SetAsBoolean(true);
        Color(form, "TransparentColorValue", clLime);
        TSkinElement* intKey = Element(storage, "IntKeyForm");
        Int(intKey, "TransparentColor", 1); // only a Boolean counts
        Color(intKey, "TransparentColorValue", clAqua);
        TSkinElement* child = Element(storage, "Child");
        Str(child, "Render", "ColorRender");
        Color(child, "Color", clRed);
    }
    void TearDown() override { FinalizeSkinRenderPool(); }
};

} // namespace

TEST_F(FormFixture, FormTakesItsLooksAndHandsTheStorageToItsControls) {
    TSkinForm form;
    TSkinPanel panel(&form);
    TSkinButtonWE button(&form);
    panel.SetSkinElement("Child");
    button.SetSkinElement("Child");
    int assigned = 0;
    form.OnSkinAssign = [&](TObject* o) {
        ++assigned;
        EXPECT_EQ(o, &form);
        // The children have the storage before the form's event.
        EXPECT_EQ(panel.SkinStorage(), &storage);
    };
    form.SetSkinElement("Form");
    EXPECT_EQ(assigned, 0); // no storage yet
    form.SetSkinStorage(&storage);
    EXPECT_EQ(assigned, 1);
    EXPECT_TRUE(form.AlphaBlend());
    EXPECT_EQ(form.AlphaBlendValue(), 230);
    EXPECT_EQ(TColor(form.Color), RGB(250, 250, 252));
    EXPECT_TRUE(form.TransparentColor());
    EXPECT_EQ(form.TransparentColorValue(), clLime);
    ASSERT_NE(panel.SkinRender(), nullptr);
    ASSERT_NE(button.SkinRender(), nullptr);

    // An element the skin lacks: the children still get the storage, no event.
    TSkinPanel late(&form);
    late.SetSkinElement("Child");
    form.SetSkinElement("NoSuchForm");
    EXPECT_EQ(assigned, 1);
    EXPECT_EQ(form.ElementsHelper(), nullptr);
    EXPECT_EQ(late.SkinStorage(), &storage);
    EXPECT_NE(late.SkinRender(), nullptr);

    // No storage clears the children's renders.
    form.SetSkinStorage(nullptr);
    EXPECT_EQ(panel.SkinRender(), nullptr);
    EXPECT_EQ(button.SkinRender(), nullptr);
    EXPECT_EQ(assigned, 1);
}

TEST_F(FormFixture, TransparentColorStoredAsIntegerIsIgnored) {
    TSkinForm form;
    form.SetSkinStorage(&storage);
    form.SetSkinElement("IntKeyForm");
    EXPECT_FALSE(form.TransparentColor());
    EXPECT_EQ(form.TransparentColorValue(), clAqua);
    EXPECT_FALSE(form.AlphaBlend());
}

namespace {
class TThrowingForm : public TSkinForm {
public:
    void SkinAssigned() override { throw std::runtime_error("broken skin value"); }
};
} // namespace

TEST_F(FormFixture, FailureWhileApplyingIsLoggedAndGoesNoFurther) {
    TempHome home;
    const QString logFile = home.file("error.log");
    SetGlobalLogger(new TLogger(home.file("debug.log"), logFile));
    {
        TThrowingForm form;
        TSkinPanel panel(&form);
        int assigned = 0;
        form.OnSkinAssign = [&](TObject*) { ++assigned; };
        form.SetSkinElement("Form");
        EXPECT_NO_THROW(form.SetSkinStorage(&storage));
        EXPECT_EQ(assigned, 0);
        EXPECT_EQ(panel.SkinStorage(), nullptr); // the steps after the failure did not run
    }
    SetGlobalLogger(nullptr);
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2);
    EXPECT_EQ(text.count("TSkinForm.AssignSkin"), 1);
    EXPECT_TRUE(text.contains("broken skin value"));
}

TEST_F(FormFixture, ManualBuildFormDefaults) {
    TSkinManualBuildForm form;
    EXPECT_EQ(form.BorderStyle(), bsNoBorder);
    EXPECT_EQ(form.Caption(), "ManualBuildForm");
    EXPECT_EQ(TColor(form.Color), clBtnFace);
    EXPECT_EQ(form.Font().Name(), "MS Sans Serif");
    EXPECT_EQ(form.Font().Height(), -11);
    EXPECT_EQ(form.Font().Color(), clWindowText);
}

TEST_F(FormFixture, GlassFormNeedsAWindowedOwner) {
    TForm host;
    TSkinButtonWE windowless(&host);
    try {
        TSkinGlassForm glass(&windowless);
        FAIL() << "a windowless owner was taken";
    } catch (const ESkinGlassForm& e) {
        EXPECT_STREQ(e.what(), "Owner of TSkinGlassForm must have window handle!!!");
    }
    EXPECT_THROW(TSkinGlassForm(nullptr), ESkinGlassForm);
    TSkinPanel owner(&host);
    owner.SetBounds(30, 40, 100, 50);
    TSkinGlassForm glass(&owner);
    EXPECT_EQ(glass.Caption(), "TSkinGlassForm");
    EXPECT_EQ(glass.BorderStyle(), bsNoBorder);
    EXPECT_EQ(QRect(glass.Left(), glass.Top(), glass.Width(), glass.Height()), QRect(30, 40, 100, 50));
    EXPECT_TRUE(glass.ShowWithoutActivation());
    // A press on the glass is eaten; it does not activate the glass.
    EXPECT_EQ(glass.Perform(WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATEANDEAT);
}

TEST_F(FormFixture, AGlassWhoseOwnerWentFirstNeverReachesIt) {
    TForm host;
    auto* owner = new TSkinPanel(&host);
    owner->SetBounds(30, 40, 100, 50);
    TSkinGlassForm glass(owner);
    EXPECT_EQ(glass.Owner(), owner);
    delete owner;
    EXPECT_EQ(glass.Owner(), nullptr);
    // What would reach the owner: placing, showing and handing the activation on.
    glass.SetOwnerBounds(1, 2, 3, 4);
    glass.ShowGlass();
    EXPECT_EQ(glass.Perform(WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATEANDEAT);
    glass.Perform(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_FALSE(glass.Visible());
}

TEST_F(FormFixture, ClassicGlassGrowsByItsBorderAndRoundsOnlyOnResize) {
    TSkinElement* g = Element(storage, "Glass");
    auto rect = [](TSkinElement* e, const char* n, TSkinRect r) {
        e->CreateAndAddProperty(n, &TSkinRectProperty::ClassInfo)->SetAsRect(r);
    };
    rect(g, "DrawBorder", {5, 5, 5, 5});
    rect(g, "DrawMargins", {3, 3, 3, 3});
    Int(g, "Rounding", 10);
    QImage pic(9, 9, QImage::Format_RGB32);
    pic.fill(qRgb(10, 20, 30));
    auto* bmp = static_cast<TSkinBitmapProperty*>(
        g->CreateAndAddProperty("DrawBitmap", &TSkinBitmapProperty::ClassInfo));
    bmp->SetAsCreateBitmap(pic);
    TForm host;
    TSkinPanel owner(&host);
    owner.SetBounds(0, 0, 100, 50);
    TSkinGlassFormClassic glass(&owner);
    glass.SetSkinStorage(&storage);
    glass.SetSkinElement("Glass");
    ASSERT_NE(glass.DrawBitmap(), nullptr);
    EXPECT_EQ(glass.DrawBorder(), TRect(5, 5, 5, 5));
    glass.SetOwnerBounds(200, 100, 100, 50);
    EXPECT_EQ(QRect(glass.Left(), glass.Top(), glass.Width(), glass.Height()), QRect(195, 95, 110, 60));
    EXPECT_EQ(glass.LastSize(), QSize(110, 60));
    const QRegion round = glass.WindowRegion();
    ASSERT_FALSE(round.isEmpty());
    EXPECT_FALSE(round.contains(QPoint(0, 0))); // the corner is cut
    EXPECT_TRUE(round.contains(QPoint(55, 30)));
    EXPECT_TRUE(round.contains(QPoint(55, 2)));
    // Same size again: the region is not rebuilt (a region set meanwhile stays).
    glass.SetWindowRegion(QRegion(0, 0, 3, 3));
    glass.SetOwnerBounds(210, 100, 100, 50);
    EXPECT_EQ(glass.WindowRegion(), QRegion(0, 0, 3, 3));
    glass.SetOwnerBounds(210, 100, 120, 50);
    EXPECT_EQ(glass.LastSize(), QSize(130, 60));
    EXPECT_FALSE(glass.WindowRegion().contains(QPoint(0, 0)));
    EXPECT_TRUE(glass.WindowRegion().contains(QPoint(120, 30)));
    // The picture covers the whole window, up to its last row and column.
    const QImage shot = glass.PaintToImage();
    EXPECT_EQ(shot.pixel(129, 59) & 0xFFFFFF, 0x0A141Eu);
    EXPECT_EQ(shot.pixel(60, 30) & 0xFFFFFF, 0x0A141Eu);
}

TEST(SkinFormsStartUp, PoolHoldsTheClassicGlass) {
    EXPECT_EQ(SkinGlassFormPool(), nullptr);
    InitializeSkinForms();
    ASSERT_NE(SkinGlassFormPool(), nullptr);
    ASSERT_EQ(SkinGlassFormPool()->Count(), 1);
    EXPECT_EQ(SkinGlassFormPool()->Record(0).Name, "GlassFormClassic");
    TForm host;
    TSkinPanel owner(&host);
    auto glass = SkinGlassFormPool()->Record(0).FormClass(&owner);
    EXPECT_NE(dynamic_cast<TSkinGlassFormClassic*>(glass.get()), nullptr);
    glass.reset();
    FinalizeSkinForms();
    EXPECT_EQ(SkinGlassFormPool(), nullptr);
}
