// The character list records, the decoded summary and the list rules.
#include "Client/Ui/UiChSummary.h"
