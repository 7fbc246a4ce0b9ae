// Template codes as pasted text: the input's UTF-16 units through every decoder and the input's
// bytes through the text-to-bits step. A code that decodes must encode again and read back as
// the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Account/AcctTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<char16_t> code(size / 2 + 1);
    memcpy(code.data(), data, size / 2 * 2);
    code.back() = 0;

    unsigned kind = AccountCliTemplateParseCode(code.data());
    if (kind > TEMPLATE_KIND_NONE)
        abort();
    int error;
    TemplateSkillData skill;
    if (AcctTemplateSkillFromCode(code.data(), &skill, &error)) {
        TArray<char16_t> again;
        TemplateSkillData back;
        if (!AcctTemplateSkillToCode(&skill, &again) || !AcctTemplateSkillFromCode(again.Ptr(), &back, &error) ||
            memcmp(&back, &skill, sizeof(skill)))
            abort();
    } else if (error != ACCOUNT_TEMPLATE_ERROR_DECODE) {
        abort();
    }
    TemplateEquipData equip;
    if (AcctTemplateEquipFromCode(code.data(), &equip, &error)) {
        TArray<char16_t> again;
        TemplateEquipData back;
        if (!AcctTemplateEquipToCode(&equip, &again) || !AcctTemplateEquipFromCode(again.Ptr(), &back, &error) ||
            memcmp(&back, &equip, sizeof(equip)))
            abort();
    }

    TArray<u8> bits;
    AcctTemplateTextToBits(&bits, (const char *)data, (unsigned)size);
    TArray<char> text;
    AcctTemplateBitsToText(&text, bits);
    if (text.Count() != (bits.Count() * 8 + 5) / 6)
        abort();
    return 0;
}
