#include "cli/serve.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "cli/options.h"
#include "cli/version.h"
#include "i2c/lm75_register.h"
#include "readings/quantity_text.h"

#ifdef LM75_HAVE_HTTP_SERVER
#include "outputs/http/server.h"
#endif

namespace cli {

namespace {

bool Refuse(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

}  // namespace

bool ParseServeAddress(const std::string& text, ServeAddress* out, std::string* why) {
  constexpr const char* kForms =
      "PORT, ADDR:PORT or [IPv6]:PORT, e.g. 9475, 0.0.0.0:9475, [::1]:9475";
  std::string host, port;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return Refuse(why, std::string("an IPv6 address in brackets and a port: ") + kForms);
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    in6_addr v6;
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1)
      return Refuse(why, "'" + host + "' is not an IPv6 address");
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos)
      return Refuse(why, "an IPv6 address goes in brackets: [::1]:9475");
    if (colon == std::string::npos) {
      host = "127.0.0.1";
      port = text;
    } else {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (host == "localhost") host = "127.0.0.1";
      in_addr v4;
      if (host.empty() || inet_pton(AF_INET, host.c_str(), &v4) != 1)
        return Refuse(why, "'" + host +
                               "' is not an IPv4 address; give one (127.0.0.1, 0.0.0.0), localhost "
                               "or an IPv6 address in brackets");
    }
  }
  if (port.empty()) return Refuse(why, std::string("a port after the address: ") + kForms);
  unsigned long number = 0;
  if (!ParseNumber(port, 65535, &number))
    return Refuse(why, "the port is a number from 0 (any free port) to 65535");
  out->port = static_cast<uint16_t>(number);
  out->address = host;
  return true;
}

SensorLabelValues SensorLabelsFor(const Options& options) {
  return {AdapterPortName(options), readings::AddressText(lm75::kDefaultAddress)};
}

#ifdef LM75_HAVE_HTTP_SERVER

bool HttpServerBuiltIn() {
  return true;
}

namespace {

class Serving : public Output {
 public:
  explicit Serving(std::unique_ptr<readings::HttpServer> server) : server_(std::move(server)) {}
  std::string page_url() const override {
    // Listening on every address: the page is reached by the host's name.
    const std::string& address = server_->config_address();
    if (address != "0.0.0.0" && address != "::") return server_->url();
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return server_->url();
    return "http://" + std::string(host) + ":" + std::to_string(server_->port()) + "/";
  }
  void announce() const override {
    fprintf(stderr, "lm75: serving %s\n", server_->url().c_str());
    fflush(stderr);
  }
  readings::Sink& sink() override { return *server_; }
  void count_log_drops(std::shared_ptr<const std::atomic<uint64_t>> dropped) override {
    server_->count_log_drops(std::move(dropped));
  }

 private:
  std::unique_ptr<readings::HttpServer> server_;
};

}  // namespace

std::unique_ptr<Output> MakeHttpOutput(const Options& options, int* status, std::string* error) {
  readings::HttpServer::Config config;
  config.address = options.serve->address;
  config.port = options.serve->port;
  const SensorLabelValues labels = SensorLabelsFor(options);
  config.labels = {labels.port, labels.address};
  const readings::SensorList listed = SensorListFor(options);
  config.search = listed.scan;
  for (uint8_t address : listed.order())
    config.sensors.push_back({address, listed.resolution(address)});
  config.version = kVersion;
  std::unique_ptr<readings::HttpServer> server = readings::HttpServer::Start(config, error);
  if (!server) {
    *status = 1;
    return nullptr;
  }
  return std::make_unique<Serving>(std::move(server));
}

#else

bool HttpServerBuiltIn() {
  return false;
}

// Never asked for without the server: the options refuse --serve in such a build.
std::unique_ptr<Output> MakeHttpOutput(const Options&, int* status, std::string* error) {
  *status = 2;
  *error = "this build of lm75 has no HTTP server";
  return nullptr;
}

#endif

}  // namespace cli
