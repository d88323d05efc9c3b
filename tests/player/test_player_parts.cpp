// SPDX-License-Identifier: GPL-2.0-or-later
// The player's parts that need no playback: picture placement, the
// notification ring, sound mixing, properties, the packet queue.
#include <cstring>
#include <vector>

#include "PlayerTestSupport.h"
#include "player/AudioMix.h"
#include "player/Notifications.h"
#include "player/PacketQueue.h"
#include "player/PictureLayout.h"

using namespace kolmo;

namespace {

// Checks the player's building blocks one at a time, without opening a media file. Tables of cases
// drive the placement, mixing and volume checks, each row pairing inputs with the result they must
// give. The ring and queue tests instead run one object through a fixed sequence, so each
// expectation there depends on the calls above it. The property tests build a player with no file
// and read back what it reports.
struct PlacementCase {
    int displayWidth, displayHeight, pictureWidth, pictureHeight;
    AVRational sar;
    float aspectSetting;
    SurfaceRect expected;
};

TEST(PicturePlacement, FitsAndCentres) {
    // 720x576 at 64:45 comes to 16:9, so 400 wide gives 225 high, expected as the even 224 with
    // (300 - 224) / 2 = 38 above. A ratio of 0:1 counts as square pixels. Filling the area also
    // makes the width even, 333 to 332, while the height of 101 stays odd.
    const PlacementCase cases[] = {
        // The source's aspect: 720x576 at 64:45 in 400x300.
        {400, 300, 720, 576, {64, 45}, 0.0f, {0, 38, 400, 224}},
        // Square pixels, taller display: full width, centred vertically.
        {400, 300, 64, 48, {0, 1}, 0.0f, {0, 0, 400, 300}},
        {400, 400, 64, 48, {1, 1}, 0.0f, {0, 50, 400, 300}},
        // A chosen aspect: 4:3 in a wide display fills the height.
        {640, 300, 64, 48, {1, 1}, 4.0f / 3.0f, {120, 0, 400, 300}},
        // Below zero: the whole area.
        {333, 101, 720, 576, {64, 45}, -1.0f, {0, 0, 332, 101}},
    };
    for (const PlacementCase& c : cases) {
        const SurfaceRect r = PlacePicture(c.displayWidth, c.displayHeight, c.pictureWidth,
                                           c.pictureHeight, c.sar, c.aspectSetting);
        SCOPED_TRACE(testing::Message() << c.displayWidth << "x" << c.displayHeight << " "
                                        << c.pictureWidth << "x" << c.pictureHeight);
        EXPECT_EQ(r.X, c.expected.X);
        EXPECT_EQ(r.Y, c.expected.Y);
        EXPECT_EQ(r.Width, c.expected.Width);
        EXPECT_EQ(r.Height, c.expected.Height);
    }
}

TEST(NotificationRing, CollapsesTheSameKindAndDropsTheOldest) {
    NotificationRing ring;
    EXPECT_EQ(ring.Take().Kind, nkNone);

    ring.Post({nkPosition, 0, 100});
    ring.Post({nkPosition, 0, 200});  // replaces the waiting position
    ring.Post({nkState, psPause, 0});
    // Not merged with the waiting 200, because a state now lies between them; merging across it
    // would change the order of events.
    ring.Post({nkPosition, 0, 300});
    EXPECT_TRUE(ring.Signal().IsSet());
    EXPECT_EQ(ring.Take().Position, 200);
    EXPECT_EQ(ring.Take().State, psPause);
    EXPECT_EQ(ring.Take().Position, 300);
    EXPECT_EQ(ring.Take().Kind, nkNone);
    EXPECT_FALSE(ring.Signal().IsSet());

    // Alternating kinds: only the newest nine stay.
    for (int i = 0; i < 12; ++i)
        ring.Post(i % 2 ? TNotification{nkState, i, 0} : TNotification{nkPosition, 0, i});
    std::vector<int> order;
    // An empty ring gives nkNone, which ends the loop. Twelve posts numbered 0 to 11 into nine
    // places lose 0, 1 and 2.
    for (TNotification n = ring.Take(); n.Kind != nkNone; n = ring.Take())
        order.push_back(n.Kind == nkState ? n.State : static_cast<int>(n.Position));
    EXPECT_EQ(order, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(AudioMix, VolumeAndMute) {
    const std::int16_t source[4] = {1000, -1000, 20000, -20000};
    struct Case {
        int volume;
        bool mute;
        std::int16_t expected[4];
    } cases[] = {
        {128, false, {1000, -1000, 20000, -20000}},
        {64, false, {500, -500, 10000, -10000}},
        {0, false, {0, 0, 0, 0}},
        {128, true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The 7s show that the output is overwritten: silence left unwritten, or sound added to
        // them, would miss by more than the tolerance of 1.
        std::int16_t out[4] = {7, 7, 7, 7};
        MixAudio(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(source),
                 sizeof(out), c.volume, c.mute);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1) << "volume " << c.volume << " mute " << c.mute;
    }
}

TEST(PlayerProperties, DefaultsAndVolumeRange) {
    TFFPlayer player;
    EXPECT_EQ(player.Version(), "2.3");
    EXPECT_EQ(player.AudioVolume(), 128);
    EXPECT_FALSE(player.Mute());
    EXPECT_EQ(player.AspectRatio(), 0.0f);
    EXPECT_FALSE(player.Hook());
    EXPECT_FALSE(player.TriggerEventInMainThread()) << "events stay on the player's thread unless asked";
    EXPECT_EQ(player.Position(), -1);
    EXPECT_EQ(player.State(), psStop);

    // Volumes out of range are pulled to the nearest end of 0 to 128, so 200 reads back as 128 and
    // -5 as 0.
    const struct {
        int set;
        int expected;
    } volumes[] = {{64, 64}, {0, 0}, {200, 128}, {-5, 0}, {128, 128}};
    for (const auto& v : volumes) {
        player.SetAudioVolume(v.set);
        EXPECT_EQ(player.AudioVolume(), v.expected) << v.set;
    }
    player.SetMute(true);
    EXPECT_TRUE(player.Mute());
    player.SetMute(false);
    EXPECT_FALSE(player.Mute());
}

TEST(PlayerProperties, NothingHappensWithoutAFile) {
    TFFPlayer player;
    // Starts at 0 so that the -1 below must have been written by CurrentFrame.
    std::int64_t pts = 0;
    Bitmap24* frame = player.CurrentFrame(pts);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->Empty());
    EXPECT_EQ(pts, -1);
    player.Pause();
    player.Settle();
    player.Resume();
    player.Settle();
    player.Seek(0, true, 1000000);
    player.SeekBy(0, true, 1.0);
    player.Stop(true);
    EXPECT_FALSE(player.IsOpen());
}

TEST(PacketQueue, FlushMarkerFirstThenPacketsInOrder) {
    PacketQueue queue;
    queue.Init();
    // Init has already queued the flush marker, which costs one node's overhead and no payload.
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.Size(), PacketQueue::kNodeOverhead);

    AVPacketPtr packet = makePacket();
    ASSERT_EQ(av_new_packet(packet.get(), 10), 0);
    // Set after av_new_packet, which resets the packet's fields to their defaults.
    packet->pts = 5;
    ASSERT_EQ(queue.Put(packet.get()), 0);
    EXPECT_EQ(queue.Size(), 2 * PacketQueue::kNodeOverhead + 10);

    QueuedPacket item;
    ASSERT_EQ(queue.Get(item, false), 1);
    EXPECT_TRUE(item.IsFlush());
    ASSERT_EQ(queue.Get(item, false), 1);
    ASSERT_FALSE(item.IsFlush());
    EXPECT_EQ(item.Packet->pts, 5);
    // Without blocking, Get gives 1 for an item, 0 for an empty queue and -1 once aborted.
    EXPECT_EQ(queue.Get(item, false), 0);
    EXPECT_EQ(queue.Size(), 0);

    queue.Abort();
    EXPECT_EQ(queue.Get(item, true), -1);  // an abort never blocks
}

}  // namespace
