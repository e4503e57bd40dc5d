#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "cli/mqtt.h"
#include "cli/options.h"
#include "tests/cli/command_fixture.h"

namespace {

#ifndef LM75_HAVE_MQTT
TEST(MqttOptions, ABuildWithoutLibmosquittoSaysSo) {
  cli::Options o;
  std::string error;
  EXPECT_FALSE(cli::ParseOptions({"--mqtt", "mqtt://hub"}, &o, &error));
  EXPECT_NE(error.find("built without MQTT"), std::string::npos) << error;
}
#else
TEST(MqttOptions, SettingsReachTheOptions) {
  cli::Options o;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions({"--mqtt", "mqtts://sensor@hub:8884", "--mqtt-topic=home/lm75",
                                 "--publish-interval", "0x3c", "--mqtt-password-file", "/run/pw",
                                 "--mqtt-cafile", "/etc/ca.pem", "--mqtt-discovery-prefix", "ha"},
                                &o, &error))
      << error;
  EXPECT_EQ(o.mqtt.url, "mqtts://sensor@hub:8884");
  EXPECT_TRUE(o.mqtt.broker.tls);
  EXPECT_EQ(o.mqtt.broker.user, "sensor");
  EXPECT_EQ(o.mqtt.broker.host, "hub");
  EXPECT_EQ(o.mqtt.broker.port, 8884);
  EXPECT_EQ(o.mqtt.topic, "home/lm75");
  EXPECT_EQ(o.mqtt.publish_interval_s, 60u);
  EXPECT_EQ(o.mqtt.password_file, "/run/pw");
  EXPECT_EQ(o.mqtt.cafile, "/etc/ca.pem");
  EXPECT_EQ(o.mqtt.discovery_prefix, "ha");

  cli::Options defaults;
  ASSERT_TRUE(cli::ParseOptions({"--mqtt", "mqtt://hub"}, &defaults, &error)) << error;
  EXPECT_EQ(defaults.mqtt.topic, "");  // lm75/<host> when the run starts
  EXPECT_EQ(defaults.mqtt.publish_interval_s, 5u);
  EXPECT_EQ(defaults.mqtt.discovery_prefix, "homeassistant");
}

