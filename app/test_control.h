#pragma once
// The end-to-end tests' look into the running program (tests/e2e). Off unless the environment
// variable QUARN_TEST_CONTROL names a path: the program then listens on a local socket there and
// answers each connection's "list" with what its windows show, one line per item, tab-separated:
//
//   window  <title>          x y w h
//   button  <text>           x y w h   <checked: 0/1>   (push buttons, check boxes, radio buttons,
//                                                       skinned buttons, the navigation's "Back",
//                                                       a stack tile's option buttons by their hint)
//   label   <text>           x y w h
//   menu    <text>           x y w h                    (the items of a shown menu)
//   tile    <name>           x y w h   <link> <folder: 0/1> <picture: 0/1> <pending: 0/1>
//                                      <lit as a drop's place: 0/1>
//   stacktile <name>         x y w h   <link> 0 <picture: 0/1> <pending: 0/1>   (the stack's tiles)
//   edit    <text>           x y w h
//   progress <value>         x y w h                    (progress bars)
//   pagearea <host window>   x y w h   <reported: 0/1> <keyboard: 1/0/-1> <keyboard reports>
//                                      <follow steps>   (where each favorites window's browser
//                                                       window shows the favorites page, whether
//                                                       its shown page has the keyboard, how many
//                                                       keyboard reports its pages sent, and how
//                                                       many follow steps the manager ran)
//
// in screen coordinates, then a line ".". The test drives the program with real input (xdotool)
// at those places and checks the outcome in the database and on the screen; the channel itself
// changes nothing in the program, and a person's program never opens it.
//
// With QUARN_TEST_SLOW_INDEX_LOOK set as well, the index's look for favorites without a document
// takes as long as on a database of a great many favorites (TQRNIndexWriter::SetSlowLookForTests).
void StartTestControl();
void StopTestControl();

// A place in the program where an end-to-end test may stop it: when the test channel is on
// (QUARN_TEST_CONTROL) and QUARN_TEST_PAUSE_AT names Point, the program writes "Quarnhive paused
// at <Point>" on its standard error and waits there until it is killed. Points: "database
// start-up" (the database is open, the controllers are not made yet). The database checker
// (QuarnDBCheck) honours the same two variables at "database check": it waits before it reads the
// copy, without using the processor, and writes "<copy>.paused" beside the copy it checks, so that
// a test can end the manager during a check, or starve a check. With the test channel on,
// QUARN_TEST_CHECK_WALL_SECONDS sets the whole time a database check may take.
void TestPausePoint(const char* Point);
