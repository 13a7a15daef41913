#pragma once
// Themed elements drawn by name through the application's QStyle, with a "visual styles active"
// switch: when it is off, elements are drawn in the classic flat-and-bevel look.
#include "ui/graphics.h"

#include <QStringList>

enum TThemeState { tsNormal = 1, tsHot = 2, tsPressed = 3, tsDisabled = 4, tsChecked = 5, tsFocused = 6 };

enum TEdgeStyle { esRaised, esSunken, esEtched };
// A Windows-style 3D edge inside r (two pixel lines).
void DrawEdge(TCanvas& canvas, const TRect& r, TEdgeStyle style);

class TThemeServices {
public:
    bool VisualStylesActive() const { return FActive; }
    void SetVisualStylesActive(bool v) { FActive = v; }
    // Draws the element called name ("Button.PushButton", "Button.CheckBox", "Button.RadioButton",
    // "Edit.EditText", "ProgressBar.Bar", "ProgressBar.Chunk", "Tab.TabItem", "Tab.Pane",
    // "Header.HeaderItem", "TreeView.Glyph", "ToolBar.Button", "Window.CloseButton",
    // "ScrollBar.ArrowBtnUp", "ScrollBar.ArrowBtnDown"); false for an unknown name.
    bool DrawElement(TCanvas& canvas, const QString& name, TThemeState state, const TRect& r);
    static QStringList ElementNames();

private:
    bool FActive = true;
};

TThemeServices& ThemeServices();

// A themed element as the class library names it ("tbPushButtonHot", "ttTabItemSelected",
// "tbCheckBoxCheckedNormal", "tsArrowBtnUpPressed", ...), resolved to an element of the table
// above and a state.
struct TThemedElementDetails {
    QString Element;
    TThemeState State = tsNormal;
};
// False for an empty or unknown name (details are then left as they are); names are compared
// without regard to case.
bool ThemedElementFromName(const QString& name, TThemedElementDetails& details);
