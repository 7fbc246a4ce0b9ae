// Shader tests: a context whose device is a null device made directly, with the default state
// written, and the device calls made since a mark.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"

class Dx9ShaderTest : public Dx9Test {
protected:
    void SetUp() override {
        Dx9Test::SetUp();
        MakeContext(Gl());
    }
    void MakeContext(const GfxNullProfile &profile) {
        UseProfile(profile);
        ASSERT_EQ(Create(), DDI_OK);
        m_ctx = DdiContextGet(0);
        ASSERT_TRUE(m_ctx);
        GfxPresentParameters params{};
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.BackBufferFormat = GFX_FMT_X8R8G8B8;
        params.Windowed = TRUE;
        ASSERT_EQ(IDxD3dGet()->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr,
                                            GFX_CREATE_HARDWARE_VERTEXPROCESSING, &params,
                                            &m_ctx->device),
                  GFX_OK);
        Dx9ShaderResetState(m_ctx);
        Mark();
    }
    void TearDown() override {
        if (m_ctx && m_ctx->device) {
            Dx9ShaderReleaseAll(m_ctx);
            m_ctx->device->Release();
            m_ctx->device = nullptr;
        }
        Dx9Test::TearDown();
    }
    void Mark() { m_mark = GfxNullLog().size(); }
    // Device calls since the mark, one line each without the result.
    std::vector<std::string> Calls() {
        std::istringstream in(GfxNullLog().substr(m_mark));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            size_t eq = line.rfind(" = ");
            lines.push_back(eq == std::string::npos ? line : line.substr(0, eq));
        }
        return lines;
    }

    DxContext *m_ctx = nullptr;
    size_t m_mark = 0;
};
