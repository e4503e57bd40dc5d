// lm75 --mqtt against Debian's mosquitto, read back by a client of the tests' own.
#ifdef LM75_HAVE_MQTT

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/cli/command_fixture.h"
#include "tests/outputs/mqtt/broker_fixture.h"

namespace {

using nlohmann::json;
using test::Message;
using test::ReadWhole;

// Each test's own topics, so that what one run left retained never answers for another.
std::string Prefix() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("lm75test/") + info->name() + "/" + std::to_string(getpid());
}

std::vector<std::string> Payloads(const std::vector<Message>& messages) {
  std::vector<std::string> payloads;
  for (const Message& m : messages) payloads.push_back(m.payload);
  return payloads;
}

bool Has(const std::vector<Message>& messages, const std::string& topic,
         const std::string& payload = "", int64_t after_ms = 0) {
  for (const Message& m : messages)
    if (m.topic == topic && (payload.empty() || m.payload == payload) && m.at_ms >= after_ms)
      return true;
  return false;
}

size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

class MqttBroker : public ::testing::Test {
 protected:
  void SetUp() override { StartBroker(); }
  void StartBroker() {
    std::string error;
    ASSERT_TRUE(broker_->start(&error)) << error;
  }

  // lm75 in real time on the virtual sensor at 23.5 °C, publishing every second.
  test::Command Lm75(std::vector<std::string> more, std::vector<std::pair<int, int>> signals) {
    test::Command c;
    c.args = {"--headless",    "--temperature",      "23.5",  "--mqtt",
              broker_->url(),  "--mqtt-topic",       prefix_, "--mqtt-discovery-prefix",
              prefix_ + "/ha", "--publish-interval", "1"};
    c.args.insert(c.args.end(), more.begin(), more.end());
    c.signals = std::move(signals);
    return c;
  }
  std::string File(const std::string& name) { return broker_->dir() + "/" + name; }
  // The broker's log once it tells how lm75's connection ended (mosquitto writes that line
  // after it has passed the last messages on).
  std::string BrokerLogWithTheEnd() {
    const std::regex ended("Client lm75_\\S+ (disconnected\\.|closed its)");
    std::string log = ReadWhole(File("mosquitto.log"));
    for (const int64_t until = test::NowMs() + 10000;
         !std::regex_search(log, ended) && test::NowMs() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      log = ReadWhole(File("mosquitto.log"));
    }
    return log;
  }
  // What the broker keeps for a newcomer.
  std::vector<Message> Retained() {
    test::Recorder late(broker_->port());
    EXPECT_TRUE(late.subscribed(3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<Message> kept;
    for (const Message& m : late.messages())
      if (m.topic.rfind(prefix_, 0) == 0) kept.push_back(m);
    return kept;
  }

  std::unique_ptr<test::Broker> broker_ = std::make_unique<test::Broker>();
  const std::string prefix_ = Prefix();
  const std::string state_ = prefix_ + "/state";
  const std::string availability_ = prefix_ + "/availability";
};

TEST_F(MqttBroker, PublishesDiscoveryAvailabilityAndTheVirtualSensorsTemperature) {
  test::Recorder recorder(broker_->port());
  ASSERT_TRUE(recorder.subscribed(3000));
  const test::CommandResult r = test::RunCommand(Lm75({}, {{3500, SIGTERM}}));
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Live: the sensor comes up "online" (no "offline" flicker while it starts), the state every
  // second, and the clean ending's "offline".
  ASSERT_TRUE(
      recorder.wait_for([&](const auto& m) { return Has(m, availability_, "offline"); }, 2000));
  EXPECT_EQ(Payloads(recorder.on(availability_)), (std::vector<std::string>{"online", "offline"}));
  // The "offline" is lm75's own, and it left with a DISCONNECT: the will stayed unsent.
  const std::string broker_log = BrokerLogWithTheEnd();
  EXPECT_TRUE(std::regex_search(broker_log, std::regex("Client lm75_\\S+ disconnected\\.")))
      << broker_log;
  EXPECT_FALSE(std::regex_search(broker_log, std::regex("Client lm75_\\S+ closed its")))
      << broker_log;
  const std::vector<Message> states = recorder.on(state_);
  ASSERT_GE(states.size(), 2u);
  EXPECT_LE(states.size(), 4u);
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
  for (size_t i = 0; i < states.size(); ++i) {
    SCOPED_TRACE(states[i].payload);
    const json state = json::parse(states[i].payload);
    EXPECT_EQ(state["celsius"], 23.5);
    EXPECT_EQ(state["byte1"], 23);
    EXPECT_EQ(state["byte2"], 128);
    EXPECT_EQ(state["acknowledged"], true);
    EXPECT_TRUE(std::regex_match(state["time"].get<std::string>(), iso));
    EXPECT_EQ(state["port"], "0x378");
    EXPECT_EQ(state["address"], "0x48");
    if (i > 0) {
      EXPECT_GE(states[i].at_ms - states[i - 1].at_ms, 900);
    }
  }

  // Kept by the broker: the configs and "offline"; never a state.
  const std::vector<Message> kept = Retained();
  std::optional<json> config;
  std::set<std::string> config_topics;
  for (const Message& m : kept) {
    EXPECT_TRUE(m.retained);
    EXPECT_NE(m.topic, state_);
    if (m.topic.find("/config") != std::string::npos) config_topics.insert(m.topic);
    // The temperature's config; the sensor's diagnostics are entities of their own.
    if (m.topic.rfind(prefix_ + "/ha/sensor/lm75_", 0) == 0 && m.topic.size() > 7 &&
        m.topic.substr(m.topic.size() - 7) == "/config" &&
        !json::parse(m.payload).contains("entity_category"))
      config = json::parse(m.payload);
  }
  EXPECT_TRUE(Has(kept, availability_, "offline"));
  ASSERT_TRUE(config) << "no retained discovery config";
  EXPECT_EQ((*config)["device_class"], "temperature");
  EXPECT_EQ((*config)["unit_of_measurement"], "°C");
  EXPECT_EQ((*config)["state_class"], "measurement");
  EXPECT_EQ((*config)["state_topic"], state_);
  EXPECT_EQ((*config)["value_template"], "{{ value_json.celsius }}");
  EXPECT_EQ((*config)["availability_topic"], availability_);
  EXPECT_EQ((*config)["expire_after"], 10);
  EXPECT_EQ((*config)["device"]["identifiers"][0], (*config)["unique_id"]);
  EXPECT_TRUE((*config)["device"].contains("name"));
  EXPECT_TRUE((*config)["device"].contains("model"));
  EXPECT_TRUE((*config)["device"].contains("sw_version"));
  EXPECT_EQ((*config)["origin"]["name"], "lm75");

  // The same sensor on the next start: the same ids, no entity more.
  const test::CommandResult again = test::RunCommand(Lm75({}, {{1500, SIGTERM}}));
  EXPECT_EQ(again.status, 0) << again.err;
  std::set<std::string> configs;
  for (const Message& m : Retained())
    if (m.topic.find("/config") != std::string::npos) configs.insert(m.topic);
  EXPECT_EQ(configs, config_topics);
}

// sethostname() takes any bytes, and the default topic and the id come from the host name.
TEST_F(MqttBroker, AHostNameThatIsNotUtf8IsCleanedForTheTopicAndTheId) {
  test::Recorder recorder(broker_->port());
  ASSERT_TRUE(recorder.subscribed(3000));
  const std::string result = File("host-run.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A host name of this process's own, which lm75 inherits.
    const char host[] =
        "k\xfc"
        "che\x01";
    if (unshare(CLONE_NEWUTS) != 0 || sethostname(host, sizeof host - 1) != 0) _exit(77);
    test::Command c;
    c.args = {"--headless",    "--temperature",      "23.5",
              "--mqtt",        broker_->url(),       "--mqtt-discovery-prefix",
              prefix_ + "/ha", "--publish-interval", "1"};
    c.signals = {{2500, SIGTERM}};
    const test::CommandResult r = test::RunCommand(c);
    std::ofstream(result) << (r.exited ? r.status : 128 + r.status) << "\n" << r.err;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no host name of its own here (unshare needs CAP_SYS_ADMIN)";
  const std::string run = ReadWhole(result);
  unlink(result.c_str());
  EXPECT_EQ(run, "0\n");

  const std::string prefix = "lm75/k_che_";
  EXPECT_TRUE(recorder.wait_for(
      [&](const auto& m) { return Has(m, prefix + "/availability", "offline"); }, 2000));
  const std::vector<Message> states = recorder.on(prefix + "/state");
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(json::parse(states.back().payload)["celsius"], 23.5);
  EXPECT_EQ(Payloads(recorder.on(prefix + "/availability")),
            (std::vector<std::string>{"online", "offline"}));
  const std::vector<Message> configs = recorder.on(prefix_ + "/ha/sensor/lm75_k_che_0x378/config");
  ASSERT_FALSE(configs.empty());
  const json config = json::parse(configs.front().payload);
  EXPECT_EQ(config["unique_id"], "lm75_k_che_0x378");
  EXPECT_EQ(config["state_topic"], prefix + "/state");
  EXPECT_EQ(config["device"]["name"],
            "LM75 on k\xef\xbf\xbd"
            "che\x01");
}

TEST_F(MqttBroker, HomeAssistantsRestartGetsTheConfigAgain) {
  test::Recorder recorder(broker_->port());
  ASSERT_TRUE(recorder.subscribed(3000));
  auto run = std::async(std::launch::async, [&] {
    return test::RunCommand(Lm75({}, {{4000, SIGTERM}}));
  });
  ASSERT_TRUE(
      recorder.wait_for([&](const auto& m) { return Has(m, availability_, "online"); }, 3000));
  const int64_t hub_back = test::NowMs();
  // The hub announces itself as Home Assistant does when it has started.
  const int status = system(("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker_->port()) +
                             " -q 1 -t " + prefix_ + "/ha/status -m online")
                                .c_str());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(recorder.wait_for(
      [&](const auto& m) {
        for (const Message& x : m)
          if (x.at_ms >= hub_back && x.topic.find("/ha/sensor/") != std::string::npos) return true;
        return false;
      },
      2000));
  EXPECT_EQ(run.get().status, 0);
}

TEST_F(MqttBroker, ASensorThatDoesNotAnswerIsOfflineAndHasNoState) {
  test::Recorder recorder(broker_->port());
  ASSERT_TRUE(recorder.subscribed(3000));
  const test::CommandResult r = test::RunCommand(Lm75({"--fault", "no-sensor"}, {{3000, SIGTERM}}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      recorder.wait_for([&](const auto& m) { return Has(m, availability_, "offline"); }, 5000));
  EXPECT_FALSE(Has(recorder.messages(), availability_, "online"));
  EXPECT_TRUE(recorder.on(state_).empty());
  // Home Assistant still learns of the sensor, and shows it unavailable.
  bool config = false;
  for (const Message& m : Retained()) config |= m.topic.find("/ha/sensor/") != std::string::npos;
  EXPECT_TRUE(config);
}

TEST_F(MqttBroker, AKilledProcessLeavesTheWillOffline) {
  test::Recorder recorder(broker_->port());
  ASSERT_TRUE(recorder.subscribed(3000));
  const test::CommandResult r = test::RunCommand(Lm75({}, {{2500, SIGKILL}}));
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, SIGKILL);
  // No DISCONNECT came: the "offline" is the broker's, the will.
  EXPECT_TRUE(
      recorder.wait_for([&](const auto& m) { return Has(m, availability_, "offline"); }, 3000));
  EXPECT_EQ(Payloads(recorder.on(availability_)), (std::vector<std::string>{"online", "offline"}));
  EXPECT_TRUE(Has(Retained(), availability_, "offline"));
  const std::string broker_log = BrokerLogWithTheEnd();
  EXPECT_TRUE(std::regex_search(broker_log, std::regex("Client lm75_\\S+ closed its")))
      << broker_log;
}

// Three sensors, one of which crosses its limit on a ramp and one of which is cut off a while:
// a state topic each, one availability for the run, four entities each of one device, whose
// page is the run's live page.
TEST_F(MqttBroker, EverySensorItsStateAndEntities) {
  test::Recorder recorder(broker_->port());
  ASSERT_TRUE(recorder.subscribed(3000));
  const test::CommandResult r = test::RunCommand(Lm75(
      {"--sensors", "0x48,0x49:11,0x4c:12", "--sensor", "0x49:11=25:35:3.5", "--sensor",
       "0x4c:12=-10.0625", "--sensor-gap", "0x4c:1.5:60", "--limit", "0x49=30:28", "--serve", "0"},
      {{4000, SIGTERM}}));
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  std::smatch served;
  ASSERT_TRUE(std::regex_search(r.err, served, std::regex("serving (http://\\S+)"))) << r.err;

  EXPECT_EQ(Payloads(recorder.on(availability_)), (std::vector<std::string>{"online", "offline"}));
  EXPECT_TRUE(recorder.on(state_).empty());  // several sensors: each has its own
  const std::vector<Message> hot = recorder.on(prefix_ + "/0x49/state");
  ASSERT_GE(hot.size(), 3u);
  const json first = json::parse(hot.front().payload), last = json::parse(hot.back().payload);
  EXPECT_EQ(first["address"], "0x49");
  EXPECT_EQ(first["alarm"], false);
  EXPECT_EQ(last["alarm"], true) << hot.back().payload;
  EXPECT_EQ(last["high_celsius"], 30.0);
  EXPECT_EQ(last["hysteresis_celsius"], 28.0);
  EXPECT_GT(last["celsius"].get<double>(), 30.0);
  // Every decimal of the 12-bit part; its state stops 2 s after it last answered.
  const std::vector<Message> cold = recorder.on(prefix_ + "/0x4c/state");
  ASSERT_FALSE(cold.empty());
  EXPECT_LE(cold.size(), 3u);
  EXPECT_EQ(json::parse(cold.front().payload)["celsius"], -10.0625);
  EXPECT_FALSE(recorder.on(prefix_ + "/0x48/state").empty());

  std::map<std::string, json> configs;
  for (const Message& m : Retained())
    if (m.topic.find("/config") != std::string::npos) configs[m.topic] = json::parse(m.payload);
  ASSERT_EQ(configs.size(), 12u);
  std::set<std::string> ids, devices;
  size_t alarms = 0, diagnostics = 0;
  for (const auto& [topic, config] : configs) {
    SCOPED_TRACE(topic);
    ids.insert(config["unique_id"].get<std::string>());
    devices.insert(config["device"]["identifiers"][0].get<std::string>());
    EXPECT_EQ(config["device"]["configuration_url"], served[1].str());
    EXPECT_EQ(config["availability_topic"], availability_);
    alarms += config.value("device_class", "") == "heat";
    diagnostics += config.value("entity_category", "") == "diagnostic";
  }
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ(devices.size(), 1u);
  EXPECT_EQ(alarms, 3u);
  EXPECT_EQ(diagnostics, 6u);
}

// A second run on the same port with its own topic is a device of its own: the first run's
// entities stay, and both stay connected.
TEST_F(MqttBroker, TwoRunsWithTheirOwnTopicsKeepTheirOwnEntities) {
  test::Recorder recorder(broker_->port());
  ASSERT_TRUE(recorder.subscribed(3000));
  test::Command other = Lm75({}, {{3000, SIGTERM}});
  other.args[6] = prefix_ + "-other";
  auto second = std::async(std::launch::async, [&] { return test::RunCommand(other); });
  const test::CommandResult r = test::RunCommand(Lm75({}, {{3000, SIGTERM}}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(second.get().status, 0);
  // Each ran through: a connection taken over by the other would have ended early.
  EXPECT_GE(recorder.on(state_).size(), 2u);
  EXPECT_GE(recorder.on(prefix_ + "-other/state").size(), 2u);
  std::set<std::string> temperature_ids;
  for (const Message& m : Retained()) {
    if (m.topic.find("/config") == std::string::npos) continue;
    const json config = json::parse(m.payload);
    if (config.value("device_class", "") == "temperature" && !config.contains("entity_category"))
      temperature_ids.insert(config["unique_id"].get<std::string>());
  }
  EXPECT_EQ(temperature_ids.size(), 2u);
}

// The CSV log's times, in ms of the day.
std::vector<int64_t> LogTimes(const std::string& csv) {
  std::vector<int64_t> times;
  std::stringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    int h, m, s, ms;
    if (line.size() > 23 && sscanf(line.c_str() + 11, "%d:%d:%d.%d", &h, &m, &s, &ms) == 4)
      times.push_back(((h * 60 + m) * 60 + s) * 1000 + ms);
  }
  return times;
}

TEST_F(MqttBroker, ABrokerAwayForTenSecondsCostsTheMeasurementNothingAndGetsEverythingAgain) {
  test::Recorder recorder(broker_->port());
  ASSERT_TRUE(recorder.subscribed(3000));
  const std::string log = File("readings.csv");
  const std::string marker = prefix_;  // lm75's own argument, to find its process by
  auto run = std::async(std::launch::async, [&] {
    return test::RunCommand(Lm75({"--log", log}, {{40000, SIGTERM}}));
  });
  ASSERT_TRUE(recorder.wait_for([&](const auto& m) { return Has(m, state_); }, 3000));

  // While the broker is away and while it comes back, the log grows on: the loop never waits.
  int64_t longest_still_ms = 0;
  auto watch_log = [&](int64_t until_ms) {
    size_t size = ReadWhole(log).size();
    for (int64_t still_since = test::NowMs(); test::NowMs() < until_ms;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const size_t now = ReadWhole(log).size();
      if (now != size) {
        size = now;
        still_since = test::NowMs();
      }
      longest_still_ms = std::max(longest_still_ms, test::NowMs() - still_since);
    }
  };
  broker_->stop();
  watch_log(test::NowMs() + 10000);
  StartBroker();
  const int64_t back = test::NowMs();
  ASSERT_TRUE(recorder.subscribed(3000));
  const bool again = recorder.wait_for(
      [&](const auto& m) {
        bool config = false;
        for (const Message& x : m)
          config |= x.at_ms >= back && x.topic.find("/ha/sensor/") != std::string::npos;
        return config && Has(m, availability_, "online", back) && Has(m, state_, "", back);
      },
      20000);
  watch_log(test::NowMs() + 200);
  for (pid_t pid : test::ProcessesWithArgument(marker)) kill(pid, SIGTERM);
  const test::CommandResult r = run.get();
  EXPECT_TRUE(again) << "discovery, availability and state did not come again after the restart";
  EXPECT_EQ(r.status, 0) << r.err;
  RecordProperty("longest_log_pause_ms", std::to_string(longest_still_ms));
  EXPECT_LT(longest_still_ms, 500);
  // Said once each: the broker gone, and back.
  EXPECT_EQ(Count(r.err, "MQTT broker"), 2u) << r.err;
  EXPECT_EQ(Count(r.err, "connected to the MQTT broker"), 1u) << r.err;

  const std::vector<int64_t> times = LogTimes(ReadWhole(log));
  ASSERT_GT(times.size(), 150u);
  for (size_t i = 1; i < times.size(); ++i) {
    const int64_t cycle = times[i] - times[i - 1];
    // The host clock's moments of the transfers: a busy machine moves each by a few ms, a
    // measurement held up or lost would show as a whole cycle more.
    ASSERT_TRUE(cycle >= 45 && cycle <= 135) << "cycle " << i << ": " << cycle << " ms";
  }
}

TEST_F(MqttBroker, AFrozenBrokerHoldsUpNeitherTheMeasurementNorTheEnding) {
  test::Recorder recorder(broker_->port());
  ASSERT_TRUE(recorder.subscribed(3000));
  const std::string log = File("readings.csv");
  auto run = std::async(std::launch::async, [&] {
    return test::RunCommand(Lm75({"--log", log}, {{20000, SIGKILL}}));
  });
  ASSERT_TRUE(recorder.wait_for([&](const auto& m) { return Has(m, state_); }, 3000));
  broker_->freeze();
  const size_t before = LogTimes(ReadWhole(log)).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  const size_t after = LogTimes(ReadWhole(log)).size();
  const int64_t asked = test::NowMs();
  for (pid_t pid : test::ProcessesWithArgument(prefix_)) kill(pid, SIGTERM);
  const test::CommandResult r = run.get();
  const int64_t ended_ms = test::NowMs() - asked;
  broker_->thaw();
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(after - before, 15u);  // about 22 readings in the 2 s
  // The "offline" waits for the broker's acknowledgement 300 ms at most.
  EXPECT_LT(ended_ms, 1500);
}

TEST_F(MqttBroker, ABrokerThatIsDownAtTheStartIsReachedWhenItComes) {
  broker_->stop();
  test::Recorder* recorder = nullptr;
  auto run = std::async(std::launch::async, [&] {
    return test::RunCommand(Lm75({}, {{30000, SIGTERM}}));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  StartBroker();
  test::Recorder late(broker_->port());
  recorder = &late;
  ASSERT_TRUE(recorder->subscribed(3000));
  const bool reached = recorder->wait_for([&](const auto& m) { return Has(m, state_); }, 8000);
  for (pid_t pid : test::ProcessesWithArgument(prefix_)) kill(pid, SIGTERM);
  const test::CommandResult r = run.get();
  EXPECT_TRUE(reached);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.err, "is unreachable (Connection refused)"), 1u) << r.err;
}

TEST(MqttNoBroker, AnAbsentBrokerIsToldOnceAndTheEndingDoesNotWaitForIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"mqtt://no-such-host.invalid", "its host name does not resolve"},
      {"mqtt://127.0.0.1:1", "is unreachable (Connection refused)"},
      // libmosquitto retries a TLS handshake on a refused connection for ever by itself.
      {"mqtts://127.0.0.1:1", "is unreachable"},
  };
  for (const auto& [url, says] : cases) {
    SCOPED_TRACE(url);
    test::Command c;
    c.args = {"--headless", "--mqtt", url, "--mqtt-topic", "lm75test/absent"};
    c.signals = {{1500, SIGTERM}};
    const test::CommandResult r = test::RunCommand(c);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Count(r.err, says), 1u) << r.err;
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_LT(r.elapsed_ms, 1500 + 1500);
  }
}

TEST(MqttNoBroker, OnTheTerminalTheWordOfTheBrokerWaitsUntilTheScreenIsGivenBack) {
  test::Command c;
  c.args = {"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-topic", "lm75test/terminal"};
  c.environment = {"TERM=xterm", "COLUMNS=80", "LINES=30"};
  c.on_terminal = true;
  c.signals = {{1500, SIGTERM}};
  const test::CommandResult r = test::RunCommand(c);
  EXPECT_EQ(r.status, 0) << r.out;
  const size_t said = r.out.find("lm75: the MQTT broker at mqtt://127.0.0.1:1 is unreachable");
  ASSERT_NE(said, std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "is unreachable"), 1u) << r.out;
  // xterm's exit from the alternate screen, where the PC screen stood.
  const size_t restored = r.out.rfind("\x1b[?1049l");
  ASSERT_NE(restored, std::string::npos) << "the screen was not drawn:\n" << r.out;
  EXPECT_LT(restored, said);
}

