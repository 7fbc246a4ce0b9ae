// A scripted graphics core for back-end tests: the 44 upward callbacks over data the test sets
// (metrics per mode, title, constants, textures, materials, geometry, views, models, graphs),
// recording what the back end reports (metrics, modes, losses, dirty ids, counters). One fake is
// current at a time; it also builds command buffers for the back end.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"

// Answers the back end's callbacks from maps and fields that a test fills in, and appends what it
// is told to lists the test reads back. The callbacks are static functions gathered in kTable;
// they get no object, so they reach the fake through s_current, which the constructor sets and the
// destructor clears. The fake must therefore outlive the last call through the table. Many lookups
// use the map's [] and so add a default entry for an unknown id. CDdiBuffer covers the other
// direction, writing the records that drive the back end, with the table's address in its create
// record.
class CFakeGrCore {
public:
    // The defaults give a valid 4 x 4 texture of one level but without formats, so LevelFormat
    // refuses it until a test adds some.
    struct Texture {
        u32 width = 4, height = 4, levels = 1, flags = 0;
        u32 type = DDI_TEXTURE_2D;
        // The position of an entry is the candidate number LevelFormat is asked for, so the order
        // is the order of preference.
        std::vector<std::pair<u32, u32>> formats;  // acceptable {format, bits per pixel}
        bool block = false;                        // rows of 4 x 4 blocks
        u8 fill = 0xA5;                            // the byte its pixels are made of
        // Set: ARGB words of a 32-bit format by face and texel of level 0 (smaller levels
        // sample it), in place of fill.
        std::function<u32(u32 face, u32 x, u32 y)> texel;
        // Needed only to refuse a texture that has an entry; TextureValid already refuses an id
        // without one.
        bool valid = true;
    };
    struct Material {
        // Only IsBinary reads this. It is not tied to chunks, so a test that sets it fills in the
        // compiled data as well.
        bool binary = false;
        u32 flags = 0;
        unsigned passes = 1;
        unsigned stagesPerPass = 2;
        std::map<u32, std::vector<u8>> chunks;  // compiled data by tag
        // Handed out by BinaryShader with its count, also when the requested tag has no chunk.
        std::vector<u32> texTransforms;
        // Stage records of a pass for a budget (records the back end can take); returning
        // false means the pass does not fit. Unset: stagesPerPass default records.
        std::function<bool(unsigned pass, unsigned budget, std::vector<GrStageDef> *out)> stages;
        // PassState adds an entry for each request, including those it refuses, so a retry shows
        // up as a further entry.
        std::vector<unsigned> budgets;  // every budget offered, in order
    };
    // A material program: tokens and constant names (name i at register i).
    struct Program {
        std::vector<u32> tokens;
        // Only the pointers are kept, so the strings must live as long as the fake is asked for
        // them; literals do.
        std::vector<const char *> names;
    };
    // The size of a vertex is not stored. DynasetOutput takes it as vertices.size() / vertexCount,
    // so the bytes must be a whole multiple of the count.
    struct Geometry {
        u32 fvf = 0;
        u32 vertexCount = 0;
        std::vector<u8> vertices;
        std::vector<u16> indices;
    };
    struct View {
        float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Given out as it stands and not derived from the view matrix, so a test that moves the
        // view sets both.
        float eye[3] = {};
    };
    struct Model {
        float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Read by ViewBones only. The 4 x 4 set below serves Bones4x4 and SubmodelMatrix, and
        // neither is filled from the other.
        std::vector<float> bones;     // 3 x 4 matrices
        std::vector<float> bones4x4;  // 4 x 4 matrices
        std::vector<float> texTransforms;
        u32 debugId = 0;
    };
    struct Graph {
        std::u16string title;
        std::vector<std::u16string> series;
        std::vector<u32> colors;
        float range[2] = {0, 1};
        std::vector<std::u16string> toggleNames;
        // SetToggles writes here, so a test can read back what the back end switched.
        u32 toggles = 0;
    };

