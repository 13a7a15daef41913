// A window with a base view filled by its loader: icon tiles of bookmarks and folders from the
// default skin, option buttons shown on some (one at one and a half times the size), and the
// rename editor open over a folder's name. Built, not installed.
//   quarn_views_gallery [--screenshot FILE]
// With --screenshot the program saves what the screen shows once the view is filled, and ends.
#include "skin/default_skin.h"
#include "skin/skin_drawing.h"
#include "skin/skin_forms.h"
#include "skin/view_item_renders.h"
#include "views/base_view.h"
#include "views/item_control.h"
#include "views/rename_edit.h"

#include "views/gallery/gallery_shot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <cstdio>

namespace {

// An option button's glyph: a rounded square with a sign in it.
QImage Glyph(int id, bool hot) {
    QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(hot ? QColor(0x2F, 0x6F, 0xEB) : QColor(0xFF, 0xFF, 0xFF, 0xE6));
    p.setPen(QPen(QColor(0xC4, 0xCB, 0xD3), 2));
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 10, 10);
    p.setPen(QPen(hot ? Qt::white : QColor(0x1F, 0x23, 0x28), 4, Qt::SolidLine, Qt::RoundCap));
    switch (id) {
    case 1: // refresh
        p.drawArc(QRectF(13, 13, 22, 22), 30 * 16, 280 * 16);
        break;
    case 2: // new window
        p.drawRect(QRectF(13, 15, 22, 18));
        break;
    case 3: // region
        p.drawLine(14, 14, 34, 34);
        p.drawLine(14, 34, 34, 14);
        break;
    case 4: // settings
        p.drawEllipse(QRectF(17, 17, 14, 14));
        break;
    default: // delete
        p.drawLine(15, 24, 33, 24);
    }
    return img;
}

QImage PagePicture(int w, int h, QColor band) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, w, h / 6, band);
    p.fillRect(w / 12, h / 4, w * 2 / 3, h / 14, QColor(0x1F, 0x23, 0x28));
    for (int i = 0; i < 5; ++i)
        p.fillRect(w / 12, h * 2 / 5 + i * h / 9, w - w / 6 - (i % 2) * w / 4, h / 28,
                   QColor(0xC4, 0xCB, 0xD3));
    return img;
}

struct TEntry {
    bool Folder;
    QString Name, Link;
    QColor Band;
};

class TGalleryView : public TBaseView {
public:
    explicit TGalleryView(TWinControl* owner) : TBaseView(owner) {
        for (int id = 1; id <= 5; ++id) {
            FGlyphs[id][0] = Glyph(id, false);
            FGlyphs[id][1] = Glyph(id, true);
        }
    }
    ~TGalleryView() override { StopLoaders(); }

    std::vector<TEntry> Entries;
    TSkinStorage* Skin = nullptr;

    void LoadItems(TViewItems& items, const TRect&, const std::function<bool()>&) override {
        for (size_t i = 0; i < Entries.size(); ++i) {
            TViewItem* item = items.Add();
            item->ID.D1 = uint32_t(i + 1);
            item->Tag = int(i);
            item->Caption = Entries[i].Name;
            PlaceItem(item, int(i));
        }
    }
    void PlaceItem(TViewItem* item, int index) override {
        item->Left = 16 + (index % 5) * 140;
        item->Top = 16 + (index / 5) * 136;
        item->Width = 128;
        item->Height = 124;
    }
    void CalcContentSize(int w, int h, int& cw, int& ch) override {
        cw = w;
        ch = std::max(h, 16 + int((Entries.size() + 4) / 5) * 136);
    }
    TControl* CreateItemControl(TViewItem* item, TWinControl* parent) override {
        const TEntry& e = Entries[size_t(item->Tag)];
        auto* c = new TBaseViewItemControl(parent);
        c->SetLayoutLocked(true);
        c->Item = item;
        c->SetSkinElement(e.Folder ? DefaultSkinElement::IconFolderItem : DefaultSkinElement::IconLinkItem);
        c->SetSkinStorage(Skin);
        c->Name = e.Name;
        c->Link = e.Link;
        if (!e.Folder)
            c->Thumbnail = PagePicture(240, 180, e.Band);
        c->OnGetOptionImage = [this](int id, int state) -> const QImage* {
            return id >= 1 && id <= 5 ? &FGlyphs[id][state == 1 ? 1 : 0] : nullptr;
        };
        if (e.Folder) {
            c->AddOptionButton(5, QStringLiteral("Delete"));
        } else {
            for (int id : {5, 2, 3, 4, 1})
                c->AddOptionButton(id, QString::number(id));
        }
        c->SetLayoutLocked(false);
        return c;
    }

private:
    QImage FGlyphs[6][2];
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString shotFile = StartGallery(argc, argv);

    TSkinStorage skin;
    if (!LoadGallerySkin(skin)) {
        return 1;
    }

    auto form = std::make_unique<TSkinForm>();
    form->SetCaption(QStringLiteral("Quarn views gallery"));
    form->SetBounds(40, 30, 752, 470);
    form->SetBorderStyle(bsSingle);
    auto* view = new TGalleryView(form.get());
    view->Skin = &skin;
    view->SetBounds(8, 8, 729, 425);
    view->Scroller->Color = clWhite;
    view->Entries = {
        {false, "Quarn news", "https://news.example.org/", QColor(0x2F, 0x6F, 0xEB)},
        {true, "Travel", "", {}},
        {false, "Timetable", "https://trains.example.net/lines/", QColor(0x1E, 0x8E, 0x3E)},
        {false, "Recipes of the week", "http://cook.example.com/week", QColor(0xD9, 0x30, 0x25)},
        {true, "Work", "", {}},
        {false, "Weather", "https://weather.example.org/", QColor(0xF2, 0x99, 0x00)},
        {true, "Reading list", "", {}},
        {false, "Mail", "https://mail.example.com/inbox/", QColor(0x5F, 0x36, 0x8F)},
        {false, "Maps", "https://maps.example.net/", QColor(0x00, 0x83, 0x8F)},
        {true, "Archive", "", {}},
    };
    form->SetSkinElement(DefaultSkinElement::Form);
    form->SetSkinStorage(&skin);
    form->Show();
    view->Activate();

    QElapsedTimer t;
    t.start();
    while (view->Items->Count() < int(view->Entries.size()) && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    // Option buttons shown on a bookmark and a folder; a bookmark at one and a half times the size.
    auto control = [&](int index) {
        return static_cast<TBaseViewItemControl*>(view->Items
                                                      ->Get(view->Items->IndexOfID([&] {
                                                          TGUID g;
                                                          g.D1 = uint32_t(index + 1);
                                                          return g;
                                                      }()))
                                                      ->Control());
    };
    control(0)->ShowOptionButtons(true);
    control(4)->ShowOptionButtons(true);
    control(7)->SetScaleValue(24);
    control(7)->ShowOptionButtons(true);
    auto* rename = new TRenameEdit(nullptr); // its host (the scroller) frees it
    TBaseViewItemControl* folder = control(6);
    rename->Show(folder, TRect(0, folder->Height() - 24, folder->Width(), folder->Height()), folder->Name,
                 folder->Font(), 9, 0, 0);

    const int code = ShowGallery(*form, shotFile);
    form.reset();
    FinalizeSharedObjects();
    return code;
}
