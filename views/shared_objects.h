#pragma once
// The process-wide objects that the skin engine and the favorites views need, made by one
// function for the program (Quarnhive), its galleries and the test fixtures, so that a component
// never works in its tests and lacks its object in the program:
//   - the render pool with every render the program draws with (basic, page controller,
//     splitter, view and view item renders) and the glass form pool;
//   - the dab animator, which moves the capture animation of pending tiles;
//   - the drag object, through which every drag of favorites and separator lines runs.
// It runs before any form exists (the application object need not exist yet); calling it again
// makes and registers nothing twice. FinalizeSharedObjects frees them after the last form has
// gone.
class IClock;

// Clock: the dab animator's clock (null: the system clock; tests pass their manual clock).
void InitializeSharedObjects(IClock* Clock = nullptr);
void FinalizeSharedObjects();
