// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "core/audio/tap_relay.h"

namespace veskaro {
namespace {

// A one-frame buffer that carries its number as its sample.
PcmBuffer numbered(int n, qint64 frames = 1)
{
    // The capacity is at least one frame even when zero are asked for; the length set next makes
    // the buffer empty.
    auto b = PcmBuffer::make(AudioFormat::floatDeinterleaved(16000, 1), std::max<qint64>(frames, 1));
    b->setFrameLength(frames);
    if (frames > 0)
        b->floatChannel(0)[0] = float(n);
    return std::move(*b);
}

// Notes what a sink receives, in order. An empty buffer has no sample to read, so it is recorded
// as -1 with length 0.
struct Recorder {
    std::vector<int> seen;
    std::vector<qint64> lengths;
    TapRelay::Sink sink()
    {
        // The sink captures this, so the recorder has to outlive the relay's use of it and must
        // stay where it is.
        return [this](const PcmBuffer& b) {
            lengths.push_back(b.frameLength());
            seen.push_back(b.frameLength() > 0 ? int(b.floatChannel(0)[0]) : -1);
        };
    }
};

TEST(TapRelayTest, BufferedBuffersComeFirstThenLiveOnes)
{
    TapRelay relay;
    Recorder r;
    relay.feed(numbered(1));
    relay.feed(numbered(2));
    relay.attach(r.sink());
    relay.feed(numbered(3));
    EXPECT_EQ(r.seen, (std::vector<int>{1, 2, 3}));
}

TEST(TapRelayTest, BuffersFedWhileTheBacklogIsHandedOverComeAfterIt)
{
    TapRelay relay;
    std::vector<int> seen;
    relay.feed(numbered(1));
    relay.feed(numbered(2));
    // The audio thread feeds while the consumer is still taking the backlog.
    relay.attach([&](const PcmBuffer& b) {
        seen.push_back(int(b.floatChannel(0)[0]));
        // Feeds from inside the sink, while 2 is still waiting. The relay must accept that call
        // without blocking and queue 3 behind 2. The size check keeps it to a single feed.
        if (seen.size() == 1)
            relay.feed(numbered(3));
    });
    relay.feed(numbered(4));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
}

TEST(TapRelayTest, KeepsOnlyTheNewest256)
{
    TapRelay relay;
    Recorder r;
    for (int i = 1; i <= 300; ++i)
        relay.feed(numbered(i));
    relay.attach(r.sink());
    ASSERT_EQ(r.seen.size(), 256u);
    // 300 buffers less the 256 kept means the oldest 44 are dropped, so the first one left is 45.
    EXPECT_EQ(r.seen.front(), 45);
    EXPECT_EQ(r.seen.back(), 300);
    EXPECT_TRUE(std::is_sorted(r.seen.begin(), r.seen.end()));
}

TEST(TapRelayTest, KeptBuffersAreCopiesNotTheCapturesMemory)
{
    TapRelay relay;
    Recorder r;
    PcmBuffer reused = numbered(7);
    relay.feed(reused);
    // Had the relay kept a reference to this memory, the sink would see 99 instead of 7.
    reused.floatChannel(0)[0] = 99; // the capture fills the same memory again
    relay.attach(r.sink());
    EXPECT_EQ(r.seen, (std::vector<int>{7}));
}

// Closing before a sink is attached discards the backlog, and a later attach does not reopen the
// relay. Closing with a sink attached ends delivery after what has already passed.
TEST(TapRelayTest, ClosedRelayDropsEverything)
{
    TapRelay relay;
    Recorder r;
    relay.feed(numbered(1));
    relay.close();
    relay.attach(r.sink());
    relay.feed(numbered(2));
    EXPECT_TRUE(r.seen.empty());

    TapRelay attached;
    Recorder late;
    attached.attach(late.sink());
    attached.feed(numbered(1));
    attached.close();
    attached.feed(numbered(2));
    EXPECT_EQ(late.seen, (std::vector<int>{1}));
}

TEST(TapRelayTest, AnEmptyBufferIsNotKeptButPassesOnceAttached)
{
    TapRelay relay;
    Recorder r;
    relay.feed(numbered(0, 0));
    relay.attach(r.sink());
    // The empty buffer fed before attaching took no place in the backlog. The one fed afterwards
    // goes straight to the sink.
    EXPECT_TRUE(r.seen.empty());
    relay.feed(numbered(0, 0));
    EXPECT_EQ(r.lengths, (std::vector<qint64>{0}));
}

TEST(TapRelayTest, ASecondAttachReplacesTheSink)
{
    TapRelay relay;
    Recorder first, second;
    relay.feed(numbered(1));
    relay.attach(first.sink());
    // The backlog was used up by the first sink, so the second starts with buffer 2 and does not
    // get 1 again.
    relay.attach(second.sink());
    relay.feed(numbered(2));
    EXPECT_EQ(first.seen, (std::vector<int>{1}));
    EXPECT_EQ(second.seen, (std::vector<int>{2}));
}

} // namespace
} // namespace veskaro
