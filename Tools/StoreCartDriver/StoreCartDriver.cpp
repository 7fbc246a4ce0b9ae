// Runs the store's shopping cart for its model test (Tests/Tools/StoreCartRefTest.py). One
// command a line on standard input:
//   reset OFFERS DISCOUNT           an empty cart with these offer flags and discount
//   account TERRITORY LANGUAGE      the account's territory and the text language
//   feature FEATURE COUNT           the account's count of a feature
//   add I | remove I | count I N | clear | resolve | purchase AMOUNT
// After each it prints one JSON line: the broadcasts the command made ("events"), the lines, the
// campaign choice, the discount, the availability, remaining (cart counted) and allowed (cart
// not counted) units of every product, and both offer answers of every product.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"

static std::string s_events;

static void Record(u32 msgId, const void *data) {
    char text[64];
    const u32 *word = static_cast<const u32 *>(data);
    switch (msgId) {
        case STORE_MSG_CART_LINE_ADDED: snprintf(text, sizeof(text), "[\"added\",%u]", word[0]); break;
        case STORE_MSG_CART_LINE_REMOVED: snprintf(text, sizeof(text), "[\"removed\",%d]", (int)word[0]); break;
        case STORE_MSG_CART_COUNT_CHANGED:
            snprintf(text, sizeof(text), "[\"count\",%u,%d]", word[0], (int)word[1]);
            break;
        case STORE_MSG_CART_LINE_REPLACED: snprintf(text, sizeof(text), "[\"replaced\",%u,%u]", word[0], word[1]); break;
        case STORE_MSG_VARIANTS_RESOLVED: snprintf(text, sizeof(text), "[\"resolved\"]"); break;
        default: snprintf(text, sizeof(text), "[\"other\",%u]", msgId); break;
    }
    s_events += s_events.empty() ? "" : ",";
    s_events += text;
}

static void SetFeature(u32 feature, u32 count) {
    std::vector<VcFeature> &features = VcAuthAccount()->features;
    auto it = std::find_if(features.begin(), features.end(), [&](const VcFeature &f) { return f.feature == feature; });
    if (it != features.end())
        features.erase(it);
    if (count)
        features.push_back({(u16)feature, (u16)count});
    std::sort(features.begin(), features.end(), [](const VcFeature &a, const VcFeature &b) { return a.feature < b.feature; });
}

static void PrintState() {
    const StoreShopCart *cart = StoreShopCartGet();
    printf("{\"events\":[%s],\"lines\":[", s_events.c_str());
    s_events.clear();
    for (unsigned i = 0; i < cart->lines.Count(); ++i)
        printf("%s[%u,%d]", i ? "," : "", cart->lines[i].item->id, cart->lines[i].count);
    printf("],\"campaignChoice\":%u,\"discount\":%u,\"availability\":\"", cart->campaignChoice, cart->discount);
    for (u32 i = 0; i < STORE_ITEMS; ++i)
        printf("%u", StoreShopCartAvailability(i));
    printf("\",\"remaining\":[");
    for (u32 i = 0; i < STORE_ITEMS; ++i)
        printf("%s%d", i ? "," : "", StoreShopCartRemaining(i, TRUE));
    printf("],\"allowed\":[");
    for (u32 i = 0; i < STORE_ITEMS; ++i)
        printf("%s%d", i ? "," : "", StoreShopCartRemaining(i, FALSE));
    printf("],\"offer\":\"");
    for (u32 i = 0; i < STORE_ITEMS; ++i)
        printf("%d%d", StoreShopCartIsOnOffer(i, FALSE), StoreShopCartIsOnOffer(i, TRUE));
    printf("\"}\n");
}

int main() {
    RtlRegisterModules();
    TextRegister();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    StoreShopCartSetBroadcastForTest(Record);
    StoreShopCartInit();
    char line[256], verb[32];
    int status = 0;
    while (fgets(line, sizeof(line), stdin)) {
        unsigned a = 0, b = 0;
        float amount = 0;
        if (sscanf(line, "%31s", verb) != 1) {
            status = 2;
            break;
        }
        if (!strcmp(verb, "reset") && sscanf(line, "%*s %u %u", &a, &b) == 2) {
            StoreShopCartInit();
            StoreShopCartGet()->offerFlags = a;
            StoreShopCartGet()->discount = b;
            VcAuthAccount()->features.clear();
        } else if (!strcmp(verb, "account") && sscanf(line, "%*s %u %u", &a, &b) == 2) {
            VcAuthAccount()->territory = a;
            TextSetLanguage((LANGUAGE)b);
        } else if (!strcmp(verb, "feature") && sscanf(line, "%*s %u %u", &a, &b) == 2) {
            SetFeature(a, b);
        } else if (!strcmp(verb, "add") && sscanf(line, "%*s %u", &a) == 1) {
            StoreShopCartAdd(a);
        } else if (!strcmp(verb, "remove") && sscanf(line, "%*s %u", &a) == 1) {
            StoreShopCartRemove(a);
        } else if (!strcmp(verb, "count") && sscanf(line, "%*s %u %u", &a, &b) == 2) {
            StoreShopCartSetCount(a, b);
        } else if (!strcmp(verb, "clear")) {
            StoreShopCartClear();
        } else if (!strcmp(verb, "resolve")) {
            StoreShopCartResolveLanguage();
        } else if (!strcmp(verb, "purchase") && sscanf(line, "%*s %f", &amount) == 1) {
            u8 answer[36] = {};
            memcpy(answer + 24, &amount, 4);
            StoreShopCartNotePurchase(answer);
        } else {
            fprintf(stderr, "StoreCartDriver: bad command: %s", line);
            status = 2;
            break;
        }
        PrintState();
    }
    StoreShopCartInit();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return status;
}
