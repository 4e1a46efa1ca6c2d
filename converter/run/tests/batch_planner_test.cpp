// The batch planner: batch sizes from the sizes and times of the batches before. No database.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <limits>
#include <vector>

#include "run/batch_planner.hpp"

namespace {

using namespace std::chrono_literals;
using varnel::convert::BatchPlanner;

// More items left than any batch takes: nextSize() then gives the planner's own size.
constexpr std::size_t kMany = std::numeric_limits<std::size_t>::max();

// A batch planned at `planned` items that dealt with `items` and took `elapsed`, then
// nextSize(remaining) must be `expected`.
struct Step {
    std::size_t items;
    std::size_t planned;
    std::chrono::milliseconds elapsed;
    std::size_t remaining;
    std::size_t expected;
};

struct Case {
    const char* name;
    std::size_t largest;
    std::size_t first;  // nextSize(kMany) before any batch
    std::vector<Step> steps;
};

// Quick is under 40 ms, slow over 400 ms; in between (and at either bound) the size stays.
const Case kCases[] = {
    {"StartsAtEightAndGrowsEightfoldWhileFullBatchesAreQuickUpToTheLargest",
     1024,
     8,
     {{8, 8, 1ms, kMany, 64},
      {64, 64, 39ms, kMany, 512},
      {512, 512, 0ms, kMany, 1024},
      {1024, 1024, 5ms, kMany, 1024}}},
    {"LargestOneStaysOne",
     1,
     1,
     {{1, 1, 1ms, kMany, 1}, {1, 1, 1ms, kMany, 1}, {1, 1, 500ms, kMany, 1}, {1, 1, 1ms, 0, 0}}},
    {"LargestBelowEightIsTheFirstSize", 4, 4, {{4, 4, 1ms, kMany, 4}, {4, 4, 500ms, kMany, 2}}},
    {"GrowsToTheRunsLargest",
     BatchPlanner::kLargestRun,
     8,
     {{8, 8, 1ms, kMany, 64},
      {64, 64, 1ms, kMany, 512},
      {512, 512, 1ms, kMany, 4096},
      {4096, 4096, 200ms, kMany, 4096},
      {4096, 4096, 500ms, kMany, 2048}}},
    {"LargestNotAPowerOfTwoIsRoundedDown",
     1000,
     8,
     {{8, 8, 1ms, kMany, 64},
      {64, 64, 1ms, kMany, 512},
      {512, 512, 1ms, kMany, 512},
      {512, 512, 1ms, 1000, 512}}},
    {"SmallLargestNotAPowerOfTwoIsRoundedDownFromTheStart", 6, 4, {{4, 4, 1ms, kMany, 4}}},
    // A lookup ahead plans the next batch while this one runs: its size was chosen before the
    // last growth, and its own quick end grows the size once more.
    {"EveryQuickFullBatchGrowsThoughTheNextWasPlannedBeforeItEnded",
     1024,
     8,
     {{8, 8, 1ms, kMany, 64},
      {8, 8, 1ms, kMany, 512},
      {64, 64, 50ms, kMany, 512},
      {64, 64, 1ms, kMany, 1024}}},
    // Short of its plan: the end of the list, or a lookup that covered only part of the batch.
    {"AQuickBatchShortOfItsPlanDoesNotGrow",
     1024,
     8,
     {{5, 8, 1ms, kMany, 8}, {7, 8, 0ms, kMany, 8}, {8, 8, 1ms, kMany, 64}}},
    {"NoChangeFrom40To400Milliseconds",
     1024,
     8,
     {{8, 8, 40ms, kMany, 8},
      {8, 8, 150ms, kMany, 8},
      {8, 8, 400ms, kMany, 8},
      {8, 8, 401ms, kMany, 4}}},
    {"SlowBatchesHalveDownToOneAndNoFurther",
     1024,
     8,
     {{8, 8, 450ms, kMany, 4},
      {4, 4, 401ms, kMany, 2},
      {2, 2, 1s, kMany, 1},
      {1, 1, 1s, kMany, 1},
      {1, 1, 1s, kMany, 1},
      {1, 1, 1ms, kMany, 8}}},
    {"ASlowShortBatchStillHalves", 1024, 8, {{3, 8, 450ms, kMany, 4}}},
    // The end of the list comes in one batch, not as 32, 4, 2, ... items.
    {"FewerItemsLeftThanTheSizeAllGoInTheLastBatch",
     1024,
     8,
     {{8, 8, 1ms, kMany, 64},
      {64, 64, 1ms, 513, 512},
      {512, 512, 1ms, 1025, 1024},
      {1024, 1024, 1ms, 1024, 1024},
      {1024, 1024, 1ms, 1000, 1000},
      {1024, 1024, 1ms, 5, 5},
      {1024, 1024, 1ms, 1, 1}}},
    {"NoItemsLeftGiveZero", 1024, 8, {{8, 8, 1ms, 0, 0}, {64, 64, 1ms, 0, 0}, {64, 64, 1s, 0, 0}}},
};

class BatchPlannerSizes : public testing::TestWithParam<Case> {};

TEST_P(BatchPlannerSizes, FollowTheBatchTimes) {
    const Case& c = GetParam();
    BatchPlanner planner(c.largest);
    EXPECT_EQ(planner.nextSize(kMany), c.first);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        SCOPED_TRACE(testing::Message() << "after batch " << i + 1 << " of " << step.items
                                        << " items in " << step.elapsed.count() << " ms");
        planner.finished(step.items, step.planned, step.elapsed);
        EXPECT_EQ(planner.nextSize(step.remaining), step.expected)
            << "with " << step.remaining << " items left";
        // Whatever happened, the planner's own size stays a power of two within the largest.
        const std::size_t size = planner.nextSize(kMany);
        EXPECT_TRUE(std::has_single_bit(size)) << size;
        EXPECT_LE(size, c.largest);
    }
}

INSTANTIATE_TEST_SUITE_P(BatchPlanner, BatchPlannerSizes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Before any batch, the first size with every count of items left from 0 to 20.
TEST(BatchPlanner, FirstSizeIsTheItemsLeftUpToEight) {
    const BatchPlanner planner(BatchPlanner::kLargest);
    const std::size_t expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    for (std::size_t remaining = 0; remaining < std::size(expected); ++remaining) {
        EXPECT_EQ(planner.nextSize(remaining), expected[remaining]) << remaining << " items left";
    }
}

// The run batches up to 4,096 names where the server's packets take a lookup of that many long
// names, 1,024 where they may not, and none where the names cannot be compared by the server.
TEST(BatchPlanner, TheRunsLargestBatchFollowsTheTable) {
    using varnel::convert::largestRunBatch;
    using varnel::convert::TargetTable;
    const auto table = [](std::size_t maxPacket, const char* collation) {
        TargetTable t;
        t.buyidCharset = *collation ? "utf8mb4" : "";
        t.buyidCollation = collation;
        t.maxPacket = maxPacket;
        return t;
    };
    EXPECT_EQ(largestRunBatch(table(64 << 20, "utf8mb4_general_ci")), 4096u);
    EXPECT_EQ(largestRunBatch(table(4 << 20, "utf8mb4_general_ci")), 4096u);
    EXPECT_EQ(largestRunBatch(table((4 << 20) - 1, "utf8mb4_general_ci")), 1024u);
    EXPECT_EQ(largestRunBatch(table(TargetTable::kDefaultMaxPacket, "latin1_swedish_ci")), 1024u);
    EXPECT_EQ(largestRunBatch(table(64 << 20, "")), 1u);
}

}  // namespace
