#include "skin/skin_binding.h"

bool TSkinBinding::Bind() {
    FRender.reset();
    FElementsHelper.reset();
    if (FElement.isEmpty() || !FStorage)
        return false;
    FElementsHelper = std::make_unique<TSkinElementsHelper>(FElement, FStorage);
    if (!FElementsHelper->HasElements()) {
        FElementsHelper.reset();
        return false;
    }
    FRender = FElementsHelper->CreateRender(FOwner);
    if (FRender && !FRender->Valid())
        FRender.reset();
    if (FRender)
        FRender->AssignSkinDataValues();
    return true;
}

void TSkinBinding::Release() {
    FStorage = nullptr;
    FRender.reset();
    FElementsHelper.reset();
}
