// The shared library of every module is made of the module archives whole; this unit only gives
// the library target a source of its own.
