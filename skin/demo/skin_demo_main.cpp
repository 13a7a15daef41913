// A window of skinned test controls: a skinned view holding tiles and a round button, drawn by
// demo renders from a skin built in memory. "--screenshot FILE" saves what the screen shows of
// the window and checks its colours (exit code 0 when they are as expected).
#include "common/proptree/skin_properties.h"
#include "skin/skin_controls.h"
#include "ui/draw_text.h"
#include "ui/forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

constexpr TColor kViewColor = 0x503C28;   // dark blue-grey
constexpr TColor kTileColor = 0x3CA0E6;   // orange
constexpr TColor kHotColor = 0x50D2FA;    // light orange
constexpr TColor kButtonColor = 0x46B43C; // green

TCanvas* CanvasOf(TControl* c) {
    if (auto* g = dynamic_cast<TSkinGraphicControlWE*>(c))
        return &g->Canvas();
    if (auto* w = dynamic_cast<TSkinCustomControl*>(c))
        return &w->Canvas();
    return nullptr;
}

class TDemoViewRender : public TSkinRender {
public:
    using TSkinRender::TSkinRender;
    TColor Color = clBlack;
    void AssignSkinDataValues() override { Color = ElementsHelper()->GetColor(clBlack); }
    void Draw() override {
        TCanvas* c = CanvasOf(Control());
        if (!c)
            return;
        c->Brush().Color = Color;
        c->Brush().Style = bsSolid;
        c->FillRect(Control()->ClientRect());
        ElementsHelper()->AssignFont(&c->Font());
        c->Brush().Style = bsClear;
        TRect r(12, 8, Control()->Width() - 12, 36);
        DrawText(*c, static_cast<TSkinCustomControl*>(Control())->Caption(), r,
                 DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
};

class TDemoTileRender : public TSkinRender {
public:
    using TSkinRender::TSkinRender;
    TColor Color = clGray, Hot = clGray;
    void AssignSkinDataValues() override {
        Color = ElementsHelper()->GetColor(clGray);
        auto* hot = ElementsHelper()->FindProperty("HotColor");
        Hot = hot && hot->InheritsFrom(&TSkinColorProperty::ClassInfo) ? hot->GetAsColor() : Color;
    }
    void Draw() override {
        auto* tile = static_cast<TSkinGraphicControlWE*>(Control());
        TCanvas& c = tile->Canvas();
        c.Brush().Color = tile->Hot() ? Hot : Color;
        c.Brush().Style = bsSolid;
        c.Pen().Color = clWhite;
        c.Pen().Style = psSolid;
        c.RoundRect(0, 0, tile->Width(), tile->Height(), 12, 12);
        ElementsHelper()->AssignFont(&c.Font());
        c.Brush().Style = bsClear;
        TRect r(6, tile->Height() - 26, tile->Width() - 6, tile->Height() - 4);
        DrawText(c, tile->Caption(), r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
    }
};

class TDemoRoundRender : public TSkinRender {
public:
    using TSkinRender::TSkinRender;
    TColor Color = clGreen;
    void AssignSkinDataValues() override { Color = ElementsHelper()->GetColor(clGreen); }
    void Draw() override {
        auto* b = static_cast<TSkinGraphicControlWE*>(Control());
        TCanvas& c = b->Canvas();
        c.Brush().Color = Color;
        c.Pen().Color = clWhite;
        c.Ellipse(0, 0, b->Width(), b->Height());
        ElementsHelper()->AssignFont(&c.Font());
        c.Brush().Style = bsClear;
        TRect r = b->ClientRect();
        DrawText(c, b->Caption(), r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
};

// A round button: only the ellipse takes the pointer.
class TRoundButton : public TSkinGraphicControlWE {
public:
    using TSkinGraphicControlWE::TSkinGraphicControlWE;
    bool IsPointInControl(int X, int Y) override {
        const double rx = Width() / 2.0, ry = Height() / 2.0;
        const double dx = (X - rx) / rx, dy = (Y - ry) / ry;
        return dx * dx + dy * dy <= 1.0;
    }
};

void RegisterDemoRenders() {
    SkinRenderPool()->RegisterRender("DemoViewRender", RenderClassOf<TDemoViewRender>());
    SkinRenderPool()->RegisterRender("DemoTileRender", RenderClassOf<TDemoTileRender>());
    SkinRenderPool()->RegisterRender("DemoRoundRender", RenderClassOf<TDemoRoundRender>());
}

void BuildSkin(TSkinStorage& s) {
    TSkinElement* root = s.CreateRootElement("Skin");
    auto str = [](TSkinElement* e, const char* n, const char* v) {
        e->CreateAndAddProperty(n, &TSkinWideStringProperty::ClassInfo)->SetAsWideString(v);
    };
    auto color = [](TSkinElement* e, const char* n, TColor v) {
        e->CreateAndAddProperty(n, &TSkinColorProperty::ClassInfo)->SetAsColor(v);
    };
    TSkinElement* base = root->CreateAndAddChild("DemoBase");
    str(base, "FontName", "DejaVu Sans");
    base->CreateAndAddProperty("FontSize", &TSkinIntegerProperty::ClassInfo)->SetAsInteger(10);
    color(base, "FontColor", clWhite);
    TSkinElement* view = root->CreateAndAddChild("DemoView");
    str(view, "InheritsFrom", "DemoBase");
    str(view, "Render", "DemoViewRender");
    color(view, "Color", kViewColor);
    view->CreateAndAddProperty("FontStyle", &TSkinSetProperty::ClassInfo)->SetAsSet({"Bold"});
    TSkinElement* tile = root->CreateAndAddChild("DemoTile");
    str(tile, "InheritsFrom", "DemoBase");
    str(tile, "Render", "DemoTileRender");
    color(tile, "Color", kTileColor);
    color(tile, "HotColor", kHotColor);
    TSkinElement* button = root->CreateAndAddChild("DemoButton");
    str(button, "InheritsFrom", "DemoTile");
    str(button, "Render", "DemoRoundRender");
    color(button, "Color", kButtonColor);
}

bool Near(QColor a, TColor b) {
    return std::abs(a.red() - GetRValue(b)) <= 2 && std::abs(a.green() - GetGValue(b)) <= 2 &&
           std::abs(a.blue() - GetBValue(b)) <= 2;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString shotFile;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == "--screenshot")
            shotFile = QString::fromLocal8Bit(argv[i + 1]);

    // Start-up sequence: the render pool and its renders before any form.
    InitializeSkinRenderPool();
    RegisterDemoRenders();
    int result = 0;
    {
        TSkinStorage skin;
        BuildSkin(skin);

        TForm form;
        form.SetCaption("Skinned controls");
        form.SetBounds(100, 100, 480, 320);
        auto* view = new TSkinCustomControl(&form);
        view->SetAlign(alClient);
        view->SetCaption("Skinned test controls");
        view->SetSkinElement("DemoView");
        std::vector<TSkinGraphicControlWE*> tiles;
        for (int i = 0; i < 8; ++i) {
            auto* t = new TSkinGraphicControlWE(view);
            t->SetBounds(16 + (i % 4) * 112, 48 + (i / 4) * 112, 100, 100);
            t->SetSkinElement("DemoTile");
            t->SetCaption(i == 7 ? QString("A caption far too long for a tile")
                                 : QString("Tile %1").arg(i + 1));
            t->SetTabStop(true);
            t->Hint = t->Caption();
            tiles.push_back(t);
        }
        auto* round = new TRoundButton(view);
        round->SetBounds(380, 272, 80, 40);
        round->SetSkinElement("DemoButton");
        round->SetCaption("OK");
        round->OnClick = [&](TControl*) { form.Close(); };
        view->SetSkinStorage(&skin); // hands the skin down to the tiles and the button
        form.Show();

        if (shotFile.isEmpty()) {
            app.exec();
        } else {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 1500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QImage shot;
            if (QScreen* screen = form.Widget()->screen(); screen && app.platformName() != "offscreen")
                shot = screen->grabWindow(form.Widget()->winId()).toImage();
            if (shot.isNull() || shot.size() != form.Widget()->size())
                shot = form.Widget()->grab().toImage();
            shot.save(shotFile);
            // What it should show: the view colour between tiles, tile and button colours inside.
            const struct {
                QPoint At;
                TColor Expected;
                const char* What;
            } checks[] = {
                {{8, 300}, kViewColor, "view"},
                {{66, 60}, kTileColor, "first tile"},
                {{400, 172}, kTileColor, "last tile"},
                {{122, 100}, kViewColor, "gap between tiles"},
                {{392, 292}, kButtonColor, "round button"},
                {{381, 273}, kViewColor, "corner outside the round button"},
            };
            for (const auto& c : checks) {
                const QColor got = shot.pixelColor(c.At);
                if (!Near(got, c.Expected)) {
                    std::fprintf(stderr, "%s at (%d,%d): got %s\n", c.What, c.At.x(), c.At.y(),
                                 qPrintable(got.name()));
                    result = 1;
                }
            }
            std::printf("screenshot %s (%dx%d, platform %s): %s\n", qPrintable(shotFile), shot.width(),
                        shot.height(), qPrintable(app.platformName()),
                        result == 0 ? "as expected" : "differs");
        }
    }
    FinalizeSkinRenderPool();
    return result;
}
