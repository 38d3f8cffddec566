#pragma once

// Counts the heap allocations (global operator new) that the calling thread
// makes while counting is on. The test executable replaces operator new for
// this; nothing is counted unless a test switches counting on.
class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations since construction by this thread.
    long count() const;

    static void noteAllocation();

private:
    long start;
};
