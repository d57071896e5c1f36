// Where one channel's samples of a chunk come from and go to.
#pragma once

// Samples are interleaved, one of each channel a frame; frames before firstWritten feed the
// network and write nothing.
template <typename Sample>
struct ChannelIo {
    const Sample* src;  // this channel's sample of the chunk's first frame
    Sample* dst;        // this channel's sample of frame firstWritten, when it is written
    int firstWritten;   // chunk frame index; at or past `frames` when nothing is written
};
