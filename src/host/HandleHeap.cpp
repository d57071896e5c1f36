/*
 * Hands out memory handles, each a pointer to a master word that holds its block's address, with a
 * Block record kept under that word in blocks_. New creates the pair, Lock and Unlock count its
 * users, and FreeBlock empties the record but leaves its map entry, so a disposed handle can be
 * told from a foreign one. Misuse is collected as text in faults_ instead of stopping the process.
 * The live totals change together with the records.
 */
#include <qvhost/HandleHeap.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace qvhost {

namespace {

// Disposed master words kept before the oldest is reused.
constexpr size_t kDisposedKept = size_t{1} << 16;

// Sum over the heaps destroyed in this process, atomic so that heaps ending on different threads
// add up correctly.
std::atomic<uint64_t> leakedAtDestruction{0};

std::string Describe(const char* operation, QvxMemHandle handle, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "%s(%p): %s", operation, static_cast<void*>(handle), what);
    return text;
}

}  // namespace

// ReleaseAll frees the data of live blocks only. The master words, live or disposed, are still
// keys of blocks_ and are deleted here, so the pointers in disposed_ must not be deleted as well.
HandleHeap::~HandleHeap() {
    leakedAtDestruction += ReleaseAll();
    for (auto& [master, block] : blocks_) delete master;
}

HandleHeap::Block* HandleHeap::Find(QvxMemHandle handle) {
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? nullptr : &it->second;
}

const HandleHeap::Block* HandleHeap::Find(QvxMemHandle handle) const {
    auto it = blocks_.find(handle);
    return it == blocks_.end() ? nullptr : &it->second;
}

// The gate for calls that need a live block: null, unknown and disposed handles each leave their
// own fault text and give nullptr.
HandleHeap::Block* HandleHeap::LiveBlock(QvxMemHandle handle, const char* operation) {
    Block* block = Find(handle);
    if (block == nullptr) {
        Fault(operation, handle, handle == nullptr ? "null handle" : "foreign handle");
        return nullptr;
    }
    if (!block->Live()) {
        Fault(operation, handle, "handle already disposed");
        return nullptr;
    }
    return block;
}

void HandleHeap::Record(HandleOp op, QvxMemHandle handle, uint64_t bytes) {
    if (recordCalls_) calls_.push_back({op, handle, bytes});
}

void HandleHeap::Fault(const char* operation, QvxMemHandle handle, const char* what) {
    faults_.push_back(Describe(operation, handle, what));
}

QvxMemHandle HandleHeap::New(uint64_t bytes) {
    ++newCalls_;
    // An injected failure is used up by the call it hits, so a retry can succeed.
    const bool injected = failNewAt_ != 0 && newCalls_ == failNewAt_;
    if (injected) failNewAt_ = 0;
    void* data = nullptr;
    // malloc(0) may return null, which would look like a failure, so an empty request takes one
    // byte while its recorded size stays 0.
    if (!injected && bytes <= kMaxBlockBytes) data = std::malloc(bytes == 0 ? 1 : bytes);
    if (data == nullptr) {
        Record(HandleOp::New, nullptr, bytes);
        return nullptr;
    }
    std::memset(data, kFreshByte, bytes);

    QvxMemHandle master;
    // A disposed word is reused only when kDisposedKept of them wait, so a stale handle is still
    // recognised until at least 65535 others have been disposed after it.
    if (disposed_.size() >= kDisposedKept) {
        master = disposed_.front();
        disposed_.pop_front();
    } else {
        master = new void*;
    }
    *master = data;
    blocks_[master] = Block{data, bytes, 0, currentCommand_};
    ++liveHandles_;
    liveBytes_ += bytes;
    Record(HandleOp::New, master, bytes);
    return master;
}

