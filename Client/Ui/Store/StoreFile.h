// The store's catalogue files: the pictures and texts of the products are fetched from the file
// server while the player looks at the store. One record a file id and store session: the
// download is asked for once, the archive is polled until the data are there, and the pages are
// told once by STORE_MSG_FILE_READY.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Const/ConstTypes.h"

// TRUE once the file's data are in the archive (its handle is then closed). File id 0: FALSE,
// no record.
BOOL StoreFileIsReady(u32 fileId);
// Asks for the file on its first call; TRUE once its data are loaded. release: close the handle
// once ready.
BOOL StoreFileRequest(u32 fileId, BOOL release);
// Requests the four files of every product of the list (a store page's run of the constant
// table) in the current language variant or in every language.
void StoreFileRequestCategory(const StoreCategory &items);
// The store frame's poll after each rendered frame: the categories its page state shows.
void StoreFilePollState(u32 state);
// Closes every handle and forgets every record (the store closed).
void StoreFileReleaseAll();

// Tests: the records held, and whether one is ready (-1: no record).
unsigned StoreFileCountForTest();
int StoreFileStateForTest(u32 fileId);
