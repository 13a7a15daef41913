#pragma once
// The root of objects handed over without their class being known: the controls and renders of
// the GUI layers, and the items the full-text index's collections hold. One class for both, so a
// file may use the GUI and the favorites store (which reaches the index) together.
class TObject {
public:
    virtual ~TObject() = default;
};
