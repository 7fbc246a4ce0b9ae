// INI-style profiles: sections of keys, each key holding an ordered list of string values, read
// from and saved as UTF-16 text. Section and key names are found without regard to ASCII case;
// sections and keys keep the order in which they were first created.
//
// Text: starts with U+FEFF; lines end in CR, LF or both. "[name]" starts a section (keys before
// any section line belong to the section ""); "key = a, b" gives key the values "a" and "b"; a
// ';' after white space starts a comment; quotation marks switch quoting on and off, and quoted
// units (commas, semicolons, LF, outer blanks) are kept, CR excepted. A section or key seen again
// adds to the earlier one, and a value at an existing index replaces it.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HProfile);
DECLARE_HANDLE(HProfSectionEnum);
DECLARE_HANDLE(HProfKeyEnum);

// Closed with HandleClose; the profile goes when its last handle or enumerator does.
HProfile ProfileCreate();
// Opens a file (FileOpen: a path or an archive pseudo-path) and queues it; FALSE when it cannot
// be opened. Queued files are parsed in order at the next other call on the profile.
BOOL ProfileAddFile(HProfile profile, const char16_t *path);
// Parses a terminated text into the profile. A text without the leading U+FEFF is refused with
// the log line "Profile: Invalid unicode file".
void ProfileParse(HProfile profile, const char16_t *text);

// The value, or def when the section, key or index is missing or the value is empty. Valid until
// the value is changed or the profile goes.
const char16_t *ProfileGetString(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr,
                                 const char16_t *def, unsigned index);
// Numbers (StrToInt and StrToUnsigned with base 0, StrToFloat). A missing value gives def
// silently; a value that is no number gives def and logs an error; text after the number is
// logged and ignored.
int ProfileGetInt(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr, int def,
                  unsigned index);
unsigned ProfileGetUnsigned(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr,
                            unsigned def, unsigned index);
float ProfileGetFloat(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr, float def,
                      unsigned index);

// Creates the section and key when needed; the values below index that did not exist are empty.
void ProfileSetString(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr,
                      const char16_t *valuestr, unsigned index);
void ProfileSetUnsigned(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr,
                        unsigned value, unsigned index);

// Writes the profile as text to a file (FileOpen for writing). Values that need it are quoted so
// that they read back as they are. What the text cannot carry (a quotation mark or CR in a value;
// a section or key name that would not read back as itself) is left out with a log line naming
// section and key, the rest is written, and the result is FALSE. TRUE means the text was handed
// to the file layer: a later write failure is the file layer's to report.
BOOL ProfileSave(HProfile profile, const char16_t *path);

// Section names in order, NULL at the end.
HProfSectionEnum ProfileSectionEnumCreate(HProfile profile);
const char16_t *ProfileSectionEnumNext(HProfSectionEnum enumerator);
// Key names of a section in order, NULL at the end (at once when the section is missing).
HProfKeyEnum ProfileKeyEnumCreate(HProfile profile, const char16_t *sectionStr);
const char16_t *ProfileKeyEnumNext(HProfKeyEnum enumerator);
