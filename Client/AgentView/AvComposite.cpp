// The composite models the views show are rebuilt once a frame, before the views collect them.
#include "Client/AgentView/AvInt.h"
#include "Client/Composite/Composite.h"

void AvCompositeUpdate(float) {
    CompositeUpdate();
}
