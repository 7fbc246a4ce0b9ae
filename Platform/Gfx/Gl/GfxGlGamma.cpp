/*
 * Draws an image to the bound framebuffer through a 256-entry lookup per colour channel.
 * GlGammaDraw builds the program, vertex array and ramp texture on its first call, then uploads
 * the ramp and draws one triangle on each call. A failed build is remembered in GlGammaPass, so
 * later calls return false at once. GlGammaIsIdentity lets a caller find out whether the ramp
 * would change anything.
 */
#include "Platform/Gfx/Gl/GfxGlGamma.h"

#include "Base/Rtl/Log.h"

namespace {

// One triangle covering the target. Under the upper-left clip origin clip-space y = +1 is the
// window's first (bottom) row, which takes the image's last row: the flip to the window.
const char kVertex[] = R"(#version 450 core
out vec2 uv;
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// Ramp aims at texel centres: 128 / 255 becomes 128.5 / 256, the middle of entry 128. A filtered
// value between two steps goes to the nearer entry, so 10.7 / 255 lands at 11.2 / 256, in entry
// 11.
const char kFragment[] = R"(#version 450 core
in vec2 uv;
out vec4 colour;
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D ramp;
float Ramp(float c, int channel) {
    return texture(ramp, vec2((c * 255.0 + 0.5) / 256.0, 0.5))[channel];
}
void main() {
    vec3 c = texture(image, uv).rgb;
    colour = vec4(Ramp(c.r, 0), Ramp(c.g, 1), Ramp(c.b, 2), 1.0);
}
)";

GLuint Compile(const GlFuncs &gl, GLenum type, const char *source) {
    GLuint shader = gl.CreateShader(type);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[512] = {};
        gl.GetShaderInfoLog(shader, sizeof(text) - 1, nullptr, text);
        LogMsg(LOG_TYPE_ERROR, "Gamma shader not compiled: %s", text);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// On a link failure the program name stays in pass, and GlGammaDraw cleans it up through
// GlGammaFree.
bool Build(const GlFuncs &gl, GlGammaPass *pass) {
    GLuint vs = Compile(gl, GL_VERTEX_SHADER, kVertex);
    GLuint fs = vs ? Compile(gl, GL_FRAGMENT_SHADER, kFragment) : 0;
    if (!fs) {
        if (vs)
            gl.DeleteShader(vs);
        return false;
    }
    pass->program = gl.CreateProgram();
    gl.AttachShader(pass->program, vs);
    gl.AttachShader(pass->program, fs);
    gl.LinkProgram(pass->program);
    // Attached shaders are only marked here; GL keeps them until the program is deleted.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(pass->program, GL_LINK_STATUS, &ok);
    if (!ok) {
        LogMsg(LOG_TYPE_ERROR, "Gamma program not linked");
        return false;
    }
    // The vertex shader needs no attributes, but a core profile still wants a vertex array bound
    // to draw.
    gl.GenVertexArrays(1, &pass->vertexArray);
    gl.GenTextures(1, &pass->rampTexture);
    gl.BindTexture(GL_TEXTURE_2D, pass->rampTexture);
    gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGB16, 256, 1);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

}  // namespace

// Multiplying by 257 spreads 8 bits over 16: 0 stays 0, 1 becomes 257 and 255 becomes 65535. One
// differing entry in one channel is enough for false.
bool GlGammaIsIdentity(const GfxGammaRamp &ramp) {
    for (unsigned i = 0; i < 256; ++i) {
        u16 v = (u16)(i * 257);
        if (ramp.red[i] != v || ramp.green[i] != v || ramp.blue[i] != v)
            return false;
    }
    return true;
}

// Sets the viewport, program, vertex array and textures only; blending, scissor and depth state
// act on the draw as the caller left them.
bool GlGammaDraw(const GlFuncs &gl, GlGammaPass *pass, const GfxGammaRamp &ramp, GLuint image,
                 bool linear, int width, int height) {
    if (pass->failed)
        return false;
    if (!pass->program && !Build(gl, pass)) {
        GlGammaFree(gl, pass);
        pass->failed = true;
        return false;
    }
    u16 texels[256 * 3];
    for (unsigned i = 0; i < 256; ++i) {
        texels[i * 3] = ramp.red[i];
        texels[i * 3 + 1] = ramp.green[i];
        texels[i * 3 + 2] = ramp.blue[i];
    }
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, pass->rampTexture);
    // Uploaded on each draw, so a changed ramp needs no notice. The row is 1536 bytes, a multiple
    // of 8, so no unpack alignment adds padding.
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB, GL_UNSIGNED_SHORT, texels);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, image);
    GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    // The filter is state of the image texture itself and stays set after the call.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.Viewport(0, 0, width, height);
    gl.UseProgram(pass->program);
    gl.BindVertexArray(pass->vertexArray);
    // Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3), so the visible square lies inside
    // the triangle and uv runs from 0 to 1 across it.
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    return true;
}

// Copes with a half-built pass, as zero names are skipped. It leaves failed as it was.
void GlGammaFree(const GlFuncs &gl, GlGammaPass *pass) {
    if (pass->program)
        gl.DeleteProgram(pass->program);
    if (pass->vertexArray)
        gl.DeleteVertexArrays(1, &pass->vertexArray);
    if (pass->rampTexture)
        gl.DeleteTextures(1, &pass->rampTexture);
    pass->program = pass->vertexArray = pass->rampTexture = 0;
}
