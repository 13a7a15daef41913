// Painting a scroll box of 1,000 windowless tiles and scrolling it by a page, as the favorites views
// do; each reports frames per second ("fps"). Runs on the offscreen platform unless one is set.
#include "ui/forms.h"
#include "ui/scroll_box.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

// A tile that draws a filled frame and a caption, about what a thumbnail tile's render costs.
class TTile : public TControl {
public:
    using TControl::TControl;
    QString Caption;

protected:
    void Paint(TCanvas& c) override {
        c.Brush().Color = clWhite;
        c.Brush().Style = bsSolid;
        c.FillRect(ClientRect());
        c.Brush().Color = clGray;
        c.FrameRect(ClientRect());
        c.Brush().Style = bsClear;
        c.TextOut(4, 4, Caption);
    }
};

struct TScene {
    TForm Form;
    TScrollBox* Box;
    std::vector<TTile*> Tiles;
    TScene() {
        Form.SetBounds(0, 0, 1024, 768);
        Box = new TScrollBox(&Form);
        Box->SetAlign(alClient);
        Box->Color = clWindow;
        constexpr int columns = 6, w = 160, h = 120, gap = 8;
        for (int i = 0; i < 1000; ++i) {
            auto* t = new TTile(Box);
            t->Caption = QStringLiteral("Tile %1").arg(i);
            t->SetBounds(gap + (i % columns) * (w + gap), gap + (i / columns) * (h + gap), w, h);
            Tiles.push_back(t);
        }
        Form.Show();
        QApplication::processEvents();
        Box->UpdateScrollBars();
        QApplication::processEvents();
    }
};

std::unique_ptr<TScene> GScene; // made after the application, freed before it

TScene& Scene() {
    if (!GScene)
        GScene = std::make_unique<TScene>();
    return *GScene;
}

void BM_PaintScrollBox(benchmark::State& state) {
    TScene& s = Scene();
    for (auto _ : state)
        s.Box->Widget()->repaint();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintScrollBox)->Unit(benchmark::kMillisecond);

void BM_ScrollOnePage(benchmark::State& state) {
    TScene& s = Scene();
    TControlScrollBar& bar = s.Box->VertScrollBar();
    for (auto _ : state) {
        if (bar.Position() >= bar.MaxPosition())
            bar.SetPosition(0);
        s.Box->Perform(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
        s.Box->Widget()->repaint();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMillisecond);

void BM_ScrollOneLine(benchmark::State& state) {
    TScene& s = Scene();
    TControlScrollBar& bar = s.Box->VertScrollBar();
    for (auto _ : state) {
        if (bar.Position() >= bar.MaxPosition())
            bar.SetPosition(0);
        s.Box->Perform(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
        QApplication::processEvents(); // the scrolled pixels move, only the uncovered strip is painted
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrollOneLine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GScene.reset();
    return 0;
}
