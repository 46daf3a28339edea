/*
 * Takes one writer through a blocked write, a failing write and a normal one, to show that
 * finishing waits for the write, passes on its exception and leaves the writer usable.
 */
#include "search/background_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace clusmin {
namespace {

TEST(BackgroundWriter, OneWriteAtATimeAndItsErrorComesBack) {
    BackgroundWriter writer;
    std::atomic<bool> release{false};
    std::atomic<int> writes{0};
    ASSERT_TRUE(startBackgroundWrite(writer, [&] {
        // Spins until the test sets release, so the first write cannot have ended when the second
        // is offered.
        while (!release.load()) {}
        ++writes;
    }));
    // While the first runs, another is dropped, not queued.
    EXPECT_FALSE(startBackgroundWrite(writer, [&] { ++writes; }));
    release = true;
    finishBackgroundWrite(writer);
    EXPECT_EQ(writes.load(), 1);

    ASSERT_TRUE(startBackgroundWrite(writer, [] { throw std::runtime_error("MINIMA.TXT: cannot write file"); }));
    EXPECT_THROW(finishBackgroundWrite(writer), std::runtime_error);
    finishBackgroundWrite(writer);   // reported once
    ASSERT_TRUE(startBackgroundWrite(writer, [&] { ++writes; }));
    finishBackgroundWrite(writer);
    EXPECT_EQ(writes.load(), 2);
}

}  // namespace
}  // namespace clusmin