void* HandleHeap::Lock(QvxMemHandle handle) {
    ++lockCalls_;
    Record(HandleOp::Lock, handle);
    const bool injected = failLockAt_ != 0 && lockCalls_ == failLockAt_;
    if (injected) failLockAt_ = 0;
    // The handle is checked even when the failure is injected, so misuse is still reported. A
    // failed lock adds nothing to the counts and needs no Unlock.
    Block* block = LiveBlock(handle, "LockHandle");
    if (block == nullptr || injected) return nullptr;
    ++block->locks;
    ++liveLocks_;
    return block->data;
}

void HandleHeap::Unlock(QvxMemHandle handle) {
    Record(HandleOp::Unlock, handle);
    Block* block = LiveBlock(handle, "UnlockHandle");
    if (block == nullptr) return;
    if (block->locks == 0) {
        Fault("UnlockHandle", handle, "handle is not locked");
        return;
    }
    --block->locks;
    --liveLocks_;
}

// Locks still held end with the block. The totals are taken from the record before it is reset,
// and the word goes to the back of the queue so that the oldest is reused first.
void HandleHeap::FreeBlock(QvxMemHandle handle, Block& block) {
    std::free(block.data);
    liveLocks_ -= block.locks;
    liveBytes_ -= block.size;
    --liveHandles_;
    block = Block{};
    *handle = nullptr;
    disposed_.push_back(handle);
}

void HandleHeap::Dispose(QvxMemHandle handle) {
    Record(HandleOp::Dispose, handle);
    // Disposing null is allowed: it is recorded as a call but is no fault.
    if (handle == nullptr) return;
    Block* block = LiveBlock(handle, "DisposeHandle");
    if (block != nullptr) FreeBlock(handle, *block);
}

uint64_t HandleHeap::Size(QvxMemHandle handle) {
    Record(HandleOp::Size, handle);
    const Block* block = LiveBlock(handle, "GetHandleSize");
    return block == nullptr ? 0 : block->size;
}

bool HandleHeap::IsLive(QvxMemHandle handle) const {
    const Block* block = Find(handle);
    return block != nullptr && block->Live();
}

// Gives live, unlocked blocks a new address and updates their master words, so a pointer kept
// after Unlock no longer leads to the data. A block stays where it is while locked or when no
// memory is left for the move.
void HandleHeap::MoveUnlockedBlocks() {
    for (auto& [master, block] : blocks_) {
        if (!block.Live() || block.locks != 0) continue;
        // The new block is taken before the old one is freed, so the address always changes.
        void* moved = std::malloc(block.size == 0 ? 1 : block.size);
        if (moved == nullptr) continue;
        std::memcpy(moved, block.data, block.size);
        std::memset(block.data, kStaleByte, block.size);
        std::free(block.data);
        block.data = moved;
        *master = moved;
    }
}

// Groups live blocks by the command that was current when New made them. Two blocks of 16 and 32
// bytes made under one command give one share of 2 handles and 48 bytes; the map puts the shares
// in ascending command order.
std::vector<HandleHeap::LiveShare> HandleHeap::LiveHandlesByCommand() const {
    std::map<int32_t, LiveShare> shares;
    for (const auto& [master, block] : blocks_) {
        if (!block.Live()) continue;
        LiveShare& share = shares.try_emplace(block.command, LiveShare{block.command, 0, 0}).first->second;
        ++share.handles;
        share.bytes += block.size;
    }
    std::vector<LiveShare> ordered;
    for (const auto& [command, share] : shares) ordered.push_back(share);
    return ordered;
}

uint64_t HandleHeap::LeakedAtDestruction() { return leakedAtDestruction; }

// FreeBlock keeps the map entry, so the loop can go on safely while it frees blocks.
size_t HandleHeap::ReleaseAll() {
    size_t leaked = 0;
    for (auto& [master, block] : blocks_) {
        if (!block.Live()) continue;
        char what[64];
        std::snprintf(what, sizeof what, "leaked (%llu bytes)",
                      static_cast<unsigned long long>(block.size));
        Fault("heap", master, what);
        FreeBlock(master, block);
        ++leaked;
    }
    return leaked;
}

}  // namespace qvhost
