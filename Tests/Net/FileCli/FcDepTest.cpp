/*
 * Tests the dependency list of downloadable files: parsing its binary form, refusing malformed or
 * cyclic lists, and expanding requested base ids into an order where what a file needs comes
 * before it. The helpers turn records into list bytes, load them and run an expansion, so the
 * tests compare plain id vectors. FcDepLoad adds to a store shared by the whole process, which
 * FcDepGetAll and the expansion read, so a list has to be loaded before anything can be expanded.
 * The last test writes random lists and their expansions to a text file and has a Python script
 * judge them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Net/FileCli/FcDep.h"
#include "Tests/TestSupport.h"

typedef std::vector<u32> Words;
// The deps are base ids, not file ids. Zero can't be one of them, since a zero word ends the
// record in the list.
struct Rec {
    u32 fileId, baseId;
    Words deps;
};

// A list is one version word, then per record the file id, the base id, the dependencies and a
// closing 0. {{0x10, 1, {7}}} gives the words 0, 0x10, 1, 7, 0, which is 20 bytes. Shifting the
// bytes out low end first makes the result little-endian on whatever host runs the test.
static std::vector<u8> ListBytes(const std::vector<Rec> &recs, u32 version = 0) {
    Words w{version};
    for (const Rec &r : recs) {
        w.push_back(r.fileId);
        w.push_back(r.baseId);
        w.insert(w.end(), r.deps.begin(), r.deps.end());
        w.push_back(0);
    }
    std::vector<u8> out(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = (u8)(w[i] >> (8 * b));
    return out;
}

static int Load(const std::vector<u8> &bytes) {
    return FcDepLoad((unsigned)bytes.size(), bytes.data());
}

// The pairs go in with file id 0 and are replaced in place by the expansion, which fills the file
// ids in. The context is freed after the call, so no state passes from one expansion to the next.
static std::vector<FcDepPair> Expand(const Words &baseIds, BOOL noDepend) {
    TArray<FcDepPair> pairs;
    for (u32 b : baseIds)
        pairs.Add({0, b});
    FcDepSortContext *ctx = nullptr;
    FcDepExpand(&pairs, &ctx, noDepend);
    FcDepSortFree(ctx);
    return std::vector<FcDepPair>(pairs.begin(), pairs.end());
}

static Words BaseIds(const std::vector<FcDepPair> &pairs) {
    Words out;
    for (const FcDepPair &p : pairs)
        out.push_back(p.baseId);
    return out;
}

// The loaded records outlive a test, and loading a base id twice is an error, so the store is
// emptied on both sides of each test.
class FcDepTest : public ::testing::Test {
protected:
    void SetUp() override { FcDepFreeAll(); }
    void TearDown() override { FcDepFreeAll(); }
};

TEST_F(FcDepTest, FormatErrorsAndRefusalsLoadNothing) {
    struct Case {
        const char *what;
        std::vector<u8> bytes;
        int code;
    };
    std::vector<u8> truncated = ListBytes({{0x10, 1, {}}});
    // One empty record is 4 words, 16 bytes; cutting it to 12 removes just the closing 0.
    truncated.resize(truncated.size() - 4);
    std::vector<u8> shortRecord = ListBytes({{0x10, 1, {}}});
    // Growing 16 bytes to 20 leaves 4 zero bytes after a complete record, too few for the two ids
    // of another.
    shortRecord.resize(shortRecord.size() + 4);
    const Case cases[] = {
        {"three bytes", {0, 0, 0}, FCDEP_ERR_SHORT},
        {"record tail under 8 bytes", shortRecord, FCDEP_ERR_SHORT},
        {"version 1", ListBytes({}, 1), FCDEP_ERR_VERSION},
        {"file id 0", ListBytes({{0x10, 1, {}}, {0, 2, {}}}), FCDEP_ERR_FILE_ID},
        {"base id 0", ListBytes({{0x10, 1, {}}, {0x11, 0, {}}}), FCDEP_ERR_BASE_ID},
        {"retired base id", ListBytes({{0x80000010, 0x80000001, {}}}), FCDEP_ERR_BASE_ID},
        {"retired file id", ListBytes({{0x80000010, 1, {}}}), FCDEP_ERR_FILE_ID},
        {"file id below its base", ListBytes({{0x10, 0x20, {}}}), FCDEP_ERR_FILE_ID},
        {"file id equal to its base", ListBytes({{0x20, 0x20, {}}}), FCDEP_ERR_FILE_ID},
        {"no terminator", truncated, FCDEP_ERR_TERMINATOR},
        {"duplicate base id", ListBytes({{0x10, 1, {}}, {0x11, 1, {}}}), FCDEP_ERR_DUPLICATE},
        {"dependency without record", ListBytes({{0x10, 1, {7}}}), FCDEP_ERR_MISSING},
        {"self cycle", ListBytes({{0x10, 1, {1}}}), FCDEP_ERR_CYCLE},
        {"long cycle", ListBytes({{0x10, 1, {2}}, {0x11, 2, {3}}, {0x12, 3, {1}}, {0x13, 4, {1}}}),
         FCDEP_ERR_CYCLE},
    };
    CTestLog log;
    for (const Case &c : cases) {
        // The cases share one store without clearing it between them, so a refused list that left
        // records behind would show up in the count below.
        EXPECT_EQ(Load(c.bytes), c.code) << c.what;
        TArray<FcDepPair> all;
        FcDepGetAll(&all);
        EXPECT_EQ(all.Count(), 0u) << c.what << ": a refused list loads nothing";
    }
    std::vector<std::string> lines = log.Take();
    auto logged = [&](const char *text) {
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    // Text of the failed check from the duplicate base id case.
    EXPECT_TRUE(logged("!s_fileDeps.Find(THashKeyVal<unsigned>(baseId))"));
    // From the case of the missing record: first the dependency not found, 7, then the file and
    // base id of the record naming it, 0x10 and 1.
    EXPECT_TRUE(logged("FcDep (0x7, 0x10:0x1)"));

    // A second list may not repeat a loaded base id, but may name loaded records.
    ASSERT_EQ(Load(ListBytes({{0x10, 1, {}}})), FCDEP_OK);
    EXPECT_EQ(Load(ListBytes({{0x20, 1, {}}})), FCDEP_ERR_DUPLICATE);
    EXPECT_EQ(Load(ListBytes({{0x21, 2, {1}}})), FCDEP_OK);
    EXPECT_EQ(BaseIds(Expand({2}, FALSE)), (Words{1, 2}));
}

TEST_F(FcDepTest, StrictParseReportsCodesAndAppendsInFileOrder) {
    std::vector<u8> good = ListBytes({{0x30, 3, {1}}, {0x10, 1, {}}});
    TArray<FcDepPair> pairs;
    // An entry already in the array shows that the parse appends: it stays at index 0 and the two
    // records land at 1 and 2.
    pairs.Add({9, 9});
    EXPECT_EQ(FcDepParseStrict((unsigned)good.size(), good.data(), &pairs), FCDEP_OK);
    ASSERT_EQ(pairs.Count(), 3u);
    EXPECT_EQ(pairs[1].fileId, 0x30u);
    EXPECT_EQ(pairs[2].baseId, 1u);

    CTestLog log;
    std::vector<u8> bad = ListBytes({{0x30, 3, {1}}}, 5);
    EXPECT_EQ(FcDepParseStrict((unsigned)bad.size(), bad.data(), &pairs), FCDEP_ERR_VERSION);
    // The refused list adds no pairs, so the count is still 3 from the good one.
    EXPECT_EQ(pairs.Count(), 3u);
    bool logged = false;
    for (const std::string &line : log.Take())
        logged = logged || line.find("FcDep2") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(FcDepTest, ExpansionEdgeCases) {
    // 10: leaf. Diamond: 4 needs 2 and 3, both need 1. 5 needs 4 and 10.
    ASSERT_EQ(Load(ListBytes({{0x101, 1, {}}, {0x102, 2, {1}}, {0x103, 3, {1}},
                              {0x104, 4, {2, 3}}, {0x105, 5, {4, 10}}, {0x10a, 10, {}}})),
              FCDEP_OK);
    ASSERT_EQ(Load(ListBytes({})), FCDEP_OK);  // 4 bytes: no records

    struct Case {
        const char *what;
        Words request;
        BOOL noDepend;
        Words expect;
    };
    // Dependencies are taken last to first. For 4, which needs {2, 3}, 3 comes first and pulls in
    // 1, giving 1, 3; then 2, whose 1 is already out; then 4 itself. Requests, by contrast, are
    // taken first to last, so {10, 4} starts with 10.
    const Case cases[] = {
        {"leaf", {10}, FALSE, {10}},
        {"diamond: the last dependency first, the shared one once", {4}, FALSE, {1, 3, 2, 4}},
        {"two levels", {5}, FALSE, {10, 1, 3, 2, 4, 5}},
        {"first request first", {10, 4}, FALSE, {10, 1, 3, 2, 4}},
        {"no depend keeps request order", {4, 1, 5}, TRUE, {4, 1, 5}},
        {"unknown ids dropped", {77, 2, 78}, FALSE, {1, 2}},
        {"repeat emitted once", {2, 2, 1}, FALSE, {1, 2}},
        {"nothing known", {99}, FALSE, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BaseIds(Expand(c.request, c.noDepend)), c.expect) << c.what;

    std::vector<FcDepPair> pairs = Expand({3}, FALSE);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].fileId, 0x103u);

    TArray<FcDepPair> all;
    FcDepGetAll(&all);
    EXPECT_EQ(BaseIds(std::vector<FcDepPair>(all.begin(), all.end())), (Words{1, 2, 3, 4, 5, 10}));

    // A sort context serves several expansions.
    FcDepSortContext *ctx = nullptr;
    // Both passes must give the full 1, 3, 2, 4. If the context still counted those ids as emitted
    // after the first pass, the second would come out short.
    for (int i = 0; i < 2; ++i) {
        TArray<FcDepPair> p;
        p.Add({0, 4});
        FcDepExpand(&p, &ctx, FALSE);
        EXPECT_EQ(p.Count(), 4u);
    }
    FcDepSortFree(ctx);
    FcDepSortFree(nullptr);
}

// Random acyclic lists checked by an independent reference: Python's graphlib confirms that each
// expansion is a valid order of exactly the requested closure, the first request's files first.
TEST_F(FcDepTest, RandomAcyclicListsAgainstGraphlib) {
    CTestDir dir;
    std::string report;
    // The fixed seed makes the generator yield the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 rng(28);
    for (unsigned records : {200u, 700u, 2000u}) {
        FcDepFreeAll();
        // Base ids in a shuffled order; a record depends only on records earlier in topo order.
        std::vector<u32> ids(records);
        for (unsigned i = 0; i < records; ++i)
            ids[i] = 0x2000 + i * 7;
        std::shuffle(ids.begin(), ids.end(), rng);
        std::vector<Rec> recs;
        for (unsigned i = 0; i < records; ++i) {
            Rec r{0x90000 + i, ids[i], {}};
            // The first record has nothing before it to depend on, and the test on i also keeps
            // rng() % i from dividing by zero.
            unsigned deps = i ? rng() % 5 : 0;
            for (unsigned d = 0; d < deps; ++d) {
                u32 dep = ids[rng() % i];
                if (std::find(r.deps.begin(), r.deps.end(), dep) == r.deps.end())
                    r.deps.push_back(dep);
            }
            recs.push_back(r);
        }
        std::vector<Rec> fileOrder = recs;
        // In the shuffled list a record may stand before the ones it needs, so loading can't rely
        // on list order.
        std::shuffle(fileOrder.begin(), fileOrder.end(), rng);
        ASSERT_EQ(Load(ListBytes(fileOrder)), FCDEP_OK);

        // A cycle added to the same list is refused.
        // Some record r needs d: d needing r closes a cycle.
        std::vector<Rec> cyclic = fileOrder;
        // The search runs from the end over recs, not the copy being changed, so r keeps its
        // original deps and deps[0] exists.
        const Rec &r = *std::find_if(recs.rbegin(), recs.rend(), [](const Rec &x) { return !x.deps.empty(); });
        for (Rec &x : cyclic)
            if (x.baseId == r.deps[0])
                x.deps.push_back(r.baseId);
        // Without this the cyclic list would repeat base ids that are already loaded, and the
        // cycle would not be the sole reason to refuse it.
        FcDepFreeAll();
        EXPECT_EQ(Load(ListBytes(cyclic)), FCDEP_ERR_CYCLE);
        ASSERT_EQ(Load(ListBytes(fileOrder)), FCDEP_OK);

        // The report has one line per item: E for a record and its dependencies, Q for a request,
        // R for its expansion. END makes the script forget the edges, because the next list reuses
        // the same base ids with other dependencies.
        for (const Rec &r : recs) {
            report += "E " + std::to_string(r.baseId);
            for (u32 d : r.deps)
                report += " " + std::to_string(d);
            report += "\n";
        }
        for (int q = 0; q < 20; ++q) {
            Words request;
            for (unsigned k = 1 + rng() % 4; k--;)
                request.push_back(ids[rng() % records]);
            report += "Q";
            for (u32 b : request)
                report += " " + std::to_string(b);
            report += "\nR";
            for (const FcDepPair &p : Expand(request, FALSE)) {
                report += " " + std::to_string(p.baseId);
                // Record i was built with file id 0x90000 + i and base id ids[i], so the position
                // of a base id in ids gives the file id expected.
                EXPECT_EQ(p.fileId, 0x90000 + (unsigned)(std::find(ids.begin(), ids.end(), p.baseId) - ids.begin()));
            }
            report += "\n";
        }
        report += "END\n";
    }
    std::string input = dir.File("expansions.txt");
    TestWriteFile(input, report);
    // The script rebuilds the closure by walking the edges, then checks that the result holds
    // exactly those ids once each, that no dependency stands after its user, and that the closure
    // of request[0] fills the front. prepare() raises an error if the closure has a cycle. The
    // verdict goes to the path in argv[1]: a count of R lines, or the first error.
    std::string script = R"(
import graphlib, sys
def check(edges, request, result):
    closure, todo = set(), list(request)
    while todo:
        b = todo.pop()
        if b not in closure:
            closure.add(b)
            todo.extend(edges[b])
    if sorted(result) != sorted(closure) or len(set(result)) != len(result):
        return 'not the closure'
    pos = {b: i for i, b in enumerate(result)}
    ts = graphlib.TopologicalSorter({b: [d for d in edges[b]] for b in closure})
    ts.prepare()
    for b in closure:
        if any(pos[d] > pos[b] for d in edges[b]):
            return 'a file before what it needs'
    first, todo = set(), [request[0]]
    while todo:
        b = todo.pop()
        if b not in first:
            first.add(b)
            todo.extend(edges[b])
    if set(result[:len(first)]) != first:
        return 'the first request is not first'
    return None
edges, out, request, errors = {}, [], None, []
for line in open(')" + input + R"('):
    f = line.split()
    if f[0] == 'E':
        edges[int(f[1])] = [int(x) for x in f[2:]]
    elif f[0] == 'Q':
        request = [int(x) for x in f[1:]]
    elif f[0] == 'R':
        why = check(edges, request, [int(x) for x in f[1:]])
        if why:
            errors.append(why)
        out.append(1)
    else:
        edges = {}
open(sys.argv[1], 'w').write('ok %d' % len(out) if not errors else errors[0])
)";
    // Three lists with 20 requests each make 60, so a lost result line fails the test as well as a
    // wrong order.
    EXPECT_EQ(TestPythonOutput(script.c_str()), "ok 60");
}
