// Inside the character module's messages: the one dispatch every receive entry names.
#pragma once

// Checks the record against the module's bounds, then hands it to its handler; always 1, so
// no character message ends the connection.
int CharMsgDispatch(const void *msg, void *param);
