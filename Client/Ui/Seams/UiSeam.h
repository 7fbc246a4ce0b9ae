// Stand-ins for the shell's screens and calls that have not landed yet, one file a later
// subsystem, above the screen modules; the machinery they share is the shell's (Client/Ui/UiSeam.h).
#pragma once

#include "Client/Ui/UiSeam.h"

// Fills the tables the shell takes from its screens; part of the program's module registration.
void UiSeamsRegister();
