/*
 * Shutdown forwards to the account seam, which ends its sign-in.
 */
#include "Client/Main/ClientSeams.h"

#include "Client/Ui/Seams/UiAccount.h"

void ClientSeamsStop() {
    UiSeamSignInStop();
}
