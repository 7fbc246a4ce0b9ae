// Inside the download module.
#pragma once

#include "Base/File/File.h"

// The open archive's handle (NULL when closed).
HArchive ArchiveGetHandle();
void ArchiveResetForTest();
