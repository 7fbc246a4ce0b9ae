/*
 * Checks the SHA-1 and SHA-256 digests against published values, against the same data hashed in
 * pieces, and against the system's sha1sum and sha256sum. The program's SHA-1 digest has each
 * 4-byte group reversed, so ProgramOrder converts between that and the usual text, while SHA-256
 * is compared directly. The tool comparison writes its data to files in a test directory and needs
 * both tools on the search path.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptSha.h"
#include "Tests/TestSupport.h"

// POSIX leaves this declaration to the program; RunTool hands the environment on to the child.
extern char **environ;

static std::string Hex(const void *data, size_t bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < bytes; ++k) {
        u8 b = ((const u8 *)data)[k];
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

// The usual SHA-1 digest text in the program's byte order: each 4-byte group reversed.
static std::string ProgramOrder(const std::string &hex) {
    // Eight digits are one 4-byte group: "a9993e36" becomes "363e99a9". Reversing twice restores
    // the text, so the same function converts in both directions. The length must be a multiple of
    // 8.
    std::string out;
    for (size_t word = 0; word < hex.size(); word += 8) {
        for (int k = 3; k >= 0; --k)
            out += hex.substr(word + 2 * k, 2);
    }
    return out;
}

// Gives the digest as the program stores it, not in the usual SHA-1 text order; the caller applies
// ProgramOrder to one side.
static std::string Sha1Hex(const std::string &data) {
    u8 digest[SHA1_DIGEST_BYTES];
    CryptHashBuffer(CPT_ALG_SHA1, digest, (unsigned)data.size(), data.data());
    return Hex(digest, sizeof(digest));
}

static std::string Sha256Hex(const std::string &data) {
    u8 digest[SHA256_DIGEST_BYTES];
    CryptHashBuffer(CPT_ALG_SHA256, digest, (unsigned)data.size(), data.data());
    return Hex(digest, sizeof(digest));
}

// Runs a program (no shell) and returns what it wrote to stdout.
static std::string RunTool(const std::vector<std::string> &args) {
    int fds[2];
    // Failures give empty text, which the caller's comparison then reports.
    if (pipe(fds))
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the write end must become stdout before the
    // original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char *> argv;
    // The pointers refer to the strings in args, which outlive the call. The list must end with a
    // null pointer.
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write end before reading; otherwise the read below would never
    // see the end of the output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof(buf))) > 0;)
        out.append(buf, (size_t)n);
    close(fds[0]);
    if (rc == 0)
        waitpid(pid, nullptr, 0);
    return out;
}

TEST(CptSha, PublishedVectors) {
    struct Vector {
        std::string data;
        const char *sha1;
        const char *sha256;
    };
    const Vector vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // 80 times 8 bytes is 640, exactly ten 64-byte blocks, so the padding takes a block of its
    // own.
    std::string repeated;
    for (int k = 0; k < 80; ++k)
        repeated += "01234567";
    EXPECT_EQ(Sha1Hex(repeated), ProgramOrder("dea356a2cddd90c7a7ecedc5ebb563934f460452"));
    EXPECT_EQ(Sha256Hex(repeated),
              "594847328451bdfa85056225462cc1d867d877fb388df0ce35f25ab5562bfbb5");
    for (const Vector &v : vectors) {
        EXPECT_EQ(Sha1Hex(v.data), ProgramOrder(v.sha1)) << v.data.size();
        EXPECT_EQ(Sha256Hex(v.data), v.sha256) << v.data.size();
    }
    // The program's SHA-1 byte order, written out.
    EXPECT_EQ(Sha1Hex("abc"), "363e99a96a81064771253eba6cc250789dd8d09c");
}

TEST(CptSha, PiecesGiveTheDigestOfTheConcatenation) {
    u8 one[SHA1_DIGEST_BYTES], two[SHA1_DIGEST_BYTES];
    // A C++ array cannot have length zero, so one null entry stands in. With a count of 0 the
    // sizes may be null, and the digest is that of empty data.
    const void *empty[1] = {nullptr};
    CryptHash(CPT_ALG_SHA1, one, 0, nullptr, empty);
    EXPECT_EQ(Hex(one, sizeof(one)), "eea339da0d4b6b5eefbf5532901860950907d8af");

    const unsigned sizes[] = {1, 2};
    const void *datas[] = {"a", "bc"};
    CryptHash(CPT_ALG_SHA1, two, 2, sizes, datas);
    EXPECT_EQ(Hex(two, sizeof(two)), Sha1Hex("abc"));

    // Every split point of a buffer spanning several blocks, in pieces around the block size.
    std::string data;
    for (int k = 0; k < 300; ++k)
        data += (char)(k * 37 + 11);
    std::string whole1 = Sha1Hex(data), whole256 = Sha256Hex(data);
    // The first piece grows by 7 bytes a round, from 0 to 294, and the rest is halved. At split 7
    // the rest is 293, giving pieces of 7, 146 and 147 bytes; at split 0 the first piece is empty.
    for (unsigned split = 0; split <= data.size(); split += 7) {
        unsigned rest = (unsigned)data.size() - split;
        unsigned third = rest / 2;
        const unsigned pieceSizes[] = {split, third, rest - third};
        const void *pieces[] = {data.data(), data.data() + split, data.data() + split + third};
        u8 d1[SHA1_DIGEST_BYTES], d256[SHA256_DIGEST_BYTES];
        CryptHash(CPT_ALG_SHA1, d1, 3, pieceSizes, pieces);
        CryptHash(CPT_ALG_SHA256, d256, 3, pieceSizes, pieces);
        ASSERT_EQ(Hex(d1, sizeof(d1)), whole1) << split;
        ASSERT_EQ(Hex(d256, sizeof(d256)), whole256) << split;
    }
}

// Lengths around the padding boundaries, checked against the system's digest tools.
TEST(CptSha, AgreesWithTheSystemTools) {
    CTestDir dir;
    // Padding adds at least 9 bytes, one marker and an 8-byte length. So 55 bytes still fit one
    // 64-byte block and 56 need a second; 119 fit two and 120 need a third.
    const unsigned lengths[] = {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4109};
    std::vector<std::string> sha1Args = {"sha1sum"}, sha256Args = {"sha256sum"};
    std::vector<std::string> expect1, expect256;
    // A fixed start makes the data the same on each run. The generator carries on from one length
    // to the next, and its 32-bit overflow is intended.
    u32 x = 12345;
    for (unsigned length : lengths) {
        std::string data;
        for (unsigned k = 0; k < length; ++k) {
            x = x * 1103515245 + 12345;
            data += (char)(x >> 23);
        }
        std::string path = dir.File(("f" + std::to_string(length)).c_str());
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before a tool reads it.
        std::ofstream(path, std::ios::binary) << data;
        sha1Args.push_back(path);
        sha256Args.push_back(path);
        // The tools print the digest, two spaces and the path, one line a file in argument order.
        // The expected lines are therefore collected in the order the paths are added.
        expect1.push_back(ProgramOrder(Sha1Hex(data)) + "  " + path + "\n");
        expect256.push_back(Sha256Hex(data) + "  " + path + "\n");
    }
    std::string all1, all256;
    for (size_t k = 0; k < expect1.size(); ++k) {
        all1 += expect1[k];
        all256 += expect256[k];
    }
    // One run of each tool covers the whole list of files.
    EXPECT_EQ(RunTool(sha1Args), all1);
    EXPECT_EQ(RunTool(sha256Args), all256);
}

TEST(CptShaDeathTest, UnknownAlgorithmIsFatal) {
    u8 digest[32];
    // RC4 is a valid algorithm value but not a hash, so it must end in the failing default of the
    // switch.
    EXPECT_EXIT(CryptHashBuffer(CPT_ALG_RC4, digest, 3, "abc"), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'algorithm'");
}
