// The program's module registrations, one explicit list: a registration that lived in an
// initialiser of an otherwise unreferenced object would be dropped by the linker.
#pragma once

// Called first thing in main, and by test fixtures; calling it again changes nothing.
void ProgramRegisterModules();
