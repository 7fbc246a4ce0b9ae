// The global allocation operators, in every program linked against the shared test library.
#include "Base/Os/MemNew.h"
