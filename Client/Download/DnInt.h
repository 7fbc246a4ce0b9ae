// Inside the download module.
#pragma once

#include "Base/File/File.h"

// The open archive's handle (NULL when closed).
HArchive ArchiveGetHandle();
void ArchiveResetForTest();

struct DownloadFcProcs;
// The file-client calls in use (the real ones unless a test replaced them).
const DownloadFcProcs *DownloadGetFcProcs();
