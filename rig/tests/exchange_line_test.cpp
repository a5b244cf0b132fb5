// The exchange primitives over the real termios layer, on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "exchange.h"
#include "platform.h"
#include "pty_record.h"
#include "raw_line.h"

namespace {

using rig::ByteString;
using rigsim::Bytes;

ByteString FromBytes(const Bytes &bytes) {
    ByteString s;
    s.Append(bytes);
    return s;
}

class ExchangeOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        rigtest::RouteCom9(line.SlavePath());
        ASSERT_EQ(INITRIGCONTROL(&rig), 0);
    }
    void TearDown() override {
        if (rig.PortOpen != 0) STOPRIGCONTROL(&rig);
    }
    // Waits until the library's receive queue holds n bytes (they cross the pty at once).
    void AwaitPending(int n) {
        for (int i = 0; i < 1000 && rig::PendingInput(&rig) < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(rig::PendingInput(&rig), n);
    }

    rigsim::RawLine line;
    RigControl rig = rigtest::Com9Record(8, 1);
};

TEST_F(ExchangeOnPty, EveryByteValuePassesUnchangedBothWaysWithoutEcho) {
    Bytes all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<uint8_t>(b));

    ByteString written;
    written.Append(Bytes(all.begin(), all.begin() + 255));
    rig::WriteBytes(&rig, written);
    rig::WriteBytes(&rig, ByteString{0xFF});
    // The pty hands the bytes on asynchronously: wait for all of them, for at most a hundred
    // quiet spells of the line.
    Bytes received;
    for (int i = 0; i < 100 && received.size() < all.size(); ++i)
        received = line.Received();
    EXPECT_EQ(received, all);

    line.ClearReceived();
    line.Send(all);
    line.Send(Bytes{0xFD});
    AwaitPending(257);
    // 00 to FD is the first frame, FE FF FD the second.
    EXPECT_EQ(rig::ReadFrame(&rig), FromBytes(Bytes(all.begin(), all.begin() + 0xFE)));
    EXPECT_EQ(rig::ReadFrame(&rig), (ByteString{0xFE, 0xFF, 0xFD}));
    EXPECT_EQ(rig::PendingInput(&rig), 0);
    EXPECT_TRUE(line.Received().empty()) << "the line echoed what it received";
}

TEST_F(ExchangeOnPty, ReadsStopAtTheirTerminator) {
    const Bytes frame = {0xFE, 0xFE, 0xE0, 0x58, 0x03, 0xFD};
    line.Send(frame);
    line.Send(Bytes{0x11, 0x13, 0x0D, 0x0A, 0x00, ';', 0xFC, 0xFD});
    line.Send(std::string("IF001;FA;"));
    AwaitPending(6 + 8 + 9);
    EXPECT_EQ(rig::ReadFrame(&rig), FromBytes(frame));
    EXPECT_EQ(rig::ReadReply(&rig), (ByteString{0x11, 0x13, 0x0D, 0x0A, 0x00, ';'}));
    EXPECT_EQ(rig::ReadFrame(&rig), (ByteString{0xFC, 0xFD}));
    EXPECT_EQ(rig::ReadReply(&rig), ByteString::FromText("IF001;"));
    EXPECT_EQ(rig::PendingInput(&rig), 3);
    EXPECT_EQ(rig::ReadReply(&rig), ByteString::FromText("FA;"));
}

TEST_F(ExchangeOnPty, ReplyKeepsItsFirst255Bytes) {
    Bytes longReply(300, 'x');
    longReply.push_back(';');
    line.Send(longReply);
    line.Send(std::string("FA;"));
    AwaitPending(304);
    EXPECT_EQ(rig::ReadReply(&rig), FromBytes(Bytes(255, 'x')));
    EXPECT_EQ(rig::ReadReply(&rig), ByteString::FromText("FA;"));
}

TEST_F(ExchangeOnPty, SilenceAfterPartOfAReplyTimesOut) {
    line.Send(Bytes{0xFE, 0xFE, 0xE0});
    AwaitPending(3);
    EXPECT_EQ(rig::ReadFrame(&rig), rig::kTimeout);
    EXPECT_EQ(rig::PendingInput(&rig), 0);  // the partial frame is gone
}

TEST_F(ExchangeOnPty, FlushInputEmptiesTheQueue) {
    EXPECT_EQ(rig::FlushInput(&rig), 0);
    line.Send(Bytes(600, 0xFE));
    AwaitPending(600);
    EXPECT_EQ(rig::FlushInput(&rig), 0);
    EXPECT_EQ(rig::PendingInput(&rig), 0);
}

TEST_F(ExchangeOnPty, VanishedPeerGivesFailuresNotAHang) {
    line.Vanish();
    rig::WriteBytes(&rig, ByteString{0xFE, 0xFE, 0x58, 0xE0, 0x03, 0xFD});
    EXPECT_EQ(rig::FlushInput(&rig), 0);
    EXPECT_EQ(rig::ReadReply(&rig), rig::kTimeout);
    EXPECT_EQ(STOPRIGCONTROL(&rig), 0);
}

TEST_F(ExchangeOnPty, ClosedRecordWritesNothingThroughAReusedDescriptor) {
    const int16_t stale = rig.CommId;
    ASSERT_EQ(STOPRIGCONTROL(&rig), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int reader = pipeEnds[0], writer = pipeEnds[1];
    if (reader == stale) reader = dup(reader);  // dup2 below closes the old number
    // Put the pipe's write end where the port was, as the host's next open file would be.
    if (writer != stale) {
        ASSERT_EQ(dup2(writer, stale), stale);
        close(writer);
        writer = stale;
    }
    ASSERT_EQ(rig.CommId, stale);
    rig::WriteBytes(&rig, ByteString{0xFE, 0xFE, 0x58, 0xE0, 0x03, 0xFD});
    rig::SendFrame(&rig, ByteString{0xFE, 0xFE, 0x58, 0xE0, 0x03, 0xFD});
    close(writer);
    uint8_t byte;
    EXPECT_EQ(read(reader, &byte, 1), 0) << "bytes reached the host's file";
    close(reader);
}

TEST(TickClock, WaitEndsAtTheNextTickBoundary) {
    // No wait ends early. A late wake-up on a busy machine shows a tick more, so of a few
    // waits at least one must show exactly one tick: a wait that overshoots never does.
    bool exact = false;
    for (int attempt = 0; attempt < 5 && !exact; ++attempt) {
        const int32_t entry = rig::platform::TickCount();
        rig::WaitMilliseconds(55);
        const int32_t elapsed = rig::platform::TickCount() - entry;
        ASSERT_GE(elapsed, 1);
        exact = elapsed == 1;
    }
    EXPECT_TRUE(exact) << "no wait ended at the next tick boundary";
}

}  // namespace
