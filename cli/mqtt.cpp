#include "cli/mqtt.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "cli/error.h"
#include "cli/options.h"
#include "cli/terminal_session.h"
#include "cli/version.h"
#include "i2c/lm75_register.h"
#include "outputs/mqtt/topics.h"
#ifdef LM75_HAVE_MQTT
#include "outputs/mqtt/publisher.h"
#endif

namespace cli {

namespace {

constexpr char kPasswordVariable[] = "LM75_MQTT_PASSWORD";

// The first line of the file, without its line end.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read the MQTT password file '" + path + "': " + strerror(errno);
    return false;
  }
  std::string text;
  char buffer[512];
  ssize_t n;
  while (text.size() < 65536 && (n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  const int read_errno = errno;
  explicit_bzero(buffer, sizeof buffer);
  close(fd);
  if (n < 0) {
    *error = "cannot read the MQTT password file '" + path + "': " + strerror(read_errno);
    return false;
  }
  const size_t end = text.find_first_of("\r\n");
  *password = text.substr(0, end);
  explicit_bzero(text.data(), text.size());
  if (password->empty()) {
    *error = "the MQTT password file '" + path + "' holds no password on its first line";
    return false;
  }
  return true;
}

// MQTT carries the password as binary data of at most this many bytes.
constexpr size_t kLongestPassword = 65535;

// The CA file as OpenSSL reads it for libmosquitto, when the connection is made: PEM text with
// at least one certificate. Anything else (a key, a config file, a certificate in DER) would
// only show up as a TLS error on every attempt. A regular file only: a pipe read here would be
// empty by the time the TLS library reads it.
bool CheckCaFile(const std::string& path, std::string* error) {
  const std::string named = "--mqtt-cafile '" + path + "'";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    *error = "cannot read " + named + ": " + strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    *error = "cannot read " + named + ": not a regular file";
    return false;
  }
  // A bundle of every CA in the world is well under a megabyte.
  constexpr size_t kLargest = 16 << 20;
  std::string text;
  char buffer[65536];
  ssize_t n = 0;
  while (text.size() < kLargest && (n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  const int read_errno = errno;
  close(fd);
  if (n < 0) {
    *error = "cannot read " + named + ": " + strerror(read_errno);
    return false;
  }
  // The labels OpenSSL takes for a certificate in a CA file.
  for (const char* label : {"CERTIFICATE", "TRUSTED CERTIFICATE", "X509 CERTIFICATE"}) {
    const std::string begin = std::string("-----BEGIN ") + label + "-----";
    const std::string end = std::string("-----END ") + label + "-----";
    for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1))
      if ((at == 0 || text[at - 1] == '\n') && text.find(end, at) != std::string::npos) return true;
  }
  *error = named +
           " holds no certificate: it takes the CA certificates in PEM, each between "
           "-----BEGIN CERTIFICATE----- and -----END CERTIFICATE-----";
  return false;
}

#ifdef LM75_HAVE_MQTT
std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// What the client tells a person, one line each, from the client's thread. While the PC screen
// is drawn on the terminal that standard error also goes to, a line written there would land
// in the middle of the picture: the lines then wait until the terminal is given back.
class Notices {
 public:
  explicit Notices(bool held) : held_(held) {}
  ~Notices() {
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::string& line : waiting_) Write(line);
  }
  void say(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    if (held_)
      waiting_.push_back(line);
    else
      Write(line);
  }

 private:
  static void Write(const std::string& line) { Warn(line); }

  std::mutex lock_;
  const bool held_;
  std::vector<std::string> waiting_;
};

// The PC screen is drawn, and standard error is on the same terminal: a notice written there
// now would be drawn over.
bool ScreenOnStandardError(const Options& o) {
  std::string why;
  return ScreenWillBeDrawn(o, &why) && isatty(STDERR_FILENO);
}

// Made when the run starts, once the page that the device links to is known.
class Publisher : public MqttLink {
 public:
  Publisher(readings::MqttSettings settings, bool hold_notices)
      : notices_(hold_notices), settings_(std::move(settings)) {}
  void page_served(const std::string& url) override { settings_.sensor.configuration_url = url; }
  bool start(std::string* error) override {
    publisher_ = std::make_unique<readings::MqttPublisher>(
        std::move(settings_), [this](const std::string& line) { notices_.say(line); });
    return publisher_->start(error);
  }
  readings::Sink& sink() override { return *publisher_; }

 private:
  Notices notices_;  // said after the publisher has stopped
  readings::MqttSettings settings_;
  std::unique_ptr<readings::MqttPublisher> publisher_;
};
#endif

}  // namespace

bool PrepareMqtt(const Options& o, std::unique_ptr<MqttLink>* link, std::string* error) {
  link->reset();
  if (o.mqtt.url.empty()) return true;
  std::string password;
  if (char* from_environment = getenv(kPasswordVariable)) {
    if (o.mqtt.password_file.empty()) password = from_environment;
    explicit_bzero(from_environment, strlen(from_environment));
    unsetenv(kPasswordVariable);
  }
  if (!o.mqtt.password_file.empty() && !ReadPasswordFile(o.mqtt.password_file, &password, error))
    return false;
  if (!password.empty() && o.mqtt.user.empty() && o.mqtt.broker.user.empty()) {
    *error = "an MQTT password needs a user name: --mqtt-user NAME, or NAME@ in the URL";
    return false;
  }
  if (password.size() > kLongestPassword) {
    explicit_bzero(password.data(), password.size());
    *error = "the MQTT password is longer than 65535 bytes, more than MQTT carries";
    return false;
  }
  if (!o.mqtt.cafile.empty() && !CheckCaFile(o.mqtt.cafile, error)) return false;
#ifdef LM75_HAVE_MQTT
  readings::MqttSettings settings;
  settings.url = o.mqtt.broker;
  settings.user = o.mqtt.user;
  settings.password = std::move(password);
  settings.cafile = o.mqtt.cafile;
  settings.discovery_prefix = o.mqtt.discovery_prefix;
  const readings::SensorList listed = SensorListFor(o);
  settings.search = listed.scan;
  for (uint8_t address : listed.order())
    settings.sensors.push_back({address, listed.resolution(address), listed.several()});
  readings::DiscoverySource& sensor = settings.sensor;
  sensor.host = HostName();
  sensor.port = AdapterPortName(o);
  sensor.topic_prefix =
      o.mqtt.topic.empty() ? readings::DefaultTopicPrefix(sensor.host) : o.mqtt.topic;
  sensor.version = kVersion;
  sensor.publish_interval_s = o.mqtt.publish_interval_s;
  // The broker keeps one connection per client id: two runs on one port, each with its own
  // topic, need ids of their own.
  settings.client_id = readings::DeviceId(sensor);
  *link = std::make_unique<Publisher>(std::move(settings), ScreenOnStandardError(o));
  return true;
#else
  *error = "this lm75 was built without MQTT (libmosquitto-dev was missing)";
  return false;
#endif
}

std::unique_ptr<Output> MakeMqttOutput(const Options& options, int* status, std::string* error) {
  std::unique_ptr<MqttLink> link;
  if (!PrepareMqtt(options, &link, error)) {
    *status = 2;
    return nullptr;
  }
  return link;
}

}  // namespace cli
