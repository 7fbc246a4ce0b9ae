// Loader state shared by the parsers.
#pragma once

// The display name of the file being parsed, for messages.
const char16_t *MdlCurrentDisplayName();
