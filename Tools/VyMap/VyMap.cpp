// vymap: loads a map the way the client does and draws frames of it.
//
//   vymap [--archive PATH] (--map ID|null | --disk FILE) [--frames N] [--eye X,Y,Z]
//         [--target X,Y,Z] [--capture FILE] [--dump-heights FILE] [--step DX,DY[,N]]
//         [--terrain-stats] [--zones-stats] [--env-stats] [--dump-mesh FILE] [--tex-quality Q]
//         [--lod-scale S] [--query X,Y,R ...] [--lift FILE]
//
// PATH becomes the default archive (committed and closed at exit). MapCreate runs on the map
// (ID decimal or 0x-hex; "null" is the empty default map) and stdout gets
// "map rect=X0,Y0,X1,Y1 starts=N0,N1,N2"; then N frames (default 1) run on the device VY_GFX
// picks: update, both passes, the list drawn and presented, and a line "frame I MS". --capture
// saves the last frame; --dump-heights writes the terrain's heights after the frames, row by row
// as little-endian f32. --step moves eye and target by (DX, DY) in each of the first N frames
// (default all). --terrain-stats adds "units=U" (terrain work units spent) to each frame line and
// prints "terrain built=B installed=I triangles=T" after the frames; --zones-stats prints after
// the frames "zones placements=N0,N1 clusters=C0,C1", the ground cover the two passes list (a map
// without zones prints zeros); --dump-mesh writes a line
// "active CX0 CY0 CX1 CY1" and then every installed terrain triangle, the nine coordinates of its
// corners. --tex-quality (0-4) and --lod-scale set the terrain preferences before the map loads.
// Each --query (in the order given) prints after the frames
// "query altitude=A found=F normal=NX,NY,NZ mesh=M": the terrain's altitude under the circle
// with its found flag and ground normal, and the altitude over the terrain as drawn. Each --pick
// X,Y,Z,DX,DY,DZ,D then prints "pick hit=H distance=D" from MapQueryTerrainIntersect: the ray from
// (X, Y, Z) along the unit direction, searched for at most D units. The log goes
// to stderr. --env-stats prints after the frames "water technique=T caps=0xC backbuffer=WxH
// reflection=WxH" (caps: the device's capability metric; reflection 0x0 when there is no target),
// then "env fogstart=S fogend=E draw=D", the environment's evaluated fog and draw distance.
// --lift FILE reads eyes, one "X Y Z" a line, and prints for each "lift Z": its z after the
// camera's lift out of the terrain (CamLiftOutOfTerrain, radius 50) on the loaded map; a line
// that is not three numbers fails (exit 1) after the lines before it.
// Exit 0 done, 1 failed, 2 usage.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Ui/Game/CamRig.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFile.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TerrainChunk.h"
#include "Engine/Map/Terrain/TerrainRecord.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Services/PostProc/PostProc.h"

static void LogToStderr(unsigned severity, const char16_t *text) {
    static const char *const s_types[] = {"Debug", "Perf", "Error", "Fatal"};
    char utf8[LOG_MAX_CHARS * 3];
    OsStrToAnsi(utf8, text, (int)sizeof(utf8));
    fprintf(stderr, "vymap: %s: %s\n", severity < 4 ? s_types[severity] : "Log", utf8);
}

static int Usage(const char *why) {
    fprintf(stderr,
            "vymap: %s\nusage: vymap [--archive PATH] (--map ID|null | --disk FILE) [--frames N]\n"
            "             [--eye X,Y,Z] [--target X,Y,Z] [--capture FILE] [--dump-heights FILE]\n"
            "             [--query X,Y,R ...] [--pick X,Y,Z,DX,DY,DZ,D ...] [--lift FILE]\n",
            why);
    return 2;
}

static bool ParseVector(const char *text, Coord3f *out) {
    char tail;
    return sscanf(text, "%f,%f,%f%c", &out->x, &out->y, &out->z, &tail) == 3;
}

