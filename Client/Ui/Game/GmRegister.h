// The game UI fills its entries of the shell's screen table.
#pragma once

void GmRegister();
