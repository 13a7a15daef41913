#include "views/shared_objects.h"

#include "skin/animation_dab.h"
#include "skin/basic_renders.h"
#include "skin/page_controller_renders.h"
#include "skin/skin_forms.h"
#include "skin/skin_render.h"
#include "skin/splitter_render.h"
#include "skin/view_item_renders.h"
#include "skin/view_renders.h"
#include "views/fav_drag_drop.h"

void InitializeSharedObjects(IClock* Clock) {
    InitializeSkinRenderPool();
    RegisterBasicRenders();
    RegisterPageControllerRenders();
    RegisterSplitterRender();
    RegisterViewRenders();
    RegisterViewItemRenders();
    if (!SkinGlassFormPool())
        InitializeSkinForms();
    if (!DabAnimator())
        InitializeDabAnimator(Clock);
    if (!DragDropObject())
        CreateDragDropObject();
}

void FinalizeSharedObjects() {
    FreeDragDropObject();
    FinalizeDabAnimator();
    FinalizeSkinForms();
    FinalizeSkinRenderPool();
}
