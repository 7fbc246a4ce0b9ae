// Registration of the world-state clients: the one call the program makes for all of them.
#pragma once

// Registers the world slots (the mission client's slot 17; the item, party, guild and comm
// clients' as they land), fills Client/World's connect and reset hooks in the order the mission
// client runs them, and adds the world modules' tables and listeners to the game connection's
// registration list. Called once at start-up, after the character, cinematic and account clients
// are registered.
void WorldCliRegister();
