// Reference vectors of Tools/ConstVectors.py, one line a case: a tag, numbers, and after ':' the
// expected list.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/TestSupport.h"

// Splits tagged lines of a text file into words before and after a lone ":". ConstVectors reads
// the file anew on each call, and ConstNumbers converts a word list. Words stay strings because
// callers also need signed and 64-bit numbers and zone names.
struct ConstVector {
    std::vector<std::string> args;
    std::vector<std::string> result;
};

inline std::vector<ConstVector> ConstVectors(const std::string &tag) {
    std::vector<ConstVector> out;
    // If the file cannot be opened, the loop ends at once and the result is empty.
    std::ifstream in(TestDataPath("Const/Vectors.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word != tag)
            continue;
        ConstVector v;
        bool after = false;
        while (words >> word) {
            if (word == ":")
                after = true;
            else
                (after ? v.result : v.args).push_back(word);
        }
        out.push_back(v);
    }
    return out;
}

inline std::vector<unsigned> ConstNumbers(const std::vector<std::string> &words) {
    std::vector<unsigned> out;
    for (const std::string &w : words)
        out.push_back((unsigned)std::stoul(w));
    return out;
}
