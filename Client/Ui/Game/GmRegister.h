// The game UI fills its entries of the shell's screen table, and builds the game camera the
// first time.
#pragma once

void GmRegister();
