// The themed-element names of the class library: one enumeration per visual-style class, whose
// values are a prefix, the part and the state ("tb" + "PushButton" + "Hot"), with the class, part
// and state numbers of the visual styles and the element the theme services draw for them.
#include "skin/skin_drawing.h"

#include <QApplication>
#include <QHash>
#include <QStyle>
#include <QStyleOption>
#include <vector>

namespace {

struct TPartDef {
    const char* Name;
    int Part;
    std::vector<const char*> States; // state numbers 1, 2, ... in order; empty: the part alone
    const char* Element;             // the theme services' element, or "" when nothing is drawn
};

struct TEnumDef {
    const char* Prefix;
    const char* EnumName; // "Button" gives "tbButtonDontCare" and "tbButtonRoot"
    const char* ThemeClass;
    std::vector<TPartDef> Parts;
};

const std::vector<const char*> kNHPD = {"Normal", "Hot", "Pressed", "Disabled"};
const std::vector<const char*> kNHP = {"Normal", "Hot", "Pressed"};

std::vector<TEnumDef> BuildEnums() {
    const char* arrow = "ScrollBar.ArrowBtnUp";
    const char* arrowDown = "ScrollBar.ArrowBtnDown";
    return {
        {"tb",
         "Button",
         "BUTTON",
         {{"PushButton", 1, {"Normal", "Hot", "Pressed", "Disabled", "Defaulted"}, "Button.PushButton"},
          {"RadioButton",
           2,
           {"UncheckedNormal", "UncheckedHot", "UncheckedPressed", "UncheckedDisabled", "CheckedNormal",
            "CheckedHot", "CheckedPressed", "CheckedDisabled"},
           "Button.RadioButton"},
          {"CheckBox",
           3,
           {"UncheckedNormal", "UncheckedHot", "UncheckedPressed", "UncheckedDisabled", "CheckedNormal",
            "CheckedHot", "CheckedPressed", "CheckedDisabled", "MixedNormal", "MixedHot", "MixedPressed",
            "MixedDisabled"},
           "Button.CheckBox"},
          {"GroupBox", 4, {"Normal", "Disabled"}, ""},
          {"UserButton", 5, {}, "Button.PushButton"}}},
        {"tc", "Clock", "CLOCK", {{"Time", 1, {"Normal"}, ""}}},
        {"tc", "ComboBox", "COMBOBOX", {{"DropDownButton", 1, kNHPD, arrowDown}}},
        {"te",
         "Edit",
         "EDIT",
         {{"EditText",
           1,
           {"Normal", "Hot", "Selected", "Disabled", "Focused", "ReadOnly", "Assist"},
           "Edit.EditText"},
          {"Caret", 2, {}, ""}}},
        {"teb",
         "ExplorerBar",
         "EXPLORERBAR",
         {{"HeaderBackground", 1, kNHP, ""},
          {"HeaderClose", 2, kNHP, "Window.CloseButton"},
          {"HeaderPin",
           3,
           {"Normal", "Hot", "Pressed", "SelectedNormal", "SelectedHot", "SelectedPressed"},
           ""},
          {"IEBarMenu", 4, kNHP, ""},
          {"NormalGroupBackground", 5, {}, ""},
          {"NormalGroupCollapse", 6, kNHP, ""},
          {"NormalGroupExpand", 7, kNHP, ""},
          {"NormalGroupHead", 8, {}, ""},
          {"SpecialGroupBackground", 9, {}, ""},
          {"SpecialGroupCollapse", 10, kNHP, ""},
          {"SpecialGroupExpand", 11, kNHP, ""},
          {"SpecialGroupHead", 12, {}, ""}}},
        {"th",
         "Header",
         "HEADER",
         {{"HeaderItem", 1, kNHP, "Header.HeaderItem"},
          {"HeaderItemLeft", 2, kNHP, "Header.HeaderItem"},
          {"HeaderItemRight", 3, kNHP, "Header.HeaderItem"},
          {"HeaderSortArrow", 4, {"SortedUp", "SortedDown"}, ""}}},
        {"tl",
         "Listview",
         "LISTVIEW",
         {{"ListItem", 1, {"Normal", "Hot", "Selected", "Disabled", "SelectedNotFocus"}, ""},
          {"ListGroup", 2, {}, ""},
          {"ListDetail", 3, {}, ""},
          {"ListSortDetail", 4, {}, ""},
          {"EmptyText", 5, {}, ""}}},
        {"tm",
         "Menu",
         "MENU",
         {{"MenuItem", 1, {"Normal", "Selected", "Demoted"}, ""},
          {"MenuDropDown", 2, {"Normal", "Selected", "Demoted"}, ""},
          {"MenuBarItem", 3, {"Normal", "Selected", "Demoted"}, ""},
          {"MenuBarDropDown", 4, {"Normal", "Selected", "Demoted"}, ""},
          {"Chevron", 5, {"Normal", "Selected", "Demoted"}, ""},
          {"Separator", 6, {"Normal", "Selected", "Demoted"}, ""}}},
        {"tp",
         "Page",
         "PAGE",
         {{"Up", 1, kNHPD, arrow},
          {"Down", 2, kNHPD, arrowDown},
          {"UpHorz", 3, kNHPD, arrow},
          {"DownHorz", 4, kNHPD, arrowDown}}},
        {"tp",
         "Progress",
         "PROGRESS",
         {{"Bar", 1, {}, "ProgressBar.Bar"},
          {"BarVert", 2, {}, "ProgressBar.Bar"},
          {"Chunk", 3, {}, "ProgressBar.Chunk"},
          {"ChunkVert", 4, {}, "ProgressBar.Chunk"}}},
        {"tr",
         "Rebar",
         "REBAR",
         {{"Gripper", 1, {}, ""},
          {"GripperVert", 2, {}, ""},
          {"Band", 3, {"Normal"}, ""},
          {"Chevron", 4, kNHP, ""},
          {"ChevronVert", 5, kNHP, ""}}},
        {"ts",
         "ScrollBar",
         "SCROLLBAR",
         {{"ArrowBtn",
           1,
           {"UpNormal", "UpHot", "UpPressed", "UpDisabled", "DownNormal", "DownHot", "DownPressed",
            "DownDisabled", "LeftNormal", "LeftHot", "LeftPressed", "LeftDisabled", "RightNormal", "RightHot",
            "RightPressed", "RightDisabled"},
           arrow},
          {"ThumbBtnHorz", 2, kNHPD, ""},
          {"ThumbBtnVert", 3, kNHPD, ""},
          {"LowerTrackHorz", 4, kNHPD, ""},
          {"UpperTrackHorz", 5, kNHPD, ""},
          {"LowerTrackVert", 6, kNHPD, ""},
          {"UpperTrackVert", 7, kNHPD, ""},
          {"GripperHorz", 8, kNHPD, ""},
          {"GripperVert", 9, kNHPD, ""},
          {"SizeBox", 10, {"RightAlign", "LeftAlign"}, ""}}},
        {"ts",
         "Spin",
         "SPIN",
         {{"Up", 1, kNHPD, arrow},
          {"Down", 2, kNHPD, arrowDown},
          {"UpHorz", 3, kNHPD, arrow},
          {"DownHorz", 4, kNHPD, arrowDown}}},
        {"tsp",
         "StartPanel",
         "STARTPANEL",
         {{"UserPane", 1, {}, ""},
          {"MorePrograms", 2, {}, ""},
          {"MoreProgramsArrow", 3, kNHP, ""},
          {"ProgList", 4, {}, ""},
          {"ProgListSeparator", 5, {}, ""},
          {"PlacesList", 6, {}, ""},
          {"PlacesListSeparator", 7, {}, ""},
          {"LogOff", 8, {}, ""},
          {"LogOffButtons", 9, kNHP, ""},
          {"UserPicture", 10, {}, ""},
          {"Preview", 11, {}, ""}}},
        {"ts", "Status", "STATUS", {{"Pane", 1, {}, ""}, {"GripperPane", 2, {}, ""}, {"Gripper", 3, {}, ""}}},
        {"tt",
         "Tab",
         "TAB",
         {{"TabItem", 1, {"Normal", "Hot", "Selected", "Disabled", "Focused"}, "Tab.TabItem"},
          {"TabItemLeftEdge", 2, {"Normal", "Hot", "Selected", "Disabled", "Focused"}, "Tab.TabItem"},
          {"TabItemRightEdge", 3, {"Normal", "Hot", "Selected", "Disabled", "Focused"}, "Tab.TabItem"},
          {"TabItemBothEdges", 4, {"Normal", "Hot", "Selected", "Disabled", "Focused"}, "Tab.TabItem"},
          {"TopTabItem", 5, {"Normal", "Hot", "Selected", "Disabled", "Focused"}, "Tab.TabItem"},
          {"TopTabItemLeftEdge", 6, {"Normal", "Hot", "Selected", "Disabled", "Focused"}, "Tab.TabItem"},
          {"TopTabItemRightEdge", 7, {"Normal", "Hot", "Selected", "Disabled", "Focused"}, "Tab.TabItem"},
          {"TopTabItemBothEdges", 8, {"Normal", "Hot", "Selected", "Disabled", "Focused"}, "Tab.TabItem"},
          {"Pane", 9, {}, "Tab.Pane"},
          {"Body", 10, {}, "Tab.Pane"}}},
        {"ttb",
         "TaskBand",
         "TASKBAND",
         {{"GroupCount", 1, {}, ""}, {"FlashButton", 2, {}, ""}, {"FlashButtonGroupMenu", 3, {}, ""}}},
        {"ttb",
         "TaskBar",
         "TASKBAR",
         {{"BackgroundBottom", 1, {}, ""},
          {"BackgroundRight", 2, {}, ""},
          {"BackgroundTop", 3, {}, ""},
          {"BackgroundLeft", 4, {}, ""},
          {"SizingBarBottom", 5, {}, ""},
          {"SizingBarRight", 6, {}, ""},
          {"SizingBarTop", 7, {}, ""},
          {"SizingBarLeft", 8, {}, ""}}},
        {"ttb",
         "ToolBar",
         "TOOLBAR",
         {{"Button", 1, {"Normal", "Hot", "Pressed", "Disabled", "Checked", "CheckedHot"}, "ToolBar.Button"},
          {"DropDownButton",
           2,
           {"Normal", "Hot", "Pressed", "Disabled", "Checked", "CheckedHot"},
           "ToolBar.Button"},
          {"SplitButton",
           3,
           {"Normal", "Hot", "Pressed", "Disabled", "Checked", "CheckedHot"},
           "ToolBar.Button"},
          {"SplitButtonDropDown",
           4,
           {"Normal", "Hot", "Pressed", "Disabled", "Checked", "CheckedHot"},
           "ToolBar.Button"},
          {"Separator", 5, {"Normal", "Hot", "Pressed", "Disabled", "Checked", "CheckedHot"}, ""},
          {"SeparatorVert", 6, {"Normal", "Hot", "Pressed", "Disabled", "Checked", "CheckedHot"}, ""}}},
        {"ttt",
         "ToolTip",
         "TOOLTIP",
         {{"Standard", 1, {"Normal", "Link"}, ""},
          {"StandardTitle", 2, {"Normal", "Link"}, ""},
          {"Balloon", 3, {"Normal", "Link"}, ""},
          {"BalloonTitle", 4, {}, ""},
          {"Close", 5, kNHP, "Window.CloseButton"}}},
        {"ttb",
         "TrackBar",
         "TRACKBAR",
         {{"Track", 1, {}, ""},
          {"TrackVert", 2, {}, ""},
          {"Thumb", 3, {"Normal", "Hot", "Pressed", "Focused", "Disabled"}, ""},
          {"ThumbBottom", 4, {"Normal", "Hot", "Pressed", "Focused", "Disabled"}, ""},
          {"ThumbTop", 5, {"Normal", "Hot", "Pressed", "Focused", "Disabled"}, ""},
          {"ThumbLeft", 6, {"Normal", "Hot", "Pressed", "Focused", "Disabled"}, ""},
          {"ThumbRight", 7, {"Normal", "Hot", "Pressed", "Focused", "Disabled"}, ""},
          {"Tics", 8, {}, ""},
          {"TicsVert", 9, {}, ""}}},
        {"ttn", "TrayNotify", "TRAYNOTIFY", {{"Background", 1, {}, ""}, {"AnimBackground", 2, {}, ""}}},
        {"tt",
         "Treeview",
         "TREEVIEW",
         {{"Item", 1, {"Normal", "Hot", "Selected", "Disabled", "SelectedNotFocus"}, ""},
          {"Glyph", 2, {"Closed", "Opened"}, "TreeView.Glyph"},
          {"Branch", 3, {}, ""}}},
        {"tw",
         "Window",
         "WINDOW",
         {{"Caption", 1, {"Active", "Inactive", "Disabled"}, ""},
          {"SmallCaption", 2, {"Active", "Inactive", "Disabled"}, ""},
          {"MinCaption", 3, {"Active", "Inactive", "Disabled"}, ""},
          {"SmallMinCaption", 4, {"Active", "Inactive", "Disabled"}, ""},
          {"MaxCaption", 5, {"Active", "Inactive", "Disabled"}, ""},
          {"SmallMaxCaption", 6, {"Active", "Inactive", "Disabled"}, ""},
          {"FrameLeft", 7, {"Active", "Inactive"}, ""},
          {"FrameRight", 8, {"Active", "Inactive"}, ""},
          {"FrameBottom", 9, {"Active", "Inactive"}, ""},
          {"SmallFrameLeft", 10, {"Active", "Inactive"}, ""},
          {"SmallFrameRight", 11, {"Active", "Inactive"}, ""},
          {"SmallFrameBottom", 12, {"Active", "Inactive"}, ""},
          {"SysButton", 13, {"Normal", "Hot", "Pushed", "Disabled"}, ""},
          {"MDISysButton", 14, {"Normal", "Hot", "Pushed", "Disabled"}, ""},
          {"MinButton", 15, {"Normal", "Hot", "Pushed", "Disabled"}, ""},
          {"MDIMinButton", 16, {"Normal", "Hot", "Pushed", "Disabled"}, ""},
          {"MaxButton", 17, {"Normal", "Hot", "Pushed", "Disabled"}, ""},
          {"CloseButton", 18, {"Normal", "Hot", "Pushed", "Disabled"}, "Window.CloseButton"},
          {"SmallCloseButton", 19, {"Normal", "Hot", "Pushed", "Disabled"}, "Window.CloseButton"},
          {"MDICloseButton", 20, {"Normal", "Hot", "Pushed", "Disabled"}, "Window.CloseButton"},
          {"RestoreButton", 21, {"Normal", "Hot", "Pushed", "Disabled"}, ""},
          {"MDIRestoreButton", 22, {"Normal", "Hot", "Pushed", "Disabled"}, ""},
          {"HelpButton", 23, {"Normal", "Hot", "Pushed", "Disabled"}, ""},
          {"MDIHelpButton", 24, {"Normal", "Hot", "Pushed", "Disabled"}, ""},
          {"HorzScroll", 25, kNHPD, ""},
          {"HorzThumb", 26, kNHPD, ""},
          {"VertScroll", 27, kNHPD, ""},
          {"VertThumb", 28, kNHPD, ""},
          {"Dialog", 29, {}, ""}}},
    };
}

// How the theme services draw a state name of a part.
TThemeState DrawStateOf(const QString& state, bool& down) {
    down = state.startsWith(QLatin1String("Down")) || state.startsWith(QLatin1String("Right"));
    const bool checked = state.startsWith(QLatin1String("Checked")) ||
                         state.startsWith(QLatin1String("Mixed")) || state == u"Opened" ||
                         state.startsWith(QLatin1String("Selected"));
    if (state.endsWith(QLatin1String("Disabled")) || state == u"ReadOnly" || state == u"Inactive")
        return tsDisabled;
    if (state.endsWith(QLatin1String("Pressed")) || state.endsWith(QLatin1String("Pushed")))
        return tsPressed;
    if (checked)
        return tsChecked;
    if (state.endsWith(QLatin1String("Hot")))
        return tsHot;
    if (state == u"Defaulted" || state == u"Focused")
        return tsFocused;
    return tsNormal;
}

struct TTable {
    std::vector<std::pair<QString, TThemedDetails>> Entries; // search order
    QHash<QString, int> Index;                               // upper-case name -> first entry
};

const TTable& Table() {
    static const TTable table = [] {
        TTable t;
        auto add = [&t](const QString& name, const TThemedDetails& d) {
            t.Entries.emplace_back(name, d);
            const QString key = name.toUpper();
            if (!t.Index.contains(key))
                t.Index.insert(key, int(t.Entries.size()) - 1);
        };
        for (const TEnumDef& e : BuildEnums()) {
            const QString prefix = QString::fromLatin1(e.Prefix);
            const QString cls = QString::fromLatin1(e.ThemeClass);
            TThemedDetails root;
            root.ThemeClass = cls;
            add(prefix + QLatin1String(e.EnumName) + QLatin1String("DontCare"), root);
            add(prefix + QLatin1String(e.EnumName) + QLatin1String("Root"), root);
            for (const TPartDef& p : e.Parts) {
                const QString part = prefix + QLatin1String(p.Name);
                const QString element = QString::fromLatin1(p.Element);
                if (p.States.empty()) {
                    TThemedDetails d{cls, p.Part, 0, {element, tsNormal}};
                    add(part, d);
                    continue;
                }
                for (size_t i = 0; i < p.States.size(); ++i) {
                    const QString state = QString::fromLatin1(p.States[i]);
                    bool down = false;
                    TThemedDetails d{cls, p.Part, int(i) + 1, {element, DrawStateOf(state, down)}};
                    if (element == u"ScrollBar.ArrowBtnUp" && down)
                        d.Drawing.Element = QStringLiteral("ScrollBar.ArrowBtnDown");
                    add(part + state, d);
                }
            }
        }
        return t;
    }();
    return table;
}

} // namespace

