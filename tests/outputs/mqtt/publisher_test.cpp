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
  // otherwise.
  std::atomic<bool> answers{true}, done{false};
  std::thread sensor([&] {
    for (uint32_t n = 0; !done.load(); ++n) {
      readings::Reading r{};
      r.byte1 = 21;
      r.acknowledged = answers.load();
      if (!r.acknowledged) r.byte1 = r.byte2 = 0xFF;
      r.wall = readings::WallTime{1798136208123 + n * 90, 0};
      publisher.take(r);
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
  EXPECT_TRUE(recorder.wait_for(said(1), 3000));
  answers = false;
  const int64_t stopped = test::NowMs();
  EXPECT_TRUE(recorder.wait_for(said(2), 4000));
  const int64_t offline_after = test::NowMs() - stopped;
  const size_t states_while_answering = recorder.on(state).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const size_t states_after = recorder.on(state).size();
  answers = true;
  EXPECT_TRUE(recorder.wait_for(said(3), 3000));
  done = true;
  sensor.join();
  publisher.stop();

  std::vector<std::string> words;
  for (const test::Message& m : recorder.on(availability)) words.push_back(m.payload);
  EXPECT_EQ(words, (std::vector<std::string>{"online", "offline", "online", "offline"}));
  // Two seconds without an acknowledged reading, and the poll's second at most.
  EXPECT_GE(offline_after, 1800);
  EXPECT_LE(offline_after, 3500);
  // No state while the sensor does not answer; an unacknowledged reading is never one.
  EXPECT_EQ(states_after, states_while_answering);
  for (const test::Message& m : recorder.on(state))
    EXPECT_NE(m.payload.find("\"acknowledged\":true"), std::string::npos) << m.payload;
  EXPECT_TRUE(notices.empty());
}

}  // namespace

#endif  // LM75_HAVE_MQTT