struct Pick {
    Coord3f origin, direction;
    float distance;
};

static bool ParsePick(const char *text, Pick *out) {
    char tail;
    return sscanf(text, "%f,%f,%f,%f,%f,%f,%f%c", &out->origin.x, &out->origin.y, &out->origin.z,
                  &out->direction.x, &out->direction.y, &out->direction.z, &out->distance,
                  &tail) == 7;
}

// Empty when the text is not valid UTF-8.
static std::u16string Utf16(const char *utf8) {
    std::vector<char16_t> out(strlen(utf8) + 1);
    if (!OsStrFromUtf8Strict(out.data(), utf8, out.size()))
        return std::u16string();
    return std::u16string(out.data());
}

static bool ParseStep(const char *text, float *dx, float *dy, unsigned *frames) {
    char tail;
    unsigned n = 0;
    int got = sscanf(text, "%f,%f,%u%c", dx, dy, &n, &tail);
    if (got == 2) {
        *frames = ~0u;
        return std::isfinite(*dx) && std::isfinite(*dy);
    }
    *frames = n;
    return got == 3 && std::isfinite(*dx) && std::isfinite(*dy);
}

// Visits the installed triangles of the active chunks: each corner's position.
template <class F>
static void ForEachTerrainTriangle(ClientTerrain *terrain, F visit) {
    const Rect2u r = terrain->update.m_activeRect;
    for (u32 cy = r.y0; cy < r.y1; ++cy)
        for (u32 cx = r.x0; cx < r.x1; ++cx) {
            const Coord2u c = {cx, cy};
            TerrainChunk *chunk = TerrainChunkGet(&terrain->chunkMgr, &c);
            if (!chunk || !chunk->model || !chunk->geoset)
                continue;
            const u32 id = GrGeosetGetId(GrGeosetFromHandle(chunk->geoset));
            u32 indexCount, vertexCount, fvf;
            const u16 *indices;
            const void *vertices;
            GrGeosetGetIndexInfo(id, &indexCount, &indices, &vertexCount);
            GrGeosetGetVertexInfo(id, &vertexCount, &vertices, &fvf);
            const u32 stride = GrFvfGetVertexSize(fvf);
            for (u32 i = 0; i + 2 < indexCount; i += 3) {
                float p[3][3];
                for (u32 k = 0; k < 3; ++k)
                    memcpy(p[k], (const u8 *)vertices + (size_t)stride * indices[i + k], sizeof p[k]);
                visit(p);
            }
        }
}

static void PrintTerrainStats(ClientTerrain *terrain) {
    u32 built = 0, installed = 0;
    u64 triangles = 0;
    for (TerrainChunk *chunk : terrain->chunkMgr.m_chunks) {
        if (!chunk)
            continue;
        built += chunk->FlagTest(CHUNK_FLAG_BUILT) ? 1 : 0;
        installed += chunk->model ? 1 : 0;
    }
    ForEachTerrainTriangle(terrain, [&](const float (*)[3]) { ++triangles; });
    printf("terrain built=%u installed=%u triangles=%llu\n", built, installed,
           (unsigned long long)triangles);
}

static bool DumpMesh(ClientTerrain *terrain, const char *path) {
    FILE *f = fopen(path, "w");
    if (!f) {
        fprintf(stderr, "vymap: the mesh could not be written to %s\n", path);
        return false;
    }
    const Rect2u r = terrain->update.m_activeRect;
    fprintf(f, "active %u %u %u %u\n", r.x0, r.y0, r.x1, r.y1);
    ForEachTerrainTriangle(terrain, [&](const float (*p)[3]) {
        fprintf(f, "%.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", (double)p[0][0],
                (double)p[0][1], (double)p[0][2], (double)p[1][0], (double)p[1][1], (double)p[1][2],
                (double)p[2][0], (double)p[2][1], (double)p[2][2]);
    });
    bool ok = !ferror(f);
    if (fclose(f))
        ok = false;
    if (!ok)
        fprintf(stderr, "vymap: the mesh could not be written to %s\n", path);
    return ok;
}

