// The wizard page chain against the independent model in UiInterfaceStateModel.py (hand-picked
// walks and 1,000 seeded random operations), and the fatal checks of its misuse.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Ui/Shared/UiInterfaceState.h"
#include "Tests/TestSupport.h"

namespace UiInterfaceStateTestNs {

// Each walk is one line of text: page count, first page, then operations such as s1 or n. A Python
// script replays the walks and prints every one with its expected trace; Trace replays the same
// text on a real UiInterfaceState and ExpectModelAgrees compares the two strings, so both sides
// must format tokens identically. Misuse cannot go through this path because a failed check ends
// the process, so the last test runs those cases as death tests.
const char *const kModel = VY_SOURCE_DIR "/Tests/Client/Ui/Shared/UiInterfaceStateModel.py";

// Runs the model with the given arguments after its output path; its "walk|trace" lines.
std::vector<std::string> ModelLines(const std::string &args) {
    // args is pasted in as Python source, so it has to be a list literal such as "['7', '1000']".
    // The argv[1] kept in front of it is the output path, and run_name makes the script's main
    // guard fire.
    const std::string script = std::string("import runpy, sys; sys.argv = ['model', sys.argv[1]] + ") + args +
                               "; runpy.run_path('" + kModel + "', run_name='__main__')";
    std::istringstream text(TestPythonOutput(script.c_str()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::string Token(const char *result, const UiInterfaceState &chain) {
    return std::string(result) + ":" + std::to_string(chain.GetState()) + ":" + std::to_string(chain.GetNextState()) +
           ":" + std::to_string(chain.GetPrevState());
}

// The walk's trace in the model's format; *ops counts the operations.
std::string Trace(const std::string &walk, unsigned *ops = nullptr) {
    // For "4 0 s1 n b" the trace holds seven space-separated parts: three operation tokens, then
    // one link pair for each of the four pages.
    std::istringstream words(walk);
    u32 count, initial;
    words >> count >> initial;
    UiInterfaceState chain(count, initial);
    std::string trace;
    for (std::string op; words >> op;) {
        // The number follows the letter directly, so "s-1" parses as -1 and becomes 0xFFFFFFFF as
        // a u32; n and b carry none and ignore the 0.
        const u32 arg = op.size() > 1 ? (u32)std::stoi(op.substr(1)) : 0;
        std::string result = "-";
        switch (op[0]) {
        case 's': chain.SetNext(arg); break;
        case 'n': result = std::to_string(chain.Next()); break;
        case 'b': result = std::to_string(chain.Back()); break;
        case 'g': result = std::to_string(chain.GoTo(arg)); break;
        case 't': chain.SetState(arg); break;
        default: ADD_FAILURE() << "op " << op; break;
        }
        trace += (trace.empty() ? "" : " ") + Token(result.c_str(), chain);
        if (ops)
            ++*ops;
    }
    // The tokens show just the current page's links, so this visits every page to catch a link
    // changed elsewhere. It relies on SetState leaving links alone, and these visits are not added
    // to *ops.
    for (u32 s = 0; s < count; ++s) {
        chain.SetState(s);
        trace += (trace.empty() ? "" : " ") + std::to_string(chain.GetNextState()) + "," +
                 std::to_string(chain.GetPrevState());
    }
    return trace;
}

void ExpectModelAgrees(const std::vector<std::string> &lines, unsigned *ops = nullptr) {
    for (const std::string &line : lines) {
        const size_t bar = line.find('|');
        // A failed ASSERT leaves this helper but not the calling test, and the remaining lines go
        // unchecked.
        ASSERT_NE(bar, std::string::npos) << line;
        EXPECT_EQ(Trace(line.substr(0, bar), ops), line.substr(bar + 1)) << line.substr(0, bar);
    }
}

TEST(UiInterfaceStateTest, WalksAgreeWithTheModel) {
    const struct {
        const char *what, *walk;
    } walks[] = {
        {"a new chain has no links", "5 2"},
        {"set next, next, back: back keeps the next link", "4 0 s1 n b"},
        {"a three-page wizard forward and back out", "4 0 s1 n s2 n s3 n b b b"},
        {"detour in the middle: back still leads before it", "5 0 s1 n s2 n g3 b n s4 n b b"},
        {"detour from a first page touches no other page", "4 1 s3 g2 g0"},
        {"detour to the current page changes nothing", "3 1 s2 g1"},
        {"next of -1 ends the wizard", "3 0 s1 n s-1"},
        {"set state jumps and keeps every link", "4 0 s1 n s2 t3 t1 n b"},
        {"a page reached twice takes its newest prev", "4 0 s2 n t1 s2 n b"},
    };
    CTestDir dir;
    const std::string in = dir.File("walks.txt");
    std::string text;
    for (const auto &w : walks)
        text += std::string(w.walk) + "\n";
    TestWriteFile(in, text);
    const std::vector<std::string> lines = ModelLines("['" + in + "']");
    // Without this check, missing output lines would pass unnoticed, since the comparison loops
    // over whatever the model returned.
    ASSERT_EQ(lines.size(), arrsize(walks));
    ExpectModelAgrees(lines);
}

TEST(UiInterfaceStateTest, SeededRandomWalksAgreeWithTheModel) {
    const std::vector<std::string> lines = ModelLines("['7', '1000']");
    ASSERT_FALSE(lines.empty());
    unsigned ops = 0;
    ExpectModelAgrees(lines, &ops);
    // ops runs on across all the lines, so this proves that the walks together hold the 1000
    // operations asked for.
    EXPECT_EQ(ops, 1000u);
}

// The expected texts are regular expressions, hence the escaped parentheses. They also tell the
// checks apart: a bad page to move to fails on newState, a bad link on fromState.
TEST(UiInterfaceStateDeathTest, MisuseIsFatalWithTheCheckedExpression) {
    const struct {
        const char *what;
        std::function<void()> misuse;
        const char *text;
    } cases[] = {
        {"initial state out of range", [] { UiInterfaceState(3, 3); }, "ValidateState\\(newState\\)"},
        {"no states at all", [] { UiInterfaceState(0, 0); }, "ValidateState\\(newState\\)"},
        {"set state out of range", [] { UiInterfaceState(3, 0).SetState(3); }, "ValidateState\\(newState\\)"},
        {"back without a prev", [] { UiInterfaceState(3, 1).Back(); }, "ValidateState\\(newState\\)"},
        {"next without a next", [] { UiInterfaceState(3, 1).Next(); }, "ValidateState\\(fromState\\)"},
        {"next past the wizard's end",
         [] {
             // Setting -1 is legal, as the walk ending in s-1 shows; following it is what must be
             // fatal.
             UiInterfaceState chain(3, 0);
             chain.SetNext(-1);
             chain.Next();
         },
         "ValidateState\\(fromState\\)"},
        {"next leading out of range",
         [] {
             // With three pages the valid states are 0 to 2, so 3 is the first one out of range.
             UiInterfaceState chain(3, 0);
             chain.SetNext(3);
             chain.Next();
         },
         "ValidateState\\(fromState\\)"},
        {"next to itself", [] { UiInterfaceState(3, 2).SetNext(2); }, "fromState != toState"},
        {"next link of a page out of range", [] { UiInterfaceState(3, 0).SetNextOf(3, 1); },
         "ValidateState\\(fromState\\)"},
        {"prev link to itself", [] { UiInterfaceState(3, 0).SetPrevOf(1, 1); }, "fromState != toState"},
        {"prev link of a page out of range", [] { UiInterfaceState(3, 0).SetPrevOf(-1, 1); },
         "ValidateState\\(fromState\\)"},
        {"detour out of range", [] { UiInterfaceState(3, 0).GoTo(5); }, "ValidateState\\(fromState\\)"},
        {"detour onto the page before",
         [] {
             // After Next the chain stands on page 1 with page 0 before it, so a detour to 0 would
             // have to link page 0 to itself.
             UiInterfaceState chain(3, 0);
             chain.SetNext(1);
             chain.Next();
             chain.GoTo(0);
         },
         "fromState != toState"},
    };
    // EXPECT_EXIT runs each misuse in a child process, so the exit with code 1 does not stop the
    // loop.
    for (const auto &c : cases)
        EXPECT_EXIT(c.misuse(), testing::ExitedWithCode(1), c.text) << c.what;
}

}  // namespace UiInterfaceStateTestNs