    // The valid table has no initializer, so it is cleared before the one metric known from the
    // start is set. The other metrics answer FALSE until a test or the back end sets them.
    CFakeGrCore() {
        s_current = this;
        for (unsigned mode = 0; mode < GR_MODES; ++mode)
            for (unsigned metric = 0; metric < GR_METRICS; ++metric)
                valid[mode][metric] = false;
        SetMetric(GR_MODE_WINDOWED, GR_METRIC_SHADER_LEVEL, 3);
    }
    // Does not check that s_current is still this object, so the lifetimes of two fakes must not
    // overlap.
    ~CFakeGrCore() { s_current = nullptr; }
    // Not copyable, since s_current would go on pointing at the first object while the test filled
    // in the copy.
    CFakeGrCore(const CFakeGrCore &) = delete;
    CFakeGrCore &operator=(const CFakeGrCore &) = delete;

    // Value and valid flag are set together, because GetMetric trusts a value only with its flag.
    // The indices are not checked here; SetMetricCb checks them before it calls.
    void SetMetric(u32 mode, u32 metric, u32 value) {
        metrics[mode][metric] = value;
        valid[mode][metric] = true;
    }
    const DdiCallbacks *Table() const { return &kTable; }

    // Scripted state.
    u32 metrics[GR_MODES][GR_METRICS] = {};
    bool valid[GR_MODES][GR_METRICS];
    u32 mode = GR_MODE_WINDOWED;
    // False makes GetMode fail while mode itself stays set, and GetMetric goes on using it.
    bool modeAnswers = true;
    std::string title = "Untitled";
    GrWindowHandle parentWindow = nullptr;
    std::vector<std::array<float, 4>> constants;
    std::map<std::string, std::pair<unsigned, unsigned>> constantIds;  // name -> {id, registers}
    std::map<u32, Texture> textures;
    std::map<u32, std::vector<u32>> textureSets;
    std::map<u32, Material> materials;
    std::map<u32, Program> pixelPrograms, vertexPrograms;  // by program id (kinds 8 and 9)
    std::map<u32, Geometry> geosets;
    std::map<u32, Geometry> dynasets;
    std::map<u32, View> views;
    std::map<u32, Model> models;
    std::map<u32, Graph> graphs;
    std::vector<float> distances;  // per vertex for the depth sort; empty: all 1

    // What the back end reported.
    std::vector<std::string> calls;  // one line per callback, for order checks
    std::vector<std::tuple<u32, u32, u32, u32>> setMetrics;  // {mode, metric, value, pending}
    std::vector<std::pair<u32, BOOL>> setModes;
    unsigned lostCount = 0;
    std::vector<std::tuple<u32, u32, u32>> dirty;  // {device, kind, id}
    i64 counters[GR_COUNTERS] = {};
    std::vector<u32> releasedTextures;

    static CFakeGrCore *Current() { return s_current; }

private:
    // Inline, so the header can define it without a source file of its own.
    static inline CFakeGrCore *s_current = nullptr;
    // Follows the pointer unchecked, so a callback may run only while a fake is alive.
    static CFakeGrCore &C() { return *s_current; }
    static void Call(const std::string &line) { C().calls.push_back(line); }