// The current terrain's heights, row by row, little-endian f32.
static bool DumpHeights(const char *path) {
    Coord2u dims;
    TArray<float> heights;
    TerrainGetGridData(MapGetCurrent()->terrain, &dims, &heights);
    std::vector<u8> bytes(heights.Count() * 4);
    for (u32 i = 0; i < heights.Count(); ++i)
        StoreU32Le(bytes.data() + 4 * i, std::bit_cast<u32>(heights[i]));
    FILE *f = fopen(path, "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f))
        ok = false;
    if (!ok)
        fprintf(stderr, "vymap: the heights could not be written to %s\n", path);
    return ok;
}

// The rig's radius for the eye.
constexpr float kLiftRadius = 50;

static bool PrintLifts(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "vymap: cannot read the eyes in %s\n", path);
        return false;
    }
    char line[256];
    unsigned number = 0;
    bool ok = true;
    while (fgets(line, sizeof line, f)) {
        ++number;
        Coord3f eye;
        char tail[2];
        if (sscanf(line, "%f %f %f %1s", &eye.x, &eye.y, &eye.z, tail) != 3) {
            fprintf(stderr, "vymap: %s:%u: not X Y Z\n", path, number);
            ok = false;
            break;
        }
        CamLiftOutOfTerrain(&eye, kLiftRadius);
        printf("lift %.9g\n", (double)eye.z);
    }
    if (ferror(f))
        ok = false;
    fclose(f);
    return ok;
}

