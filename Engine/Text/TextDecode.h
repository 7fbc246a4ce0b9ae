// Display text from coded strings. The localised strings live in string files, a fixed number of
// records per file in string-id order, one set of files per language; a file the archive lacks
// is fetched through the download procedure. Decoding is asynchronous: the result procedure runs
// on the calling thread, inside TextDecodeAsync when every string is cached, otherwise inside a
// later TextUpdate. Loaded strings are cached per context and dropped after a minute unused.
#pragma once

#include "Base/Lang/LangApi.h"
#include "Base/Os/OsTypes.h"

class CDecode;

// text is valid only during the call.
typedef void (*TextStringResultProc)(void *param, const char16_t *text);
typedef void (*TextDownloadProc)(unsigned fileId);

// Strings unused for longer than this (cache clock) are unloaded.
constexpr u32 TEXT_STRING_EXPIRE_MS = 60000;
// At most this many strings are unloaded per TextUpdate.
constexpr unsigned TEXT_UNLOAD_MAX = 128;
// A string file that still cannot be opened after this much polling completes its waiters with
// the empty string (it keeps being polled).
constexpr u32 TEXT_FILE_WAIT_MS = 60000;

void TextSetDownloadProc(TextDownloadProc proc, unsigned stringsPerFile);
// Registers the language's string files once; the paths are whatever FileOpen takes.
void TextSetLanguageFiles(LANGUAGE language, unsigned count, const char16_t *const *paths);

void TextSetLanguage(LANGUAGE language);
LANGUAGE TextGetLanguage();
// Nonzero selects the feminine forms.
void TextSetPlayerSex(unsigned sex);

// Starts decoding a valid coded string (copied). resultFunc(param, text) is called exactly once
// unless cancelled. The returned record may already be recycled: identify requests by
// (resultFunc, param).
CDecode *TextDecodeAsync(const char16_t *coded, TextStringResultProc resultFunc, void *param);
// Cancels every pending request with exactly this resultFunc and param.
void TextDecodeCancel(TextStringResultProc resultFunc, void *param);
// Advances the cache clock, unloads idle strings, polls files and delivers loaded strings.
void TextUpdate(unsigned elapsedMs);
