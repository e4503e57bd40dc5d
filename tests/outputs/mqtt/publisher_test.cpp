// The publisher in this process, fed by hand: what a run cannot show on the virtual PC, a
// sensor that stops answering and comes back.
#ifdef LM75_HAVE_MQTT

#include "outputs/mqtt/publisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/outputs/mqtt/broker_fixture.h"

namespace {

TEST(MqttPublisher, ASensorThatStopsAnsweringGoesOfflineAndComesBackOnline) {
  test::Broker broker;
  std::string error;
  ASSERT_TRUE(broker.start(&error)) << error;
  test::Recorder recorder(broker.port());
  ASSERT_TRUE(recorder.subscribed(3000));

  readings::MqttSettings settings;
  ASSERT_TRUE(readings::ParseMqttUrl(broker.url(), &settings.url, &error)) << error;
  settings.client_id = "lm75_publisher_test";
  settings.discovery_prefix = "lm75test/publisher/ha";
  settings.sensor = {"testhost", "0x378", "lm75test/publisher", "0.0", 1};
  std::vector<std::string> notices;
  readings::MqttPublisher publisher(settings,
                                    [&](const std::string& line) { notices.push_back(line); });
  ASSERT_TRUE(publisher.start(&error)) << error;

  // The measuring thread's side: a reading every 90 ms while `answers`, unacknowledged ones
  // otherwise. It notes when it hands over each acknowledged reading, and counts the others.
  std::atomic<bool> answers{true}, done{false};
  std::atomic<int64_t> last_acknowledged_ms{0};
  std::atomic<int> unacknowledged{0};
  std::thread sensor([&] {
    for (uint32_t n = 0; !done.load(); ++n) {
      readings::Reading r{};
      r.byte1 = 21;
      r.acknowledged = answers.load();
      if (!r.acknowledged) r.byte1 = r.byte2 = 0xFF;
      r.wall = readings::WallTime{1798136208123 + n * 90, 0};
      const int64_t handed = test::NowMs();
      publisher.take(r);
      if (r.acknowledged)
        last_acknowledged_ms = handed;
      else
        ++unacknowledged;
      std::this_thread::sleep_for(std::chrono::milliseconds(90));
    }
  });
  const std::string availability = "lm75test/publisher/availability";
  const std::string state = "lm75test/publisher/state";
  auto said = [&](size_t n) {
    return [&, n](const std::vector<test::Message>& m) {
      size_t count = 0;
      for (const test::Message& x : m) count += x.topic == availability;
      return count >= n;
    };
  };
  EXPECT_TRUE(recorder.wait_for(said(1), 5000));
  answers = false;
  // The unacknowledged readings start once the reading under way is handed over.
  while (unacknowledged.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(recorder.wait_for(said(2), 10000));
  const int64_t quiet_for_ms = recorder.on(availability)[1].at_ms - last_acknowledged_ms.load();
  const size_t states_while_answering = recorder.on(state).size();
  // A dozen unacknowledged readings more, whatever time they take.
  const int counted = unacknowledged.load();
  while (unacknowledged.load() < counted + 12)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const size_t states_after = recorder.on(state).size();
  answers = true;
  EXPECT_TRUE(recorder.wait_for(said(3), 5000));
  done = true;
  sensor.join();
  publisher.stop();
  // The ending's "offline" reaches the recorder after stop() has returned.
  EXPECT_TRUE(recorder.wait_for(said(4), 5000));

  std::vector<std::string> words;
  for (const test::Message& m : recorder.on(availability)) words.push_back(m.payload);
  EXPECT_EQ(words, (std::vector<std::string>{"online", "offline", "online", "offline"}));
  // Not before two seconds without an acknowledged reading (NowMs() counts whole ms). How soon
  // after them is a figure of a quiet machine; a publisher that never says it fails the wait.
  EXPECT_GE(quiet_for_ms, 1999);
  // No state while the sensor does not answer; an unacknowledged reading is never one.
  EXPECT_EQ(states_after, states_while_answering);
  for (const test::Message& m : recorder.on(state))
    EXPECT_NE(m.payload.find("\"acknowledged\":true"), std::string::npos) << m.payload;
  EXPECT_TRUE(notices.empty());
}

}  // namespace

#endif  // LM75_HAVE_MQTT
