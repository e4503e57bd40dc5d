#include "cli/serve.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>

#include "cli/options.h"
#include "cli/version.h"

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
  return {AdapterPortName(options), "0x48"};
}

#ifdef LM75_HAVE_HTTP_SERVER

bool HttpServerBuiltIn() {
  return true;
}

Serving::Serving(std::unique_ptr<readings::HttpServer> server) : server_(std::move(server)) {}
Serving::~Serving() = default;

std::unique_ptr<Serving> Serving::Start(const Options& options, std::string* error) {
  if (!options.serve) return nullptr;
  readings::HttpServer::Config config;
  config.address = options.serve->address;
  config.port = options.serve->port;
  const SensorLabelValues labels = SensorLabelsFor(options);
  config.labels = {labels.port, labels.address};
  config.version = kVersion;
  std::unique_ptr<readings::HttpServer> server = readings::HttpServer::Start(config, error);
  if (!server) return nullptr;
  return std::unique_ptr<Serving>(new Serving(std::move(server)));
}

void Serving::announce() const {
  fprintf(stderr, "lm75: serving %s\n", server_->url().c_str());
  fflush(stderr);
}

readings::Sink& Serving::sink() {
  return *server_;
}

void Serving::count_log_drops(std::shared_ptr<const std::atomic<uint64_t>> dropped) {
  server_->count_log_drops(std::move(dropped));
}

#else

}  // namespace cli
namespace readings {
class HttpServer {};
}  // namespace readings
namespace cli {

bool HttpServerBuiltIn() {
  return false;
}

Serving::Serving(std::unique_ptr<readings::HttpServer>) {}
Serving::~Serving() = default;
std::unique_ptr<Serving> Serving::Start(const Options&, std::string*) {
  return nullptr;
}
void Serving::announce() const {}
void Serving::count_log_drops(std::shared_ptr<const std::atomic<uint64_t>>) {}
readings::Sink& Serving::sink() {
  // Never built without the server: Start() gives none.
  abort();
}

#endif

}  // namespace cli
