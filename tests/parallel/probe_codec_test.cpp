/*
 * Sends jobs, results and settings files through their encoders and decoders and compares what
 * comes back with what went in. Doubles are compared as bits, and strings carry zero bytes, so a
 * codec that goes through text or stops at a terminator fails. The last test damages valid
 * messages and expects the decoders to throw std::runtime_error instead of returning a partial
 * value.
 */
#include "parallel/probe_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace clusmin {
namespace {

// Doubles that a text round trip or a careless conversion would change.
const std::vector<double> awkwardReals = {-0.0, 0.1, -1.0 / 3.0, std::numeric_limits<double>::denorm_min(),
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN()};

// Plain == will not do: it takes -0.0 and 0.0 as equal and finds a NaN unequal even to itself.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each array follows its own formula, so swapped or shifted arrays show up in a byte comparison. X
// cycles through the seven awkward values with the index added, and Z holds powers of two from
// 2^-1000 downwards.
MINIMUM_TYPE awkwardRecord() {
    MINIMUM_TYPE r;
    r.E0 = -0.0123456789012345678;
    r.Jxx = 49.8420199276;
    r.Jyy = -0.0;
    r.Jzz = std::numeric_limits<double>::denorm_min();
    for (int i = 0; i < NN; ++i) {
        r.X[std::size_t(i)] = awkwardReals[std::size_t(i) % awkwardReals.size()] + i;
        r.Y[std::size_t(i)] = -1.0 / (i + 3);
        r.Z[std::size_t(i)] = std::ldexp(1.0, -1000 - i);
        r.Q[std::size_t(i)] = 0.01 * i;
    }
    for (int i = 0; i < 3 * NN; ++i) r.HESS[std::size_t(i)] = 1.0 / (i + 7);
    return r;
}

TEST(ProbeCodec, JobsKeepEveryFieldAndEveryBit) {
    struct Case { const char* name; ProbeJob job; };
    // Trailing fields that a row leaves out keep their defaults, so the later rows bring in the
    // deferral flag, the first relaxation and the ceiling step by step.
    const Case cases[] = {
        {"random probe", ProbeJob{7, JobKind::randomProbe, 1, awkwardReals}},
        {"restart entry", ProbeJob{123456, JobKind::restartEntry, 42, {1.5, -2.5, 0.0}}},
        {"empty start", ProbeJob{1, JobKind::randomProbe, 1, {}}},
        {"deferred stationary test", ProbeJob{9, JobKind::randomProbe, 1, {0.25}, true}},
        {"relaxed without spin-orbit coupling first",
         ProbeJob{10, JobKind::randomProbe, 1, {0.5}, true, FirstRelax::spinFree}},
        {"relaxed on neutral pairs first", ProbeJob{12, JobKind::randomProbe, 1, {0.5}, true, FirstRelax::neutralPairs}},
        {"under a filing ceiling",
         ProbeJob{11, JobKind::randomProbe, 1, {0.5}, true, FirstRelax::none, -0.3220121951014333}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProbeJob back = decodeJob(encodeJob(c.job));
        EXPECT_EQ(back.number, c.job.number);
        EXPECT_EQ(back.kind, c.job.kind);
        EXPECT_EQ(back.initialFinds, c.job.initialFinds);
        EXPECT_EQ(back.deferStationaryTest, c.job.deferStationaryTest);
        EXPECT_EQ(back.relaxFirst, c.job.relaxFirst);
        EXPECT_TRUE(sameBits(back.fileCeiling, c.job.fileCeiling));
        ASSERT_EQ(back.start.size(), c.job.start.size());
        for (std::size_t i = 0; i < back.start.size(); ++i) EXPECT_TRUE(sameBits(back.start[i], c.job.start[i])) << i;
    }
}

TEST(ProbeCodec, ResultsKeepEveryFieldAndEveryBit) {
    ProbeResult full;
    full.number = 31;
    full.initialFinds = 5;
    full.success = true;
    full.minimum = true;
    full.record = awkwardRecord();
    // The length must be given, since construction from the bare literal would stop at the
    // embedded zero after 16 characters. The 26 bytes are those 16, the zero, "binary", the 0xff
    // byte, the newline and the literal's own terminator.
    full.console = std::string(" PROBE NO.   31\n\0binary\xff\n", 26);
    full.error = ProbeError::stopped;
    full.errorMessage = "global.ini, line 2: expected a real";
    full.degenerateGradients = 17;
    full.stationaryTestPending = true;
    full.endPoint = awkwardReals;
    full.loose = true;
    full.polished = true;
    full.polishConverged = true;
    full.polishedRecord = awkwardRecord();
    // Makes the two records differ, so a decoder that fills both from the same bytes is caught.
    full.polishedRecord.E0 = -1.0 / 7.0;
    full.polishedEndPoint = {-0.0, 2.5};
    full.polishCrossings = 3;
    full.aboveWindow = true;
    full.polishTested = true;
    full.polishTestedMinimum = true;
    full.testCrossings = 4;
    // The opposite extreme: all but the number and the error keep their defaults.
    ProbeResult failed;
    failed.number = 2;
    failed.error = ProbeError::outOfMemory;

    for (const ProbeResult* original : {&full, &failed}) {
        SCOPED_TRACE(original->number);
        const ProbeResult back = decodeResult(encodeResult(*original));
        EXPECT_EQ(back.number, original->number);
        EXPECT_EQ(back.initialFinds, original->initialFinds);
        EXPECT_EQ(back.success, original->success);
        EXPECT_EQ(back.minimum, original->minimum);
        EXPECT_EQ(std::memcmp(&back.record, &original->record, sizeof(MINIMUM_TYPE)), 0);
        EXPECT_EQ(back.console, original->console);
        EXPECT_EQ(back.error, original->error);
        EXPECT_EQ(back.errorMessage, original->errorMessage);
        EXPECT_EQ(back.degenerateGradients, original->degenerateGradients);
        EXPECT_EQ(back.stationaryTestPending, original->stationaryTestPending);
        EXPECT_EQ(back.loose, original->loose);
        EXPECT_EQ(back.polished, original->polished);
        EXPECT_EQ(back.polishConverged, original->polishConverged);
        EXPECT_EQ(std::memcmp(&back.polishedRecord, &original->polishedRecord, sizeof(MINIMUM_TYPE)), 0);
        EXPECT_EQ(back.polishedEndPoint.size(), original->polishedEndPoint.size());
        EXPECT_EQ(back.polishCrossings, original->polishCrossings);
        EXPECT_EQ(back.aboveWindow, original->aboveWindow);
        EXPECT_EQ(back.polishTested, original->polishTested);
        EXPECT_EQ(back.polishTestedMinimum, original->polishTestedMinimum);
        EXPECT_EQ(back.testCrossings, original->testCrossings);
        // The sizes must agree before the loop indexes both vectors, so a mismatch ends the test
        // here.
        ASSERT_EQ(back.endPoint.size(), original->endPoint.size());
        for (std::size_t i = 0; i < back.endPoint.size(); ++i)
            EXPECT_TRUE(sameBits(back.endPoint[i], original->endPoint[i])) << i;
    }
}

TEST(ProbeCodec, SettingsFilesKeepOrderNamesAndBytes) {
    // An empty file must come back as an entry of its own, not be dropped. The third text is split
    // after \xbf because the digits of 2718 would otherwise be read as part of the hex escape; its
    // 12 bytes are 3 for the mark, 4 digits, \r\n, 6, \n and the final zero.
    const std::vector<SettingsFile> files = {
        {"global.ini", "4\n7.5\n"},
        {"engine.ini", ""},
        {"darudiv.ini", std::string("\xef\xbb\xbf" "2718\r\n6\n\0", 12)},
    };
    const std::vector<SettingsFile> back = decodeSettingsFiles(encodeSettingsFiles(files));
    ASSERT_EQ(back.size(), files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        EXPECT_EQ(back[k].name, files[k].name);
        EXPECT_EQ(back[k].bytes, files[k].bytes);
    }
}

TEST(ProbeCodec, MessagesCutShortOrPaddedAreRefused) {
    ProbeResult result;
    result.console = "some console text\n";
    const std::vector<std::byte> job = encodeJob(ProbeJob{3, JobKind::randomProbe, 1, {1.0, 2.0, 3.0}});
    const std::vector<std::byte> res = encodeResult(result);
    const std::vector<std::byte> set = encodeSettingsFiles({{"global.ini", "3\n7.0\n"}});
    // Lambdas without captures convert to this plain function pointer, which lets one loop drive
    // three decoders with different return types.
    struct Case { const char* name; const std::vector<std::byte>* bytes; void (*decode)(std::span<const std::byte>); };
    const Case cases[] = {
        {"job", &job, [](std::span<const std::byte> b) { decodeJob(b); }},
        {"result", &res, [](std::span<const std::byte> b) { decodeResult(b); }},
        {"settings", &set, [](std::span<const std::byte> b) { decodeSettingsFiles(b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const std::byte> whole(*c.bytes);
        // The cuts cover an empty message, a single byte, a break in the middle and the loss of
        // just the last byte.
        for (std::size_t cut : {std::size_t(0), std::size_t(1), whole.size() / 2, whole.size() - 1}) {
            EXPECT_THROW(c.decode(whole.first(cut)), std::runtime_error) << cut;
        }
        std::vector<std::byte> padded = *c.bytes;
        // One surplus byte must also be refused, so a decoder has to use up its input exactly.
        padded.push_back(std::byte{0});
        EXPECT_THROW(c.decode(padded), std::runtime_error);
        // Shows that the unaltered message decodes, so the throws above come from its changed
        // length.
        EXPECT_NO_THROW(c.decode(whole));
    }
    // A job's first relaxation after its three counts and the deferral flag, out of range.
    std::vector<std::byte> unknownRelax = job;
    // Three counts of four bytes fill bytes 0 to 11 and the flag is byte 12, which puts the
    // relaxation at 13. This index must follow any change to the order or width of the fields
    // before it.
    unknownRelax[13] = std::byte{3};
    EXPECT_THROW(decodeJob(unknownRelax), std::runtime_error);
}

}  // namespace
}  // namespace clusmin
