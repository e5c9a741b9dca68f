#pragma once
// The nine forms the program creates at start, in their order, and their release at exit.

#include "app/keshview/KeshWin.h"

// Creates the main window and runs its creation handler (before the other forms exist, as the
// handler expects), then the other eight forms. The handler's status tells whether to run.
StartupStatus CreateForms();
// Deletes the nine forms, the main window first (its destruction releases what the start-up
// made), and clears their pointers.
void DestroyForms();
