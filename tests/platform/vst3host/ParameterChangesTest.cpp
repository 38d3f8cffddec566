// Parameter change lists and value queues as hosts fill them and processors
// read them: one queue per parameter, points in offset order, the last point
// being the value at the end of the block.

#include <gtest/gtest.h>

#include "platform/vst3host/ParameterChanges.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// One point as read back from a queue: its sample offset within the block and its normalized
// value.
struct Point {
    int32 offset;
    ParamValue value;
};

// Reads each point by index from 0 to getPointCount() - 1 and flags any index the queue refuses
// without stopping the test, so the vector shows the order the queue actually stores.
std::vector<Point> pointsOf(IParamValueQueue& queue) {
    std::vector<Point> points;
    for (int32 i = 0; i < queue.getPointCount(); ++i) {
        Point p{};
        EXPECT_EQ(queue.getPoint(i, p.offset, p.value), kResultOk);
        points.push_back(p);
    }
    return points;
}

// Each case lists points in the order they are added, the order the queue must hold them in, and
// the value of its last point. In "late point added first", offset 100 is added and then offset 3.
// The queue keeps 3 before 100, so the last point is 0.7, the one with the highest offset, not the
// one added last.
TEST(Vst3ParameterValueQueue, KeepsPointsInOffsetOrderAndReplacesSameOffset) {
    struct Case {
        const char* what;
        std::vector<Point> added;
        std::vector<Point> expected;
        ParamValue last;
    } const cases[] = {
        {"in order", {{0, 0.1}, {10, 0.2}, {20, 0.3}}, {{0, 0.1}, {10, 0.2}, {20, 0.3}}, 0.3},
        {"out of order", {{20, 0.3}, {0, 0.1}, {10, 0.2}}, {{0, 0.1}, {10, 0.2}, {20, 0.3}}, 0.3},
        {"same offset replaced", {{5, 0.1}, {5, 0.9}}, {{5, 0.9}}, 0.9},
        {"late point added first", {{100, 0.7}, {3, 0.2}}, {{3, 0.2}, {100, 0.7}}, 0.7},
        {"single", {{0, 1.0}}, {{0, 1.0}}, 1.0},
    };
    for (const Case& c : cases) {
        ParameterValueQueue queue(42, 1); // capacity 1: growth is exercised too
        for (const Point& p : c.added) {
            int32 index = -1;
            // addPoint reports where the point landed, even after an insertion has shifted others.
            // For example, adding offset 0 after offset 20 must report index 0, which the
            // read-back below confirms.
            ASSERT_EQ(queue.addPoint(p.offset, p.value, index), kResultOk) << c.what;
            int32 offset = -1;
            ParamValue value = -1;
            ASSERT_EQ(queue.getPoint(index, offset, value), kResultOk) << c.what;
            EXPECT_EQ(offset, p.offset) << c.what; // the index names the point just added
            EXPECT_EQ(value, p.value) << c.what;
        }
        const std::vector<Point> points = pointsOf(queue);
        ASSERT_EQ(points.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].offset, c.expected[i].offset) << c.what;
            EXPECT_EQ(points[i].value, c.expected[i].value) << c.what;
        }
        int32 offset = 0;
        ParamValue last = -1;
        // Reading the highest index gives the value the parameter has at the end of the block.
        ASSERT_EQ(queue.getPoint(queue.getPointCount() - 1, offset, last), kResultOk);
        EXPECT_EQ(last, c.last) << c.what;
        EXPECT_EQ(queue.getParameterId(), 42u);
    }
}

TEST(Vst3ParameterValueQueue, OutOfRangePointsAreRefusedWithoutTouchingOutputs) {
    ParameterValueQueue queue(1);
    // The outputs start at values no valid read would produce. If they still hold 77 and 0.77
    // after the refused reads, then getPoint wrote nothing for an empty queue, an index one past
    // the end, or a negative index.
    int32 offset = 77;
    ParamValue value = 0.77;
    EXPECT_EQ(queue.getPoint(0, offset, value), kResultFalse); // empty queue
    int32 index = 0;
    queue.addPoint(0, 0.5, index);
    EXPECT_EQ(queue.getPoint(1, offset, value), kResultFalse);
    EXPECT_EQ(queue.getPoint(-1, offset, value), kResultFalse);
    EXPECT_EQ(offset, 77);
    EXPECT_EQ(value, 0.77);
}

TEST(Vst3ParameterChanges, OneQueuePerParameterInFirstAddedOrder) {
    ParameterChanges changes(2);
    int32 index = -1;
    // Queues are numbered in the order their parameter first appears: 7 gets index 0 and 3 gets 1.
    // Asking again for 7 returns its existing queue and index 0 and adds nothing.
    IParamValueQueue* a = changes.addParameterData(7, index);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(index, 0);
    IParamValueQueue* b = changes.addParameterData(3, index);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(changes.addParameterData(7, index), a); // same parameter, same queue
    EXPECT_EQ(index, 0);
    // addChange for the new id 9 creates a third queue and puts the point in it. Index 3 and index
    // -1 are then out of range, while findQueue looks queues up by parameter id, not by index.
    ASSERT_TRUE(changes.addChange(9, 0, 0.25)); // beyond the reserved two: grows
    EXPECT_EQ(changes.getParameterCount(), 3);
    EXPECT_EQ(changes.getParameterData(1), b);
    EXPECT_EQ(changes.getParameterData(3), nullptr);
    EXPECT_EQ(changes.getParameterData(-1), nullptr);
    ASSERT_NE(changes.findQueue(9), nullptr);
    EXPECT_EQ(changes.findQueue(9)->getPointCount(), 1);
    EXPECT_EQ(changes.findQueue(4), nullptr);
}

TEST(Vst3ParameterChanges, ClearingReusesQueuesWithoutOldPoints) {
    ParameterChanges changes(1);
    ASSERT_TRUE(changes.addChange(5, 0, 0.1));
    ASSERT_TRUE(changes.addChange(5, 9, 0.2));
    IParamValueQueue* first = changes.getParameterData(0);
    // clearQueue empties the list but keeps the queue objects. The next addParameterData hands
    // back the same object, now bound to parameter 8 and without the two points that parameter 5
    // had.
    changes.clearQueue();
    EXPECT_EQ(changes.getParameterCount(), 0);
    EXPECT_EQ(changes.getParameterData(0), nullptr);

    int32 index = -1;
    IParamValueQueue* reused = changes.addParameterData(8, index);
    EXPECT_EQ(reused, first);
    EXPECT_EQ(reused->getParameterId(), 8u);
    EXPECT_EQ(reused->getPointCount(), 0);
}

} // namespace