// A terminal that cannot place the cursor draws no PC screen: nothing is drawn over, and the
// word of the broker is said as it comes, not held for an end that a killed run never reaches.
TEST(MqttNoBroker, OnADumbTerminalTheWordOfTheBrokerComesAtOnce) {
  test::Command c;
  c.args = {"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-topic", "lm75test/dumb"};
  c.environment = {"TERM=dumb"};
  c.on_terminal = true;
  c.signals = {{1500, SIGKILL}};
  const test::CommandResult r = test::RunCommand(c);
  EXPECT_NE(r.out.find("terminal type 'dumb' cannot place the cursor"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "lm75: the MQTT broker at mqtt://127.0.0.1:1 is unreachable"), 1u)
      << r.out;
}

class MqttTls : public MqttBroker {
 protected:
  MqttTls() {
    broker_ =
        std::make_unique<test::Broker>(std::vector<std::pair<std::string, std::string>>{}, true);
  }
};

TEST_F(MqttTls, TheBrokersCertificateIsCheckedAgainstTheGivenCa) {
  test::Recorder recorder(broker_->port(), "", "", broker_->ca_file());
  ASSERT_TRUE(recorder.subscribed(3000));
  const test::CommandResult r =
      test::RunCommand(Lm75({"--mqtt-cafile", broker_->ca_file()}, {{2500, SIGTERM}}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(recorder.wait_for(
      [&](const auto& m) { return Has(m, availability_, "online") && Has(m, state_); }, 3000));
  // The ending's "offline" may reach the recorder after the process has gone.
  ASSERT_TRUE(
      recorder.wait_for([&](const auto& m) { return Has(m, availability_, "offline"); }, 5000));

  // The system's store does not know the test's CA: no connection, said once, measuring on.
  const size_t before = recorder.messages().size();
  const test::CommandResult untrusted = test::RunCommand(Lm75({}, {{2500, SIGTERM}}));
  EXPECT_EQ(untrusted.status, 0) << untrusted.err;
  EXPECT_EQ(Count(untrusted.err, "MQTT broker"), 1u) << untrusted.err;
  EXPECT_NE(
      untrusted.err.find("the broker's certificate could not be verified (see --mqtt-cafile)"),
      std::string::npos)
      << untrusted.err;
  EXPECT_EQ(recorder.messages().size(), before);

  // A CA of another's: the same word.
  test::Broker other({}, true);
  const test::CommandResult other_ca =
      test::RunCommand(Lm75({"--mqtt-cafile", other.ca_file()}, {{2500, SIGTERM}}));
  EXPECT_EQ(other_ca.status, 0) << other_ca.err;
  EXPECT_NE(other_ca.err.find("the broker's certificate could not be verified"), std::string::npos)
      << other_ca.err;
}

class MqttLogin : public MqttBroker {
 protected:
  MqttLogin() {
    broker_ = std::make_unique<test::Broker>(
        std::vector<std::pair<std::string, std::string>>{{"lm75", kPassword}, {"reader", "r"}});
  }
  // The password is in no output, no log and no process listing (arguments and environment).
  void ExpectNowhere(const std::string& password, const test::CommandResult& r,
                     const std::string& ps) {
    EXPECT_EQ(r.out.find(password), std::string::npos);
    EXPECT_EQ(r.err.find(password), std::string::npos);
    EXPECT_EQ(ReadWhole(File("readings.csv")).find(password), std::string::npos);
    EXPECT_EQ(ps.find(password), std::string::npos);
  }
  // While lm75 runs: its arguments and environment as ps shows them, and from /proc.
  std::string ProcessListing() {
    std::string listing;
    for (pid_t pid : test::ProcessesWithArgument(prefix_)) {
      listing += ReadWhole("/proc/" + std::to_string(pid) + "/cmdline");
      listing += ReadWhole("/proc/" + std::to_string(pid) + "/environ");
    }
    EXPECT_FALSE(listing.empty()) << "lm75 not found running";
    FILE* ps = popen("ps axeww -o pid=,args=", "r");
    char buffer[4096];
    size_t n;
    while (ps && (n = fread(buffer, 1, sizeof buffer, ps)) > 0) listing.append(buffer, n);
    if (ps) pclose(ps);
    return listing;
  }
  test::CommandResult RunWatched(test::Command c, std::string* ps) {
    auto run = std::async(std::launch::async, [c] { return test::RunCommand(c); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    *ps = ProcessListing();
    return run.get();
  }

  static constexpr const char* kPassword = "right-Pass-7Qx";
};

TEST_F(MqttLogin, TheRightPasswordFromItsFileLogsIn) {
  test::Recorder recorder(broker_->port(), "reader", "r");
  ASSERT_TRUE(recorder.subscribed(3000));
  const std::string file = File("lm75-password");
  std::ofstream(file) << kPassword << "\n";
  std::string ps;
  const test::CommandResult r = RunWatched(
      Lm75({"--mqtt-user", "lm75", "--mqtt-password-file", file, "--log", File("readings.csv")},
           {{3000, SIGTERM}}),
      &ps);
  unlink(file.c_str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(recorder.wait_for(
      [&](const auto& m) { return Has(m, availability_, "online") && Has(m, state_); }, 3000));
  ExpectNowhere(kPassword, r, ps);
}

TEST_F(MqttLogin, AWrongPasswordIsToldOnceAndTheMeasurementGoesOn) {
  test::Recorder recorder(broker_->port(), "reader", "r");
  ASSERT_TRUE(recorder.subscribed(3000));
  const std::string wrong = "wrong-Pass-9Zk";
  test::Command c = Lm75({"--log", File("readings.csv")}, {{4500, SIGTERM}});
  c.args[4] = "mqtt://lm75@127.0.0.1:" + std::to_string(broker_->port());
  c.environment = {"LM75_MQTT_PASSWORD=" + wrong};
  std::string ps;
  const test::CommandResult r = RunWatched(c, &ps);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(r.err, "refused the connection"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
  EXPECT_FALSE(Has(recorder.messages(), availability_));
  // About 11 readings a second all along.
  EXPECT_GT(LogTimes(ReadWhole(File("readings.csv"))).size(), 40u);
  ExpectNowhere(wrong, r, ps);
}

}  // namespace

#endif  // LM75_HAVE_MQTT