    // An unknown set is added empty and gives a count of 0. The ids point into the stored vector
    // and stay good until the test changes that set.
    static void GetTextures(u32 setId, unsigned *count, const u32 **ids) {
        Call("GrMaterialDdiGetTextures " + std::to_string(setId));
        auto &set = C().textureSets[setId];
        *count = (unsigned)set.size();
        *ids = set.data();
    }
    static void DebugMsg(const char *, ...) {}
    // The cast relies on an array of four floats having the layout of float[4], so the vector
    // reads as consecutive registers. Adding constants may move them and leave an earlier pointer
    // stale.
    static void GetConstants(u32, u32 *count, const float (**values)[4]) {
        *count = (u32)C().constants.size();
        *values = (const float (*)[4])C().constants.data();
    }
    // Looks in the column of the current mode, so a value set for windowed mode is unknown once
    // SetMode has changed to another. The ranges are tested before the tables are indexed, and out
    // stays untouched on FALSE.
    static BOOL GetMetric(u32, u32 metric, u32 *out) {
        CFakeGrCore &c = C();
        if (c.mode >= GR_MODES || metric >= GR_METRICS || !c.valid[c.mode][metric])
            return FALSE;
        *out = c.metrics[c.mode][metric];
        return TRUE;
    }
    static BOOL GetMode(u32, u32 *mode) {
        if (!C().modeAnswers)
            return FALSE;
        *mode = C().mode;
        return TRUE;
    }
    static GrWindowHandle GetParentWindow(u32) { return C().parentWindow; }
    static const char *GetTitle(u32) { return C().title.c_str(); }
    // The report is recorded even when mode or metric is out of range; only the store is guarded.
    // A pending value is stored at once like any other, with the flag kept just in the record.
    static void SetMetricCb(u32, u32 mode, u32 metric, u32 value, BOOL pending) {
        Call("GrDeviceDdiSetMetric " + std::to_string(metric) + " " + std::to_string(value));
        C().setMetrics.emplace_back(mode, metric, value, pending);
        if (mode < GR_MODES && metric < GR_METRICS)
            C().SetMetric(mode, metric, value);
    }
    // Takes effect at once, so the next GetMetric already answers for the new mode.
    static void SetMode(u32, u32 mode, BOOL all) {
        Call("GrDeviceDdiSetMode " + std::to_string(mode));
        C().setModes.emplace_back(mode, all);
        C().mode = mode;
    }
    static void NotifyLost(u32) {
        Call("GrDeviceDdiNotifyLost");
        ++C().lostCount;
    }
    static u32 DynasetFvf(u32 id) { return C().dynasets[id].fvf; }
    static u32 DynasetIndexCount(u32 id) { return (u32)C().dynasets[id].indices.size(); }
    static u32 DynasetVertexCount(u32 id) { return C().dynasets[id].vertexCount; }
    // Copies the scripted vertices as they are. The destination format and the matrix are ignored,
    // so the scripted data must already be in the form the caller expects.
    static void DynasetOutput(u32 vertexCount, void *vertices, u32, u32 indexCount, u16 *indices,
                              u32 id, u32, const GrMatrix *, BOOL *transformed, u32) {
        Call("GrDynasetOutputVertices " + std::to_string(id));
        const Geometry &g = C().dynasets[id];
        // The bytes of the vertices asked for, capped at what is scripted. With 96 bytes for 4
        // vertices each takes 24, so a request for 2 copies 48. A vertexCount of 0 gives 0 bytes
        // and avoids the division.
        size_t bytes = std::min<size_t>(g.vertices.size(),
                                        g.vertexCount ? (size_t)vertexCount * (g.vertices.size() /
                                                                               g.vertexCount)
                                                      : 0);
        if (vertices && bytes)
            memcpy(vertices, g.vertices.data(), bytes);
        // Asking for more indices than are scripted leaves the rest of the buffer as it was.
        if (indices)
            memcpy(indices, g.indices.data(),
                   std::min<size_t>(indexCount, g.indices.size()) * sizeof(u16));
        // FALSE because the matrix was not applied.
        if (transformed)
            *transformed = FALSE;
    }
    // Vertices past the end of the list lie at distance 1, so a short list moves only the first
    // ones.
    static void PlaneDistances(float *out, const void *, u32, unsigned count, const float *) {
        for (unsigned i = 0; i < count; ++i)
            out[i] = i < C().distances.size() ? C().distances[i] : 1.0f;
    }
    // The graphics core's own conversion, so that drawn geometry is the scripted one.
    static void ConvertVertices(void *dest, u32 destFvf, const void *source, u32 sourceFvf,
                                unsigned count, const GrMatrix *matrix) {
        // Recorded before the pointers are tested, so a call with a null pointer counts too,
        // though nothing is converted.
        Call("GrFvfConvertVertices " + std::to_string(sourceFvf) + " " + std::to_string(destFvf) +
             " " + std::to_string(count));
        if (dest && source)
            GrFvfConvertVertices(dest, destFvf, source, sourceFvf, count, matrix);
    }
    // The pointers lead into the stored geometry, not to a copy, so a test must not resize it
    // while the back end may still read them.
    static void GeosetIndexInfo(u32 id, u32 *indexCount, const u16 **indices, u32 *vertexCount) {
        const Geometry &g = C().geosets[id];
        *indexCount = (u32)g.indices.size();
        *indices = g.indices.data();
        *vertexCount = g.vertexCount;
    }
    static void GeosetVertexInfo(u32 id, u32 *vertexCount, const void **vertices, u32 *fvf) {
        const Geometry &g = C().geosets[id];
        *vertexCount = g.vertexCount;
        *vertices = g.vertices.data();
        *fvf = g.fvf;
    }
    static void MarkDirty(u32 device, u32 kind, u32 id) {
        Call("GrIdMarkDirty " + std::to_string(kind) + " " + std::to_string(id));
        C().dirty.emplace_back(device, kind, id);
    }
    static u32 ModelDebugId(u32 id) { return C().models[id].debugId; }
    // A counter out of range is ignored. Amounts are signed, so a counter can go down as well.
    static void AddCounter(u32 counter, i32 amount) {
        if (counter < GR_COUNTERS)
            C().counters[counter] += amount;
    }
    static void GraphData(u32 id, const char16_t **title, u32 *seriesCount,
                          const char16_t *const **seriesNames, const u32 **colors,
                          float range[2], u32 *toggleCount, const char16_t *const **toggleNames,
                          u32 *toggles) {
        // Static, so that the pointer arrays outlive the call. The next call refills them for
        // whichever graph it asks about, so a result is good only until then.
        static std::vector<const char16_t *> s_series, s_toggles;
        auto it = C().graphs.find(id);
        // Uses find, so asking about an unknown graph does not create it. Only the two counts are
        // written then, and the caller must not read the other outputs.
        if (it == C().graphs.end()) {
            *seriesCount = 0;
            *toggleCount = 0;
            return;
        }
        Graph &g = it->second;
        s_series.clear();
        for (auto &name : g.series)
            s_series.push_back(name.c_str());
        s_toggles.clear();
        for (auto &name : g.toggleNames)
            s_toggles.push_back(name.c_str());
        *title = g.title.c_str();
        *seriesCount = (u32)s_series.size();
        *seriesNames = s_series.data();
        *colors = g.colors.data();
        range[0] = g.range[0];
        range[1] = g.range[1];
        *toggleCount = (u32)s_toggles.size();
        *toggleNames = s_toggles.data();
        *toggles = g.toggles;
    }
    // Adds the graph if it is unknown, after which GraphData finds it with no series.
    static void SetToggles(u32 id, u32 toggles) { C().graphs[id].toggles = toggles; }
    // stageCount[pass] works both ways: the budget comes in, and the number of records goes out. A
    // refusal writes 2 there and returns FALSE. With the default of 2 stages a budget of 1 is
    // refused and a budget of 2 accepted. flags and lastPass are set in both cases.
    static BOOL PassState(u32 id, unsigned pass, unsigned stageCount[], GrStageDef *records,
                          u32 *flags, BOOL *lastPass) {
        Call("GrMaterialDdiGetPassState " + std::to_string(id) + " " + std::to_string(pass));
        Material &m = C().materials[id];
        *flags = m.flags;
        *lastPass = pass + 1 >= m.passes;
        // Saved before the lines below overwrite the budget with the answer.
        m.budgets.push_back(stageCount[pass]);
        if (m.stages) {
            std::vector<GrStageDef> out;
            // More records than the budget count as a refusal, because the copy below has no bound
            // of its own and would run past the caller's array.
            if (!m.stages(pass, stageCount[pass], &out) || out.size() > stageCount[pass]) {
                stageCount[pass] = 2;
                return FALSE;
            }
            std::copy(out.begin(), out.end(), records);
            stageCount[pass] = (unsigned)out.size();
            return TRUE;
        }
        if (m.stagesPerPass > stageCount[pass]) {
            stageCount[pass] = 2;
            return FALSE;
        }
        // Only the count is given here; the records stay as the caller prepared them.
        stageCount[pass] = m.stagesPerPass;
        return TRUE;
    }
    // Ids are handed out as 0, 1, 2 in the order names are first asked for, the size being read
    // before the insertion. A repeated name keeps its id and the smallest register count seen: 4,
    // then 2, then 3 leaves 2. Entries a test adds itself must keep to that numbering or ids
    // collide.
    static unsigned ConstantRegister(const char *name, unsigned registers) {
        auto &ids = C().constantIds;
        auto it = ids.find(name);
        if (it == ids.end())
            it = ids.emplace(name, std::make_pair((unsigned)ids.size(), registers)).first;
        else if (registers < it->second.second)
            it->second.second = registers;
        return it->second.first;
    }
    // Searches by value because the map is keyed by name. The pointer belongs to the map's key and
    // stays good as names are added.
    static const char *ConstantName(unsigned id) {
        for (auto &entry : C().constantIds)
            if (entry.second.first == id)
                return entry.first.c_str();
        return "<unknown>";
    }
    // A null result means the material has no chunk for the tag. Flags and transforms are filled
    // in either way, so the return value alone tells whether there is data.
    static const void *BinaryShader(u32 id, u32 tag, u32 *flags, unsigned *count,
                                    const u32 **transforms) {
        Material &m = C().materials[id];
        *flags = m.flags;
        *count = (unsigned)m.texTransforms.size();
        *transforms = m.texTransforms.data();
        auto it = m.chunks.find(tag);
        return it == m.chunks.end() ? nullptr : it->second.data();
    }
    // Common to the pixel and the vertex programs. The size is in bytes, so 10 tokens give 40. An
    // unknown id is not added and gives zero counts and null pointers.
    static void ProgramInfo(std::map<u32, Program> &programs, u32 id, u32 *codeSize,
                            const void **code, u32 *constantCount, const char *const **names) {
        auto it = programs.find(id);
        *codeSize = it == programs.end() ? 0 : (u32)(4 * it->second.tokens.size());
        *code = it == programs.end() ? nullptr : it->second.tokens.data();
        *constantCount = it == programs.end() ? 0 : (u32)it->second.names.size();
        *names = it == programs.end() ? nullptr : it->second.names.data();
    }
    static void PixelProgramInfo(u32 id, u32 *codeSize, const void **code, u32 *constantCount,
                                 const char *const **names) {
        ProgramInfo(C().pixelPrograms, id, codeSize, code, constantCount, names);
    }
    static void VertexProgramInfo(u32 id, u32 *codeSize, const void **code, u32 *constantCount,
                                  const char *const **names) {
        ProgramInfo(C().vertexPrograms, id, codeSize, code, constantCount, names);
    }
    static BOOL IsBinary(u32 id) { return C().materials[id].binary; }
    static void ReleaseData(u32 id) { C().releasedTextures.push_back(id); }
    // Rows of memory in a level, at least one. For 8 rows of blocks level 0 gives (8 + 3) / 4 = 2,
    // and level 3, one texel high, still gives (1 + 3) / 4 = 1.
    static u32 LevelRows(const Texture &t, u32 level) {
        u32 rows = t.height >> level;
        rows = rows ? rows : 1;
        return t.block ? (rows + 3) / 4 : rows;
    }
    // The tests match the recorded line by prefix, so the order id, format, level is part of what
    // they rely on.
    static void TextureBlt(u32 id, void *dest, u32 format, u32 pitch, u32 level) {
        Call("DdiTextureBlt " + std::to_string(id) + " " + std::to_string(format) + " " +
             std::to_string(level));
        Fill(C().textures[id], 0, dest, pitch, level);
    }
    static void Fill(const Texture &t, u32 face, void *dest, u32 pitch, u32 level) {
        if (!t.texel) {
            // Fills whole rows including the padding up to the pitch, so dest must hold pitch
            // times the row count.
            memset(dest, t.fill, (size_t)pitch * LevelRows(t, level));
            return;
        }
        u32 w = std::max(1u, t.width >> level), h = std::max(1u, t.height >> level);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                // A smaller level takes the texel at the scaled-up position of level 0: at level
                // 1, texel 3, 1 comes from 6, 2.
                u32 v = t.texel(face, x << level, y << level);
                // Steps four bytes a texel and goes by the pitch between rows, which is why texel
                // fits only 32-bit formats.
                memcpy(static_cast<u8 *>(dest) + (size_t)y * pitch + 4 * x, &v, 4);
            }
    }
    // Writes no pixels and records no rectangle; a test finds the rectangle in the device's log.
    // The last number is the count of levels, where TextureBlt ends with a level.
    static void TextureBltRect(u32 id, void *, u32 format, const Coord2u *, const Coord2u *, u32,
                               const u32 *, u32 levels) {
        Call("DdiTextureBltRect " + std::to_string(id) + " " + std::to_string(format) + " " +
             std::to_string(levels));
    }
    static void TextureCubeBlt(u32 id, u32 face, void *dest, u32 format, u32 pitch, u32 level) {
        Call("DdiTextureCubeBlt " + std::to_string(id) + " " + std::to_string(face) + " " +
             std::to_string(format) + " " + std::to_string(level));
        Fill(C().textures[id], face, dest, pitch, level);
    }
    static void TextureInfo(u32 id, u32 dims[2], u32 *levels, u32 *flags) {
        const Texture &t = C().textures[id];
        dims[0] = t.width;
        dims[1] = t.height;
        *levels = t.levels;
        *flags = t.flags;
    }
    // Ends the walk by returning FALSE for the first candidate past the list, with both outputs
    // still written.
    static BOOL LevelFormat(u32 id, u32 candidate, u32 *format, u32 *bits) {
        const Texture &t = C().textures[id];
        if (candidate >= t.formats.size()) {
            *format = 23;
            *bits = 0;
            return FALSE;
        }
        *format = t.formats[candidate].first;
        *bits = t.formats[candidate].second;
        return TRUE;
    }
    static u32 TextureType(u32 id) { return C().textures[id].type; }
    // Uses find, so the question does not make the id valid. A query that goes through [] adds a
    // default entry, and from then on the id counts as valid.
    static BOOL TextureValid(u32 id) {
        auto it = C().textures.find(id);
        return it != C().textures.end() && it->second.valid;
    }
    static void ViewMatrices(u32 id, float view[16], float proj[16], Coord3f *eye) {
        const View &v = C().views[id];
        memcpy(view, v.view, sizeof(v.view));
        memcpy(proj, v.proj, sizeof(v.proj));
        // Only eye may be null; both matrices are written unconditionally.
        if (eye)
            memcpy((void *)eye, v.eye, sizeof(v.eye));
    }
    static void ViewBones(u32, u32 modelId, unsigned, const float **out) {
        *out = C().models[modelId].bones.data();
    }
    // The core's transforms of the submodel's groups: the bones when set, else the world matrix,
    // from row-vector 4 x 4 form to the core's 3 x 4 one.
    static void SubmodelMatrix(u32 modelId, unsigned, const GrMatrix **out) {
        // Static, because the caller gets a pointer to it; the next call for any model overwrites
        // the run.
        static std::vector<GrMatrix> s_run;
        const Model &m = C().models[modelId];
        const float *d = m.bones4x4.empty() ? m.world : m.bones4x4.data();
        // One matrix for each 16 floats, so 32 floats give 2; without bones it is the world matrix
        // alone.
        s_run.assign(m.bones4x4.empty() ? 1 : m.bones4x4.size() / 16, GrMatrix{});
        for (size_t i = 0; i < s_run.size(); ++i, d += 16)
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned c = 0; c < 3; ++c)
                    s_run[i].m[c][r] = d[4 * r + c];
        *out = s_run.data();
    }
    // Has no fallback to the world matrix, unlike SubmodelMatrix: a model without these bones
    // gives a count of 0.
    static void Bones4x4(u32 modelId, unsigned, unsigned *count, const float **out) {
        const Model &m = C().models[modelId];
        *count = (unsigned)(m.bones4x4.size() / 16);
        *out = m.bones4x4.data();
    }
    // The index array is ignored and TexMatrices gives out the same values, so a test scripts them
    // in the order and layout its path reads.
    static void TexTransforms(u32 modelId, unsigned, const int *, const float **out) {
        *out = C().models[modelId].texTransforms.data();
    }
    static void TexMatrices(u32 modelId, unsigned, const int *, const BOOL *, const float **out) {
        *out = C().models[modelId].texTransforms.data();
    }

    // Filled by position, so the order must match the members of DdiCallbacks. The compiler
    // catches a slip only where the signatures differ: DynasetFvf, DynasetIndexCount and
    // DynasetVertexCount could change places unnoticed, as could the two program queries.
    static constexpr DdiCallbacks kTable = {
        GetTextures,     DebugMsg,        GetConstants,     GetMetric,
        GetMode,         GetParentWindow, GetTitle,         SetMetricCb,
        SetMode,         NotifyLost,      DynasetFvf,       DynasetIndexCount,
        DynasetVertexCount, DynasetOutput, PlaneDistances,  ConvertVertices,
        GeosetIndexInfo, GeosetVertexInfo, MarkDirty,       ModelDebugId,
        AddCounter,      GraphData,       SetToggles,       PassState,
        ConstantRegister, ConstantName,   BinaryShader,     PixelProgramInfo,
        VertexProgramInfo, IsBinary,        ReleaseData,      TextureBlt,
        TextureBltRect,  TextureCubeBlt,  TextureInfo,      LevelFormat,
        TextureType,     TextureValid,    ViewMatrices,     ViewBones,
        SubmodelMatrix,  Bones4x4,        TexTransforms,    TexMatrices,
    };
};

