// Host memory as the effect sees it: a QvxMemHandle is the address of a master word that holds the
// block's current address. The heap keeps the books the tests need (live handles, locks, bytes),
// recognises stale and foreign handles by address instead of dereferencing them, can fail chosen
// calls (testing/FaultInjection.h), and can move every unlocked block so an effect that keeps a
// stale address shows up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include <quorvane/qvx.h>

namespace qvhost {

enum class HandleOp { New, Lock, Unlock, Dispose, Size };

// One entry of the call log. For New, `handle` is the result (null on failure) and `bytes` the
// request; for the others `handle` is the argument and `bytes` is 0.
struct HandleCall {
    HandleOp op;
    QvxMemHandle handle;
    uint64_t bytes;
    bool operator==(const HandleCall&) const = default;
};

namespace testing {
class FaultInjection;
}

class HandleHeap {
public:
    // Requests above this many bytes are answered with null (out of memory).
    static constexpr uint64_t kMaxBlockBytes = uint64_t{4} << 30;

    HandleHeap() = default;
    HandleHeap(const HandleHeap&) = delete;
    HandleHeap& operator=(const HandleHeap&) = delete;
    // Frees what is still live (see ReleaseAll) and adds it to LeakedAtDestruction.
    ~HandleHeap();

    // A new handle with a block of `bytes` bytes, or null. The block is not zeroed: it is filled
    // with kFreshByte so an effect that relies on zeroed memory is caught. New(0) gives a valid
    // handle whose block has no usable bytes.
    QvxMemHandle New(uint64_t bytes);
    // The block's address, pinned until the matching Unlock; locks nest. Null for a handle that
    // is not live (reported as a fault) or when an injected failure is due.
    void* Lock(QvxMemHandle handle);
    void Unlock(QvxMemHandle handle);
    // Frees the block. Null is ignored; a disposed or foreign handle is reported as a fault and
    // nothing is freed. The master word stays allocated (and is set to null) while the heap lives.
    void Dispose(QvxMemHandle handle);
    // Block size in bytes; 0 (and a fault) for a handle that is not live.
    uint64_t Size(QvxMemHandle handle);

    bool IsLive(QvxMemHandle handle) const;
    size_t LiveHandles() const { return liveHandles_; }
    // Sum of the outstanding lock counts of all live handles.
    size_t LiveLocks() const { return liveLocks_; }
    uint64_t LiveBytes() const { return liveBytes_; }

    // Texts of every misuse seen so far: double dispose, foreign handle, unlock of an unlocked
    // handle, lock or size of a disposed handle, leaks found by ReleaseAll.
    const std::vector<std::string>& Faults() const { return faults_; }
    void ClearFaults() { faults_.clear(); }

    // The command whose callbacks come now (CallCommandInPlace sets it; -1 outside commands).
    // Each new block keeps it, so a leak is traced to the command that made it.
    void SetCurrentCommand(int32_t command) { currentCommand_ = command; }
    int32_t CurrentCommand() const { return currentCommand_; }
    struct LiveShare {
        int32_t command;
        size_t handles;
        uint64_t bytes;
    };
    // The live handles by the command that made them, in the commands' numeric order.
    std::vector<LiveShare> LiveHandlesByCommand() const;

    uint64_t NewHandleCalls() const { return newCalls_; }
    uint64_t LockHandleCalls() const { return lockCalls_; }

    // When on, the host calls MoveUnlockedBlocks between commands.
    void SetMoveUnlockedBlocks(bool on) { moveUnlocked_ = on; }
    bool MovesUnlockedBlocks() const { return moveUnlocked_; }
    // Moves every live, unlocked block to a new address and updates its master word. The old
    // block is filled with kStaleByte before it is freed.
    void MoveUnlockedBlocks();

    void SetRecordCalls(bool on) { recordCalls_ = on; }
    const std::vector<HandleCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }

    // Frees every live block, records one fault per leaked handle and returns how many there were.
    size_t ReleaseAll();
    // Handles that heaps of this process still held when they were destroyed.
    static uint64_t LeakedAtDestruction();

    static constexpr unsigned char kFreshByte = 0xA5;
    static constexpr unsigned char kStaleByte = 0xDD;

private:
    struct Block {
        void* data = nullptr;
        uint64_t size = 0;
        uint32_t locks = 0;
        int32_t command = -1;  // the command current when it was made
        // Even an empty block has an address, so only a disposed one has none.
        bool Live() const { return data != nullptr; }
    };

    Block* Find(QvxMemHandle handle);
    const Block* Find(QvxMemHandle handle) const;
    // The block of a live handle, or null after recording a fault for `operation`.
    Block* LiveBlock(QvxMemHandle handle, const char* operation);
    void FreeBlock(QvxMemHandle handle, Block& block);
    void Record(HandleOp op, QvxMemHandle handle, uint64_t bytes = 0);
    void Fault(const char* operation, QvxMemHandle handle, const char* what);

    std::unordered_map<QvxMemHandle, Block> blocks_;
    // Master words of disposed handles, oldest first; recycled only once there are many, so a
    // stale handle is recognised for a long time.
    std::deque<QvxMemHandle> disposed_;
    size_t liveHandles_ = 0;
    size_t liveLocks_ = 0;
    uint64_t liveBytes_ = 0;
    uint64_t newCalls_ = 0;
    uint64_t lockCalls_ = 0;
    friend class testing::FaultInjection;
    uint64_t failNewAt_ = 0;
    uint64_t failLockAt_ = 0;
    int32_t currentCommand_ = -1;
    bool moveUnlocked_ = false;
    bool recordCalls_ = false;
    std::vector<HandleCall> calls_;
    std::vector<std::string> faults_;
};

}  // namespace qvhost