bool ThemedElementFromName(const QString& Name, TThemedDetails& Details) {
    if (Name.isEmpty())
        return false;
    const TTable& t = Table();
    const auto it = t.Index.constFind(Name.toUpper());
    if (it == t.Index.constEnd())
        return false;
    Details = t.Entries[size_t(*it)].second;
    return true;
}

QStringList ThemedElementNames() {
    QStringList out;
    for (const auto& e : Table().Entries)
        out << e.first;
    return out;
}

bool DrawThemedElement(TCanvas& Canvas, const TThemedDetails& Details, const TRect& Rect) {
    if (Details.Drawing.Element.isEmpty())
        return false;
    // A push button that is focused or the default one shows it the way the style marks the
    // button that Enter presses (the style's plain focus state draws nothing on the bevel).
    const bool pushButton = Details.Drawing.Element == u"Button.PushButton";
    if (pushButton && Details.Drawing.State == tsFocused && ThemeServices().VisualStylesActive() && qApp &&
        Canvas.HandleAllocated() && !Rect.IsEmpty()) {
        Canvas.Changing();
        QPainter& p = Canvas.Painter();
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QStyleOptionButton o;
        o.rect = Rect.ToQRect();
        o.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_HasFocus |
                  QStyle::State_KeyboardFocusChange;
        o.features = QStyleOptionButton::DefaultButton;
        QApplication::style()->drawControl(QStyle::CE_PushButtonBevel, &o, &p);
        p.restore();
        Canvas.Changed();
        return true;
    }
    // The style draws a push button under the pointer like a normal one; a hot button is tinted
    // with the highlight colour so that the pointer's button stands out.
    if (pushButton && Details.Drawing.State == tsHot && ThemeServices().VisualStylesActive() && qApp &&
        Canvas.HandleAllocated() && !Rect.IsEmpty()) {
        Canvas.Changing();
        QPainter& p = Canvas.Painter();
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QStyleOptionButton o;
        o.rect = Rect.ToQRect();
        o.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_MouseOver;
        const QColor button = o.palette.color(QPalette::Button),
                     accent = o.palette.color(QPalette::Highlight);
        auto mix = [](int a, int b) { return (a * 80 + b * 20) / 100; };
        o.palette.setColor(QPalette::Button,
                           QColor(mix(button.red(), accent.red()), mix(button.green(), accent.green()),
                                  mix(button.blue(), accent.blue())));
        QApplication::style()->drawControl(QStyle::CE_PushButtonBevel, &o, &p);
        p.restore();
        Canvas.Changed();
        return true;
    }
    return ThemeServices().DrawElement(Canvas, Details.Drawing.Element, Details.Drawing.State, Rect);
}
