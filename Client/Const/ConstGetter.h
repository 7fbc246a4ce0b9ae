// The getter forms shared by the table sources (not an api). A getter tests its index against
// the table's own size or a named count and fails with that expression's text; the macros keep
// the text as the getter is written ("index < arrsize(s_table)", "book < ITEM_BOOKS").
#pragma once

#include "Base/Os/OsTypes.h"

// A value of the table, bounded by its own size.
#define CONST_GET_VALUE(Func, Type, arg, table) \
    Type Func(unsigned arg) {                   \
        ASSERT(arg < arrsize(table));           \
        return table[arg];                      \
    }

// A value of the table, bounded by a named count.
#define CONST_GET_VALUE_COUNT(Func, Type, arg, count, table) \
    Type Func(unsigned arg) {                                \
        ASSERT(arg < count);                                 \
        return table[arg];                                   \
    }

// A pointer to a record, bounded by the table's own size.
#define CONST_GET_RECORD(Func, Type, arg, table) \
    const Type *Func(unsigned arg) {             \
        ASSERT(arg < arrsize(table));            \
        return &table[arg];                      \
    }

// A pointer to a record, bounded by a named count.
#define CONST_GET_RECORD_COUNT(Func, Type, arg, count, table) \
    const Type *Func(unsigned arg) {                          \
        ASSERT(arg < count);                                  \
        return &table[arg];                                   \
    }