TEST(MqttOptions, UsageErrors) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--mqtt", "broker"}, "mqtt://[USER@]HOST[:PORT]"},
      {{"--mqtt-topic", "a/b"}, "--mqtt-topic is a setting of --mqtt"},
      {{"--publish-interval", "5"}, "--publish-interval is a setting of --mqtt"},
      {{"--mqtt", "mqtt://h", "--publish-interval", "0"}, "1 to 86400"},
      {{"--mqtt", "mqtt://h", "--publish-interval", "2.5"}, "1 to 86400"},
      {{"--mqtt", "mqtt://h", "--mqtt-topic", "a/+/b"}, "without '+', '#'"},
      {{"--mqtt", "mqtt://h", "--mqtt-topic", "lm75/"}, "empty level"},
      {{"--mqtt", "mqtt://h", "--mqtt-discovery-prefix", "#"}, "without '+', '#'"},
      {{"--mqtt", "mqtt://h", "--mqtt-cafile", "ca.pem"}, "mqtts://"},
      {{"--mqtt", "mqtt://a@h", "--mqtt-user", "b"}, "different users"},
      {{"--mqtt", "mqtt://h", "--once"}, "--once ends the run"},
      {{"--mqtt", "mqtt://h", "--check"}, "--check"},
      {{"--mqtt", "mqtt://h", "--mqtt-password", "x"}, "never from the command line"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions(args, &o, &error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

TEST(MqttOptions, APasswordInTheUrlIsRefusedAndNeverEchoed) {
  for (const char* url : {"mqtt://me:hunter2@hub", "mqtts://me:hunter2@hub:99999"}) {
    cli::Options o;
    std::string error;
    EXPECT_FALSE(cli::ParseOptions({"--mqtt", url}, &o, &error));
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    EXPECT_NE(error.find("me:***@hub"), std::string::npos) << error;
  }
}

TEST(MqttOptions, EveryOptionAndThePasswordVariableAreInTheHelp) {
  const std::string usage = cli::Usage();
  for (const char* name : {"--mqtt URL", "--mqtt-topic PREFIX", "--publish-interval S",
                           "--mqtt-user NAME", "--mqtt-password-file FILE", "--mqtt-cafile FILE",
                           "--mqtt-discovery-prefix P", "LM75_MQTT_PASSWORD"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  EXPECT_EQ(usage.find("--mqtt-password "), std::string::npos);
}

// What PrepareMqtt reads before the sensor is powered: the password and the CA file.
class MqttPreparation : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    dir_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/lm75-mqtt-prep-XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
    unsetenv("LM75_MQTT_PASSWORD");
  }
  void TearDown() override {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
    unsetenv("LM75_MQTT_PASSWORD");
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    files_.push_back(path);
    return path;
  }
  bool Prepare(std::vector<std::string> args, std::string* error) {
    cli::Options o;
    args.insert(args.begin(), {"--mqtt", "mqtt://sensor@127.0.0.1:1"});
    if (!cli::ParseOptions(args, &o, error)) return false;
    std::unique_ptr<cli::MqttLink> link;
    return cli::PrepareMqtt(o, &link, error);
  }

  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(MqttPreparation, FilesThatCannotServeAreUsageErrors) {
  const std::string empty = File("empty", "");
  const std::string blank_first_line = File("blank", "\nhunter2\n");
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--mqtt-password-file", dir_ + "/missing"}, "cannot read the MQTT password file"},
      {{"--mqtt-password-file", dir_}, "cannot read the MQTT password file"},
      {{"--mqtt-password-file", empty}, "holds no password"},
      {{"--mqtt-password-file", blank_first_line}, "holds no password"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args[1]);
    std::string error;
    EXPECT_FALSE(Prepare(args, &error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
  }
}

constexpr char kKey[] =
    "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqGSM49\n-----END PRIVATE KEY-----\n";
constexpr char kCertificate[] =
    "-----BEGIN CERTIFICATE-----\nMIIBhTCCASugAwIBAgIUQ3Vz\n-----END CERTIFICATE-----\n";

// A CA file is read before the sensor is powered: one that cannot hold the broker's CA would
// only fail every TLS handshake later.
TEST_F(MqttPreparation, ACaFileWithoutACertificateIsAUsageErrorNamingIt) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  files_.push_back(fifo);
  const std::pair<std::string, const char*> cases[] = {
      {dir_ + "/none.pem", "cannot read --mqtt-cafile"},
      {dir_, "not a regular file"},
      {fifo, "not a regular file"},
      {File("empty.pem", ""), "holds no certificate"},
      {File("passwd", "root:x:0:0:root:/root:/bin/bash\n"), "holds no certificate"},
      {File("key.pem", kKey), "holds no certificate"},
      {File("cut.pem", "-----BEGIN CERTIFICATE-----\nMIIBhTCCASugAwIBAgIUQ3Vz\n"),
       "holds no certificate"},
      {File("der.crt", std::string("\x30\x82\x01\x85\x30\x82\x01\x2b\xa0\x03", 10)),
       "holds no certificate"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    cli::Options o;
    std::string error;
    ASSERT_TRUE(cli::ParseOptions({"--mqtt", "mqtts://h", "--mqtt-cafile", path}, &o, &error));
    std::unique_ptr<cli::MqttLink> link;
    EXPECT_FALSE(cli::PrepareMqtt(o, &link, &error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_NE(error.find("'" + path + "'"), std::string::npos) << error;
  }
  // A key and its certificate in one file, and a bundle of several, serve.
  for (const std::string& text : {std::string(kKey) + kCertificate,
                                  std::string("# CA bundle\r\n") + kCertificate + kCertificate}) {
    cli::Options o;
    std::string error;
    const std::string path = File("ca.pem", text);
    ASSERT_TRUE(cli::ParseOptions({"--mqtt", "mqtts://h", "--mqtt-cafile", path}, &o, &error));
    std::unique_ptr<cli::MqttLink> link;
    EXPECT_TRUE(cli::PrepareMqtt(o, &link, &error)) << error;
  }
}

// Text that MQTT cannot carry as a topic or a user name ends the run as a usage error before any
// output file is made, rather than failing the client's set-up after them or crashing.
TEST_F(MqttPreparation, NamesThatMqttCannotCarryAreRefusedBeforeAnyFileIsMade) {
  const std::string log = dir_ + "/t.csv";
  files_.push_back(log);
  const std::string not_a_ca = File("passwd", "root:x:0:0:root:/root:/bin/bash\n");
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--mqtt-topic",
        "k\xfc"
        "che"},
       "not UTF-8"},
      {{"--mqtt-topic",
        "a\x01"
        "b"},
       "a control character"},
      {{"--mqtt-topic", "a/#"}, "without '+', '#'"},
      {{"--mqtt-topic", std::string(60001, 't')}, "longer than 60000 bytes"},
      {{"--mqtt-discovery-prefix",
        "h\xfc"
        "a"},
       "not UTF-8"},
      {{"--mqtt-discovery-prefix", "ha+"}, "without '+', '#'"},
      {{"--mqtt-user", "m\xfcller"}, "not UTF-8"},
      {{"--mqtt-user", "a\x1b[2Jb"}, "a control character"},
      {{"--mqtt", "mqtt://m%FCller@127.0.0.1:1"}, "not UTF-8"},
      {{"--mqtt", "mqtt://a%00b@127.0.0.1:1"}, "U+0000"},
      {{"--mqtt", "mqtts://127.0.0.1:1", "--mqtt-cafile", not_a_ca}, "holds no certificate"},
  };
  for (const auto& [more, message] : cases) {
    SCOPED_TRACE(more[0] + " " + more[1].substr(0, 40));
    test::Command c;
    c.args = {"--headless", "--mqtt", "mqtt://127.0.0.1:1", "--log", log};
    c.args.insert(c.args.end(), more.begin(), more.end());
    c.timeout_ms = 5000;
    const test::CommandResult r = test::RunCommand(c);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_NE(access(log.c_str(), F_OK), 0) << "the log was made";
    unlink(log.c_str());
  }
}

TEST_F(MqttPreparation, APasswordNeedsAUserName) {
  cli::Options o;
  std::string error;
  ASSERT_TRUE(cli::ParseOptions(
      {"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-password-file", File("pw", "hunter2\n")}, &o,
      &error));
  std::unique_ptr<cli::MqttLink> link;
  EXPECT_FALSE(cli::PrepareMqtt(o, &link, &error));
  EXPECT_NE(error.find("needs a user name"), std::string::npos) << error;
}

TEST_F(MqttPreparation, ThePasswordVariableIsWipedFromTheEnvironment) {
  setenv("LM75_MQTT_PASSWORD", "hunter2", 1);
  std::string error;
  EXPECT_TRUE(Prepare({}, &error)) << error;
  EXPECT_EQ(getenv("LM75_MQTT_PASSWORD"), nullptr);
  // A password file wins, and the variable goes all the same.
  setenv("LM75_MQTT_PASSWORD", "hunter2", 1);
  EXPECT_TRUE(Prepare({"--mqtt-password-file", File("pw", "other\r\n")}, &error)) << error;
  EXPECT_EQ(getenv("LM75_MQTT_PASSWORD"), nullptr);
}

#endif  // LM75_HAVE_MQTT

}  // namespace