int main(int argc, char **argv) {
    const char *archivePath = nullptr, *mapArg = nullptr, *diskArg = nullptr, *capture = nullptr,
               *heightsPath = nullptr, *meshPath = nullptr, *liftPath = nullptr;
    unsigned frames = 1, stepFrames = 0;
    float stepX = 0, stepY = 0;
    bool terrainStats = false;
    bool zonesStats = false;
    bool envStats = false;
    long texQuality = -1;
    float lodScale = 0;
    std::vector<Coord3f> queries;
    std::vector<Pick> picks;
    Coord3f eye = {0, -2000, -1500}, target = {0, 0, 0};
    for (int i = 1; i < argc; ++i) {
        const char *opt = argv[i];
        if (!strcmp(opt, "--terrain-stats")) {
            terrainStats = true;
            continue;
        }
        if (!strcmp(opt, "--zones-stats")) {
            zonesStats = true;
            continue;
        }
        if (!strcmp(opt, "--env-stats")) {
            envStats = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage("an option without its value");
        const char *value = argv[++i];
        char *end = nullptr;
        if (!strcmp(opt, "--archive")) {
            archivePath = value;
        } else if (!strcmp(opt, "--map")) {
            mapArg = value;
        } else if (!strcmp(opt, "--disk")) {
            diskArg = value;
        } else if (!strcmp(opt, "--frames")) {
            unsigned long n = strtoul(value, &end, 10);
            if (!*value || *end || n < 1 || n > 100000)
                return Usage("--frames takes a count from 1 to 100000");
            frames = (unsigned)n;
        } else if (!strcmp(opt, "--eye")) {
            if (!ParseVector(value, &eye))
                return Usage("--eye takes X,Y,Z");
        } else if (!strcmp(opt, "--target")) {
            if (!ParseVector(value, &target))
                return Usage("--target takes X,Y,Z");
        } else if (!strcmp(opt, "--capture")) {
            capture = value;
        } else if (!strcmp(opt, "--dump-heights")) {
            heightsPath = value;
        } else if (!strcmp(opt, "--step")) {
            if (!ParseStep(value, &stepX, &stepY, &stepFrames))
                return Usage("--step takes DX,DY[,N]");
        } else if (!strcmp(opt, "--dump-mesh")) {
            meshPath = value;
        } else if (!strcmp(opt, "--tex-quality")) {
            texQuality = strtol(value, &end, 10);
            if (!*value || *end || texQuality < 0 || texQuality >= MAP_PREF_TEX_QUALITY_TERM)
                return Usage("--tex-quality takes 0 to 4");
        } else if (!strcmp(opt, "--lod-scale")) {
            lodScale = strtof(value, &end);
            if (!*value || *end || !(lodScale > 0) || !std::isfinite(lodScale))
                return Usage("--lod-scale takes a positive number");
        } else if (!strcmp(opt, "--query")) {
            Coord3f circle;
            if (!ParseVector(value, &circle) || circle.z < 0)
                return Usage("--query takes X,Y,R with R at least 0");
            queries.push_back(circle);
        } else if (!strcmp(opt, "--lift")) {
            liftPath = value;
        } else if (!strcmp(opt, "--pick")) {
            Pick pick;
            if (!ParsePick(value, &pick))
                return Usage("--pick takes X,Y,Z,DX,DY,DZ,D");
            picks.push_back(pick);
        } else {
            return Usage("unknown option");
        }
    }
    if (!mapArg == !diskArg)
        return Usage("give --map or --disk");

    std::u16string mapName;
    if (diskArg) {
        mapName = Utf16(diskArg);
        if (mapName.empty())
            return Usage("the file name is not valid UTF-8");
    } else if (!strcmp(mapArg, "null")) {
        mapName = u"(null)";
    } else {
        char *end = nullptr;
        unsigned long long id = strtoull(mapArg, &end, 0);
        if (!*mapArg || *end || id < 1 || id > FILE_MAX_PATH_ID)
            return Usage("--map takes a file id (decimal or 0x-hex) or null");
        char16_t path[3];
        FileMakeArchivePath((u32)id, path);
        mapName.assign(path, 2);
    }

    LogAddHandler(LogToStderr);
    ProgramRegisterModules();

    HArchive archive = nullptr;
    if (archivePath) {
        int error = 0;
        archive = FileOpenArchive(Utf16(archivePath).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                  &error, nullptr);
        if (!archive) {
            fprintf(stderr, "vymap: cannot open the archive %s (%d)\n", archivePath, error);
            return 1;
        }
        // Set on the default context, before the program's own.
        FileSetDefaultArchive(archive);
    }
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);

    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
    if (!device) {
        fprintf(stderr, "vymap: no graphics device\n");
        return 1;
    }
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceValidate(device);

    if (texQuality >= 0)
        MapSetPref(MAP_PREF_TEX_QUALITY, (u32)texQuality);
    if (lodScale > 0)
        TerrainSetLodScale(nullptr, lodScale);
    MapCreate(mapName.c_str(), 0, nullptr, nullptr);
    float rect[4];
    MapGetRect(rect);
    printf("map rect=%g,%g,%g,%g starts=%u,%u,%u\n", (double)rect[0], (double)rect[1],
           (double)rect[2], (double)rect[3], MapGetMissionStartCount(0), MapGetMissionStartCount(1),
           MapGetMissionStartCount(2));
    fflush(stdout);

    const Coord3f up = {0, 0, -1};
    const float frustum[4] = {-1000, -750, 1000, 750};
    TArray<HGrModel> models;
    for (unsigned frame = 0; frame < frames; ++frame) {
        auto start = std::chrono::steady_clock::now();
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 100000);
        Coord3f direction;
        MapUpdate(1.0f / 30, &eye, &target, &up, &direction);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        float time = (float)frame / 30;
        MapRenderBackground(time, 0, nullptr);
        int clear = 0;
        u32 clearColor = 0;
        MapRenderScene(time, &models, nullptr, &clear, &clearColor);
        PostProcRenderScene(&models, nullptr, clear, &clearColor);
        models.SetCount(0);
        GrDevicePresent(device);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
        if (terrainStats)
            printf("frame %u %.3f units=%llu\n", frame, ms,
                   (unsigned long long)MapGetCurrent()->terrain->update.m_unitsSpent);
        else
            printf("frame %u %.3f\n", frame, ms);
        fflush(stdout);
        if (frame < stepFrames) {
            eye.x += stepX;
            eye.y += stepY;
            target.x += stepX;
            target.y += stepY;
        }
    }

    int status = 0;
    if (capture) {
        u32 dims[2] = {GrDeviceGetMetric(device, GR_METRIC_WIDTH),
                       GrDeviceGetMetric(device, GR_METRIC_HEIGHT)};
        std::vector<u32> bits((size_t)dims[0] * dims[1]);
        GrDeviceCaptureScreen(device, GR_FORMAT_ARGB8888, dims, bits.data());
        Coord2u size = {dims[0], dims[1]};
        void *levels[1] = {bits.data()};
        if (!dims[0] || !dims[1] ||
            !GrImageSave(Utf16(capture).c_str(), levels, nullptr, GR_FORMAT_ARGB8888, &size, 1)) {
            fprintf(stderr, "vymap: the frame could not be saved to %s\n", capture);
            status = 1;
        }
    }

    if (heightsPath && !DumpHeights(heightsPath))
        status = 1;
    if (terrainStats)
        PrintTerrainStats(MapGetCurrent()->terrain);
    if (zonesStats) {
        unsigned placements[2] = {0, 0}, clusters[2] = {0, 0};
        if (MapGetCurrent()->zones)
            ZonesGetRenderCounts(MapGetCurrent()->zones, placements, clusters);
        printf("zones placements=%u,%u clusters=%u,%u\n", placements[0], placements[1], clusters[0],
               clusters[1]);
    }
    if (meshPath && !DumpMesh(MapGetCurrent()->terrain, meshPath))
        status = 1;

    if (envStats) {
        MapWater *water = MapGetCurrent()->water;
        const Coord2u reflection = MapWaterGetReflectionSize(water);
        printf("water technique=%u caps=0x%x backbuffer=%ux%u reflection=%ux%u\n",
               MapWaterGetTechnique(water), GrDeviceGetMetric(device, GR_METRIC_CAPS),
               GrDeviceGetMetric(device, GR_METRIC_WIDTH), GrDeviceGetMetric(device, GR_METRIC_HEIGHT),
               reflection.x, reflection.y);
        EnvElement *env = MapGetCurrent()->environment;
        float fogStart, fogEnd;
        EnvGetFogRange(env, &fogStart, &fogEnd);
        printf("env fogstart=%g fogend=%g draw=%g\n", (double)fogStart, (double)fogEnd,
               (double)EnvGetDrawDistance(env));
    }

    for (const Coord3f &q : queries) {
        ClientTerrain *terrain = MapGetCurrent()->terrain;
        const float circle[3] = {q.x, q.y, q.z};
        float altitude = 0, mesh = 0;
        Coord3f normal = {};
        BOOL found = TerrainQueryAltitude(terrain, circle, &altitude, &normal);
        TerrainQueryMeshAltitude(terrain, circle, &mesh);
        printf("query altitude=%.9g found=%d normal=%.9g,%.9g,%.9g mesh=%.9g\n", (double)altitude,
               found ? 1 : 0, (double)normal.x, (double)normal.y, (double)normal.z, (double)mesh);
    }

    for (const Pick &p : picks) {
        float distance = p.distance;
        const BOOL hit = MapQueryTerrainIntersect(&p.origin, &p.direction, &distance);
        printf("pick hit=%d distance=%.9g\n", hit ? 1 : 0, (double)distance);
    }

    if (liftPath && !PrintLifts(liftPath))
        status = 1;

    MapDestroy();
    HandleClose(device);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    if (archive) {
        FileArchiveSetAutoFlush(archive, TRUE);
        HandleClose(archive);
    }
    return status;
}
