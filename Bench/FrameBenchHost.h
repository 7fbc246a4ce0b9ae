// The frame system on a context of the benchmark's own, on the recording back end with a
// 1024 x 768 display: started on first use, ended at exit (before the default context's own
// teardown).
#pragma once

#include <stdlib.h>

#include "Engine/Text/TextContext.h"
#include "Tools/FrameDriver/FrameDriverHost.h"

class FrameBenchHost {
public:
    FrameBenchHost() {
        // Screens build coded texts (tooltips, labels): the text module's slot comes with the context.
        TextRegister();
        if (!m_host.Start())
            abort();
    }
    ~FrameBenchHost() { m_host.Stop(); }
    // One loop step of 16 ms.
    void Tick() { m_host.Tick(); }

private:
    FrameDriverHost m_host;
};
