// Settings: the built-in keys and addresses that a user or an administrator may replace. Each is
// a string value under OS_REG_PRODUCT_KEY, looked for under the user root first, then the machine
// root; the built-in default stands when neither holds it.
#pragma once

#include "Base/Os/OsTypes.h"

// The RSA-2048 modulus (hex) that self-update images must be signed with; none turns it off.
#define OS_SETTING_SELF_UPDATE_KEY u"SelfUpdateKey"

// Copies the setting into dest (chars units with the terminator) and returns TRUE when the store
// holds it; otherwise copies defaultValue (NULL: empty) and returns FALSE. A stored value of
// another kind, or one too long for dest, is logged and counts as absent.
BOOL OsSettingGet(const char16_t *name, const char16_t *defaultValue, unsigned chars,
                  char16_t *dest);
