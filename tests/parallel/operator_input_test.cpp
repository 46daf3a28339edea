/*
 * Lets two threads read one shared text through their own OperatorInput objects, which share a
 * mutex, and checks that lines arrive whole and that an empty source ends the reading at once.
 */
#include "parallel/operator_input.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace clusmin {
namespace {

TEST(OperatorInput, WorkersTakeWholeLinesAndEndOfInputReadsAsNothing) {
    std::string text;
    for (int k = 0; k < 400; ++k) text += "line " + std::to_string(k) + " of the operator\n";
    std::istringstream source(text);
    std::mutex lock;
    std::vector<std::string> got[2];
    auto reader = [&](int w) {
        OperatorInput input(source, lock);
        for (std::string line; std::getline(input.stream, line);) got[w].push_back(line);
    };
    std::thread a(reader, 0), b(reader, 1);
    a.join();
    b.join();
    std::size_t total = 0;
    // How the lines are split between the threads is left to the scheduler, so only their shape
    // and total are checked.
    for (const auto& lines : got) {
        total += lines.size();
        for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("line ") && line.ends_with(" of the operator")) << line;
    }
    EXPECT_EQ(total, 400u);

    std::istringstream empty;
    OperatorInput none(empty, lock);
    std::string line = "unchanged";
    EXPECT_FALSE(std::getline(none.stream, line));
}

}  // namespace
}  // namespace clusmin
