/*
 * Exercises the heap behind the effects' memory handles: its counts, limits, fault list, call log,
 * injected failures and moving blocks. A handle points to a master word, and that word points to
 * the block, so a block can move while its handle stays the same. Locking pins the block. Misuse
 * is recorded as a fault and answered with null or zero, which lets a test go on and read the list
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <qvhost/HandleHeap.h>
#include <qvhost/testing/FaultInjection.h>

using qvhost::HandleCall;
using qvhost::HandleHeap;
using qvhost::HandleOp;

TEST(HandleHeap, KeepsBooksOfHandlesLocksAndBytes) {
    HandleHeap heap;
    QvxMemHandle a = heap.New(100);
    // A size of zero still yields a real handle, which counts as live, adds no bytes and has to be
    // disposed.
    QvxMemHandle b = heap.New(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(heap.LiveHandles(), 2u);
    EXPECT_EQ(heap.LiveBytes(), 100u);
    EXPECT_EQ(heap.Size(a), 100u);
    EXPECT_EQ(heap.Size(b), 0u);

    void* block = heap.Lock(a);
    EXPECT_EQ(block, *a);
    EXPECT_EQ(heap.Lock(a), block);  // locks nest
    // Locks are counted, not locked handles: one handle locked twice gives two and needs two
    // unlocks.
    EXPECT_EQ(heap.LiveLocks(), 2u);
    heap.Unlock(a);
    heap.Unlock(a);
    EXPECT_EQ(heap.LiveLocks(), 0u);

    heap.Dispose(a);
    heap.Dispose(b);
    EXPECT_EQ(heap.LiveHandles(), 0u);
    EXPECT_EQ(heap.LiveBytes(), 0u);
    EXPECT_TRUE(heap.Faults().empty());
}

TEST(HandleHeap, NewBlocksAreNotZeroed) {
    HandleHeap heap;
    QvxMemHandle h = heap.New(8);
    const auto* bytes = static_cast<const unsigned char*>(*h);
    // The fixed fill makes code that wrongly expects zeroed memory show itself.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], HandleHeap::kFreshByte);
    heap.Dispose(h);
}

TEST(HandleHeap, RefusesRequestsBeyondTheLimit) {
    HandleHeap heap;
    EXPECT_EQ(heap.New(HandleHeap::kMaxBlockBytes + 1), nullptr);
    // The largest possible size, where adding even one byte of bookkeeping would wrap round to
    // zero.
    EXPECT_EQ(heap.New(UINT64_MAX), nullptr);
    EXPECT_EQ(heap.LiveHandles(), 0u);
}

TEST(HandleHeap, ReportsMisuseWithoutTouchingStaleMemory) {
    HandleHeap heap;
    QvxMemHandle h = heap.New(16);
    heap.Dispose(h);
    EXPECT_EQ(*h, nullptr);  // the master word outlives the block

    // Has the shape of a master word but was never issued by this heap.
    void* foreignWord = nullptr;
    QvxMemHandle foreign = &foreignWord;
    heap.Dispose(h);
    heap.Dispose(foreign);
    EXPECT_EQ(heap.Lock(h), nullptr);
    EXPECT_EQ(heap.Size(foreign), 0u);
    QvxMemHandle live = heap.New(4);
    // The handle is live but holds no lock, so this is the fifth misuse. Disposing it afterwards
    // is in order and adds no fault.
    heap.Unlock(live);
    heap.Dispose(live);

    // Faults stand in the order of the calls: second dispose, foreign dispose, lock, size, unlock.
    ASSERT_EQ(heap.Faults().size(), 5u);
    EXPECT_NE(heap.Faults()[0].find("already disposed"), std::string::npos);
    EXPECT_NE(heap.Faults()[1].find("foreign"), std::string::npos);
    EXPECT_NE(heap.Faults()[2].find("LockHandle"), std::string::npos);
    EXPECT_NE(heap.Faults()[3].find("GetHandleSize"), std::string::npos);
    EXPECT_NE(heap.Faults()[4].find("not locked"), std::string::npos);
    EXPECT_EQ(heap.LiveHandles(), 0u);
}

TEST(HandleHeap, FailsTheChosenCallOnce) {
    HandleHeap heap;
    qvhost::testing::FaultInjection::FailNewHandleAt(heap, 2);
    QvxMemHandle first = heap.New(4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(heap.New(4), nullptr);
    QvxMemHandle third = heap.New(4);
    EXPECT_NE(third, nullptr);
    // The refused call is counted along with the two that succeeded.
    EXPECT_EQ(heap.NewHandleCalls(), 3u);

    // Counted from here. The failed lock leaves nothing held, and the setting is used up, so the
    // next lock works and needs just one unlock.
    qvhost::testing::FaultInjection::FailLockHandleAt(heap, 1);
    EXPECT_EQ(heap.Lock(first), nullptr);
    EXPECT_EQ(heap.LiveLocks(), 0u);
    EXPECT_NE(heap.Lock(first), nullptr);
    heap.Unlock(first);

    qvhost::testing::FaultInjection::FailNewHandleAt(heap, 1);
    qvhost::testing::FaultInjection::FailNewHandleAt(heap, 0);  // disarmed
    QvxMemHandle fourth = heap.New(4);
    EXPECT_NE(fourth, nullptr);
    for (QvxMemHandle h : {first, third, fourth}) heap.Dispose(h);
    // Injected failures are not misuse and leave no fault behind.
    EXPECT_TRUE(heap.Faults().empty());
}

TEST(HandleHeap, MovesOnlyUnlockedBlocksAndKeepsTheirContents) {
    HandleHeap heap;
    QvxMemHandle moving = heap.New(32);
    QvxMemHandle pinned = heap.New(32);
    std::memset(*moving, 0x11, 32);
    void* pinnedAddress = heap.Lock(pinned);
    // Noted before the move. Afterwards the address is stale, and the block has to be found
    // through the handle again.
    void* oldAddress = *moving;

    heap.MoveUnlockedBlocks();

    EXPECT_NE(*moving, oldAddress);
    EXPECT_EQ(*pinned, pinnedAddress);
    const auto* bytes = static_cast<const unsigned char*>(*moving);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes[i], 0x11);
    heap.Unlock(pinned);
    heap.Dispose(moving);
    heap.Dispose(pinned);
}

TEST(HandleHeap, LogsCallsWhenAsked) {
    HandleHeap heap;
    // Switched on before the first call so that the whole life of the handle is in the log.
    heap.SetRecordCalls(true);
    QvxMemHandle h = heap.New(8);
    heap.Lock(h);
    heap.Unlock(h);
    heap.Size(h);
    heap.Dispose(h);
    // The last field holds the requested size for New and is 0 for the others, even for Size,
    // which answered 8.
    const std::vector<HandleCall> expected = {{HandleOp::New, h, 8},
                                              {HandleOp::Lock, h, 0},
                                              {HandleOp::Unlock, h, 0},
                                              {HandleOp::Size, h, 0},
                                              {HandleOp::Dispose, h, 0}};
    EXPECT_EQ(heap.Calls(), expected);
}

TEST(HandleHeap, FreesAndCountsLeaks) {
    HandleHeap heap;
    heap.New(10);
    QvxMemHandle kept = heap.New(20);
    heap.Lock(kept);
    heap.Dispose(heap.New(30));
    // The blocks of 10 and 20 bytes are still live and the one of 30 is not. The lock on the
    // second does not keep it from being freed, and it goes from the lock count too.
    EXPECT_EQ(heap.ReleaseAll(), 2u);
    EXPECT_EQ(heap.LiveHandles(), 0u);
    EXPECT_EQ(heap.LiveLocks(), 0u);
    EXPECT_EQ(heap.LiveBytes(), 0u);
    EXPECT_EQ(heap.Faults().size(), 2u);

    // The counter belongs to the class and outlives each heap, so the test compares against its
    // value from before.
    const uint64_t before = HandleHeap::LeakedAtDestruction();
    {
        HandleHeap dying;
        dying.New(5);
    }
    EXPECT_EQ(HandleHeap::LeakedAtDestruction(), before + 1);
}
