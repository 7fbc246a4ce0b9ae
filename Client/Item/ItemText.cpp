#include "Client/Item/ItemText.h"

#include <initializer_list>

#include "Base/Rtl/Str.h"
#include "Engine/Text/TextCoded.h"

const char16_t *ItemNameBuild(const char16_t *baseName, u32, u32, u32, u32, u32, u32, u32, u32, const u32 *,
                              TArray<char16_t> *outName, TArray<char16_t> *outNameSingle,
                              TArray<char16_t> *outDescription) {
    for (TArray<char16_t> *out : {outName, outNameSingle, outDescription})
        if (out)
            out->SetCount(0);
    if (baseName && TextValidateCoded(baseName)) {
        if (outName)
            outName->Append(baseName, StrLen(baseName) + 1);
        if (outNameSingle)
            outNameSingle->Append(baseName, StrLen(baseName) + 1);
    }
    TArray<char16_t> *chosen = outDescription ? outDescription : outNameSingle ? outNameSingle : outName;
    return chosen && chosen->Count() ? chosen->Ptr() : nullptr;
}

const char16_t *ItemCliGoldToText(u32 amount, u32) {
    return TextEncode(2498, TEXT_PARAM_NUM_1, amount, 0);
}
