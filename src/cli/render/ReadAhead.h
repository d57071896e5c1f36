#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/SoundReader.h"

namespace qvcli {

// Reads a render's input on a thread of its own, a block ahead of the frames the effect asks
// for, so that libsndfile and the file system work while the effect computes. Frames asked
// for anywhere else (a pass that starts over, say) are read when asked.
class ReadAhead {
public:
    ReadAhead(SoundReader& reader, size_t frameBytes);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Frames [begin, end) of the file into `dest`; false after a failure, with the reason in
    // Error().
    bool Read(int64_t begin, int64_t end, void* dest);
    const std::string& Error() const { return error_; }

private:
    struct Block {
        int64_t start = -1;  // first frame, -1 when the block holds none
        int64_t frames = 0;
        bool ready = false;  // read, or failed
        bool ok = false;
        std::string error;
        std::vector<unsigned char> bytes;
    };

    void Run();
    // Has the thread read the block from `start` into blocks_[slot]; the lock is held.
    void Request(int slot, int64_t start);
    int Holding(int64_t frame) const;

    SoundReader& reader_;
    const size_t frameBytes_;
    const int64_t fileFrames_;
    int64_t blockFrames_;
    Block blocks_[2];
    std::mutex mutex_;
    std::condition_variable changed_;
    int requested_ = -1;  // the block the thread is to read or is reading
    bool stopping_ = false;
    std::string error_;
    std::thread thread_;
};

}  // namespace qvcli
