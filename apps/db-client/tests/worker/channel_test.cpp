// The channel between the UI thread and the worker: order, close, blocking receive.
#include "worker/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace db_client {
namespace {

// A closed channel refuses new sends yet still hands out what was queued before the close, in
// order; only once that queue is empty do receive and try_receive answer nullopt, so nullopt from
// receive marks the end.
TEST(Channel, DeliversInOrderAndDrainsAfterClose) {
  Channel<std::string> channel;
  EXPECT_EQ(channel.try_receive(), std::nullopt);
  EXPECT_TRUE(channel.send("first"));
  EXPECT_TRUE(channel.send("second"));
  channel.close();
  EXPECT_FALSE(channel.send("refused"));
  EXPECT_EQ(channel.try_receive(), "first");
  EXPECT_EQ(channel.receive(), "second");
  EXPECT_EQ(channel.receive(), std::nullopt);
  EXPECT_EQ(channel.try_receive(), std::nullopt);
}

TEST(Channel, BlockingReceiveWakesForValuesAndForClose) {
  Channel<int> channel;
  std::vector<int> received;
  // The loop stops only when receive answers nullopt, which takes the close on the sending side;
  // without close() the join below would wait forever.
  std::thread receiver([&] {
    while (std::optional<int> value = channel.receive()) {
      received.push_back(*value);
    }
  });
  for (int value = 0; value < 100; ++value) {
    channel.send(value);
  }
  channel.close();
  receiver.join();
  ASSERT_EQ(received.size(), 100u);
  for (int value = 0; value < 100; ++value) {
    EXPECT_EQ(received[static_cast<std::size_t>(value)], value);
  }
}

}  // namespace
}  // namespace db_client