// Command buffers written record by record through the shared accessors.
class CDdiBuffer {
public:
    // Appends a zeroed record of the given size and type; returns its offset.
    u32 Add(u32 type, u32 size) {
        u32 at = (u32)m_bytes.size();
        // The new bytes are zero, so fields a test does not set read as 0. Growing may move the
        // storage, which is why records are named by offset and not by pointer.
        m_bytes.resize(at + size);
        DdiSetHeader(&m_bytes[at], size, type);
        return at;
    }
    // The pointer is good only until the next Add.
    u8 *At(u32 offset) { return &m_bytes[offset]; }
    // field is a byte offset inside the record, and offset is the record's own place as returned
    // by Add.
    void U32(u32 offset, u32 field, u32 value) { DdiSetU32(At(offset), field, value); }
    void Float(u32 offset, u32 field, float value) { DdiSetFloat(At(offset), field, value); }
    // Stores the address and not what it points to, so the target must live until the command has
    // run.
    void Addr(u32 offset, u32 field, const volatile void *value) {
        DdiSetAddr(At(offset), field, value);
    }

    // The adapter number travels in the window parameter field. The back end calls through this
    // table, so the fake behind it must already exist.
    u32 Create(u32 adapter, const DdiCallbacks *table) {
        u32 at = Add(DDI_CMD_CREATE_CONTEXT, DDI_CREATE_BYTES);
        U32(at, DDI_CREATE_WINDOW_PARAM, adapter);
        Addr(at, DDI_CREATE_CALLBACKS, table);
        return at;
    }
    u32 Fog(u32 color, float start, float end) {
        u32 at = Add(DDI_CMD_SET_FOG, DDI_FOG_BYTES);
        U32(at, DDI_FOG_COLOR, color);
        Float(at, DDI_FOG_START, start);
        Float(at, DDI_FOG_END, end);
        return at;
    }
    u32 Light(u32 slot, u32 type, const std::array<float, 11> &data) {
        u32 at = Add(DDI_CMD_SET_LIGHT, DDI_LIGHT_BYTES);
        U32(at, DDI_LIGHT_SLOT, slot);
        U32(at, DDI_LIGHT_TYPE, type);
        // The eleven floats lie four bytes apart, so the last one starts at DDI_LIGHT_DATA + 40.
        for (unsigned i = 0; i < 11; ++i)
            Float(at, DDI_LIGHT_DATA + 4 * i, data[i]);
        return at;
    }
    u32 Haze(float start, float end) {
        u32 at = Add(DDI_CMD_SET_HAZE, DDI_HAZE_BYTES);
        Float(at, DDI_HAZE_START, start);
        Float(at, DDI_HAZE_END, end);
        return at;
    }
    // desc, caps and memory are places for the answer, filled only when the command runs.
    u32 QueryCaps(u32 adapter, char16_t *desc, u32 descChars, u32 *caps, u32 *memory) {
        u32 at = Add(DDI_CMD_QUERY_CAPS, DDI_CAPS_BYTES);
        U32(at, DDI_CAPS_ADAPTER, adapter);
        U32(at, DDI_CAPS_DESC_CHARS, descChars);
        Addr(at, DDI_CAPS_DESC, desc);
        Addr(at, DDI_CAPS_CAPS, caps);
        Addr(at, DDI_CAPS_VIDEO_MEMORY, memory);
        return at;
    }
    // The answer comes back as width, height, color bits and refresh, in that order; out must
    // outlive the dispatch.
    u32 QueryMode(u32 adapter, u32 index, u32 out[4]) {
        u32 at = Add(DDI_CMD_QUERY_MODE, DDI_MODE_BYTES);
        U32(at, DDI_MODE_ADAPTER, adapter);
        U32(at, DDI_MODE_INDEX, index);
        Addr(at, DDI_MODE_WIDTH, &out[0]);
        Addr(at, DDI_MODE_HEIGHT, &out[1]);
        Addr(at, DDI_MODE_COLOR_BITS, &out[2]);
        Addr(at, DDI_MODE_REFRESH, &out[3]);
        return at;
    }
    u32 Validate(u32 materialId) {
        u32 at = Add(DDI_CMD_VALIDATE_MATERIAL, DDI_VALIDATE_BYTES);
        U32(at, DDI_VALIDATE_SHADER, materialId);
        return at;
    }
    u32 DestroyId(u32 kind, u32 id) {
        u32 at = Add(DDI_CMD_DESTROY_ID, DDI_DESTROY_ID_BYTES);
        U32(at, DDI_DESTROY_ID_TYPE, kind);
        U32(at, DDI_DESTROY_ID_ID, id);
        return at;
    }

    const u8 *Data() const { return m_bytes.data(); }
    u32 Bytes() const { return (u32)m_bytes.size(); }
    // Offsets from before the call no longer name a record.
    void Clear() { m_bytes.clear(); }

private:
    std::vector<u8> m_bytes;
};
