// The download layer's start and end on the first thread: the self-update step, the
// single-instance check and the local archive. The rest of the download layer is a seam
// (ClientSeams.h) until it lands.
#pragma once

#include "Base/Os/OsTypes.h"

// The product name of the single-instance check.
#define DOWNLOAD_INSTANCE_NAME "Veyrmont"

// On the first thread: runs the self-update step, checks that no other instance runs, then opens
// or creates the archive Vy.dat in the user data folder and makes it the default archive. TRUE
// only when the archive is open; FALSE when this process must end (an update copy, another
// instance, or an archive that cannot be opened, reported).
BOOL DownloadOpenArchive();
// On the first thread at exit: closes the splash, stops the file client and closes the archive,
// which commits what is pending.
void DownloadShutdown();
