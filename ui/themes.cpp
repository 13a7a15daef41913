#include "ui/themes.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOption>

void DrawEdge(TCanvas& canvas, const TRect& r, TEdgeStyle style) {
    if (r.Width() < 2 || r.Height() < 2)
        return;
    auto frame = [&](const TRect& f, TColor topLeft, TColor bottomRight) {
        canvas.Pen().Color = topLeft;
        canvas.Pen().Mode = pmCopy;
        canvas.Pen().Style = psSolid;
        canvas.MoveTo(f.Left, f.Bottom - 1);
        canvas.LineTo(f.Left, f.Top);
        canvas.LineTo(f.Right - 1, f.Top);
        canvas.Pen().Color = bottomRight;
        canvas.LineTo(f.Right - 1, f.Bottom - 1);
        canvas.LineTo(f.Left - 1, f.Bottom - 1);
    };
    const TRect inner(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
    switch (style) {
    case esRaised:
        frame(r, clBtnHighlight, cl3DDkShadow);
        frame(inner, cl3DLight, clBtnShadow);
        break;
    case esSunken:
        frame(r, clBtnShadow, clBtnHighlight);
        frame(inner, cl3DDkShadow, cl3DLight);
        break;
    case esEtched:
        frame(r, clBtnShadow, clBtnHighlight);
        frame(inner, clBtnHighlight, clBtnShadow);
        break;
    }
}

QStringList TThemeServices::ElementNames() {
    return {QStringLiteral("Button.PushButton"),    QStringLiteral("Button.CheckBox"),
            QStringLiteral("Button.RadioButton"),   QStringLiteral("Edit.EditText"),
            QStringLiteral("ProgressBar.Bar"),      QStringLiteral("ProgressBar.Chunk"),
            QStringLiteral("Tab.TabItem"),          QStringLiteral("Tab.Pane"),
            QStringLiteral("Header.HeaderItem"),    QStringLiteral("TreeView.Glyph"),
            QStringLiteral("ToolBar.Button"),       QStringLiteral("Window.CloseButton"),
            QStringLiteral("ScrollBar.ArrowBtnUp"), QStringLiteral("ScrollBar.ArrowBtnDown")};
}

namespace {

QStyle::State StyleState(TThemeState s) {
    QStyle::State st = QStyle::State_Enabled;
    switch (s) {
    case tsHot:
        st |= QStyle::State_MouseOver;
        break;
    case tsPressed:
        st |= QStyle::State_Sunken | QStyle::State_On;
        break;
    case tsDisabled:
        st &= ~QStyle::State_Enabled;
        break;
    case tsChecked:
        st |= QStyle::State_On;
        break;
    case tsFocused:
        st |= QStyle::State_HasFocus;
        break;
    default:
        st |= QStyle::State_Off | QStyle::State_Raised;
        break;
    }
    return st;
}

void ClassicElement(TCanvas& c, const QString& name, TThemeState state, const TRect& r) {
    c.Brush().Style = bsSolid;
    const bool checkLike = name == u"Button.CheckBox" || name == u"Button.RadioButton";
    if (checkLike) {
        c.Brush().Color = state == tsDisabled ? clBtnFace : clWindow;
        c.FillRect(r);
        DrawEdge(c, r, esSunken);
        if (state == tsChecked || state == tsPressed) {
            c.Brush().Color = clWindowText;
            c.FillRect(TRect(r.Left + 4, r.Top + 4, r.Right - 4, r.Bottom - 4));
        }
        return;
    }
    if (name == u"Edit.EditText" || name == u"Tab.Pane" || name == u"ProgressBar.Bar") {
        c.Brush().Color = name == u"Edit.EditText" ? clWindow : clBtnFace;
        c.FillRect(r);
        DrawEdge(c, r, name == u"Tab.Pane" ? esRaised : esSunken);
        return;
    }
    if (name == u"ProgressBar.Chunk") {
        c.Brush().Color = clHighlight;
        c.FillRect(r);
        return;
    }
    c.Brush().Color = clBtnFace;
    c.FillRect(r);
    DrawEdge(c, r, state == tsPressed || state == tsChecked ? esSunken : esRaised);
}

} // namespace

bool TThemeServices::DrawElement(TCanvas& canvas, const QString& name, TThemeState state, const TRect& r) {
    if (!ElementNames().contains(name))
        return false;
    if (!canvas.HandleAllocated() || r.IsEmpty())
        return true;
    if (!FActive || !qApp) {
        ClassicElement(canvas, name, state, r);
        return true;
    }
    QStyle* style = QApplication::style();
    QPainter& p = canvas.Painter();
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRect rect = r.ToQRect();
    const QStyle::State st = StyleState(state);
    if (name == u"Button.PushButton" || name == u"ToolBar.Button") {
        QStyleOptionButton o;
        o.rect = rect;
        o.state = st;
        if (name == u"ToolBar.Button")
            o.features = QStyleOptionButton::Flat;
        style->drawControl(QStyle::CE_PushButtonBevel, &o, &p);
    } else if (name == u"Button.CheckBox" || name == u"Button.RadioButton") {
        QStyleOptionButton o;
        o.rect = rect;
        o.state = st;
        style->drawPrimitive(name == u"Button.CheckBox" ? QStyle::PE_IndicatorCheckBox
                                                        : QStyle::PE_IndicatorRadioButton,
                             &o, &p);
    } else if (name == u"Edit.EditText") {
        QStyleOptionFrame o;
        o.rect = rect;
        o.state = st | QStyle::State_Sunken;
        o.lineWidth = 1;
        style->drawPrimitive(QStyle::PE_PanelLineEdit, &o, &p);
    } else if (name == u"ProgressBar.Bar" || name == u"ProgressBar.Chunk") {
        QStyleOptionProgressBar o;
        o.rect = rect;
        o.state = st | QStyle::State_Horizontal;
        o.minimum = 0;
        o.maximum = 100;
        o.progress = name == u"ProgressBar.Chunk" ? 100 : 0;
        style->drawControl(name == u"ProgressBar.Chunk" ? QStyle::CE_ProgressBarContents
                                                        : QStyle::CE_ProgressBarGroove,
                           &o, &p);
    } else if (name == u"Tab.TabItem") {
        QStyleOptionTab o;
        o.rect = rect;
        o.state =
            st | (state == tsChecked || state == tsPressed ? QStyle::State_Selected : QStyle::State_None);
        style->drawControl(QStyle::CE_TabBarTabShape, &o, &p);
    } else if (name == u"Tab.Pane") {
        QStyleOptionTabWidgetFrame o;
        o.rect = rect;
        o.state = st;
        style->drawPrimitive(QStyle::PE_FrameTabWidget, &o, &p);
    } else if (name == u"Header.HeaderItem") {
        QStyleOptionHeader o;
        o.rect = rect;
        o.state = st;
        style->drawControl(QStyle::CE_HeaderSection, &o, &p);
    } else if (name == u"TreeView.Glyph") {
        QStyleOption o;
        o.rect = rect;
        o.state =
            st | QStyle::State_Children | (state == tsChecked ? QStyle::State_Open : QStyle::State_None);
        style->drawPrimitive(QStyle::PE_IndicatorBranch, &o, &p);
    } else if (name == u"Window.CloseButton") {
        QStyleOption o;
        o.rect = rect;
        o.state = st;
        style->drawPrimitive(QStyle::PE_IndicatorTabClose, &o, &p);
    } else {
        QStyleOption o;
        o.rect = rect;
        o.state = st;
        style->drawPrimitive(
            name.endsWith(u"Up") ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown, &o, &p);
    }
    p.restore();
    return true;
}

namespace {

// The parts of the class library's themed-element names (without their state) and what they
// become here; a checked part turns the normal and hot states into tsChecked.
struct TThemedPart {
    const char* Name;
    const char* Element;
    bool Checked;
};
const TThemedPart kThemedParts[] = {
    {"tbPushButton", "Button.PushButton", false},
    {"tbCheckBoxUnchecked", "Button.CheckBox", false},
    {"tbCheckBoxChecked", "Button.CheckBox", true},
    {"tbCheckBoxMixed", "Button.CheckBox", true},
    {"tbRadioButtonUnchecked", "Button.RadioButton", false},
    {"tbRadioButtonChecked", "Button.RadioButton", true},
    {"teEditText", "Edit.EditText", false},
    {"thHeaderItem", "Header.HeaderItem", false},
    {"tpBar", "ProgressBar.Bar", false},
    {"tpBarVert", "ProgressBar.Bar", false},
    {"tpChunk", "ProgressBar.Chunk", false},
    {"tpChunkVert", "ProgressBar.Chunk", false},
    {"tsArrowBtnUp", "ScrollBar.ArrowBtnUp", false},
    {"tsArrowBtnDown", "ScrollBar.ArrowBtnDown", false},
    {"ttTabItem", "Tab.TabItem", false},
    {"ttTabItemLeftEdge", "Tab.TabItem", false},
    {"ttTabItemRightEdge", "Tab.TabItem", false},
    {"ttTabItemBothEdges", "Tab.TabItem", false},
    {"ttTopTabItem", "Tab.TabItem", false},
    {"ttPane", "Tab.Pane", false},
    {"ttbButton", "ToolBar.Button", false},
    {"ttGlyphClosed", "TreeView.Glyph", false},
    {"ttGlyphOpened", "TreeView.Glyph", true},
    {"twCloseButton", "Window.CloseButton", false},
    {"twSmallCloseButton", "Window.CloseButton", false},
};

struct TThemedStateSuffix {
    const char* Suffix;
    TThemeState State;
};
// Longest first, so that "CheckedHot" is not read as "Hot".
const TThemedStateSuffix kThemedStates[] = {
    {"CheckedHot", tsChecked}, {"Defaulted", tsFocused}, {"Disabled", tsDisabled}, {"Selected", tsChecked},
    {"ReadOnly", tsDisabled},  {"Pressed", tsPressed},   {"Checked", tsChecked},   {"Focused", tsFocused},
    {"Normal", tsNormal},      {"Pushed", tsPressed},    {"Hot", tsHot},
};

} // namespace

bool ThemedElementFromName(const QString& name, TThemedElementDetails& details) {
    const QString n = name.trimmed();
    if (n.isEmpty())
        return false;
    auto findPart = [](QStringView part) -> const TThemedPart* {
        for (const TThemedPart& p : kThemedParts)
            if (part.compare(QLatin1String(p.Name), Qt::CaseInsensitive) == 0)
                return &p;
        return nullptr;
    };
    // A part alone (such as "ttPane") is its normal state.
    if (const TThemedPart* p = findPart(n)) {
        details = {QString::fromLatin1(p->Element), p->Checked ? tsChecked : tsNormal};
        return true;
    }
    for (const TThemedStateSuffix& s : kThemedStates) {
        const QLatin1String suffix(s.Suffix);
        if (!n.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        const TThemedPart* p = findPart(QStringView(n).left(n.size() - suffix.size()));
        if (!p)
            continue;
        TThemeState state = s.State;
        if (p->Checked && (state == tsNormal || state == tsHot))
            state = tsChecked;
        details = {QString::fromLatin1(p->Element), state};
        return true;
    }
    return false;
}

TThemeServices& ThemeServices() {
    static TThemeServices services;
    return services;
}
