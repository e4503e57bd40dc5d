/*
 * Parses a broker's URL into its parts, checks each of them, and writes URLs back out for
 * messages. ParseMqttUrl works from the outside in, cutting the scheme, the tail and the user off
 * `rest` until only host and port remain. The first check that fails puts its reason in *why and
 * ends the parse; *url is assigned only after the last check, so a failed parse leaves the
 * caller's value as it was. MqttUrlForDisplay works on the raw text instead, so it does not need a
 * URL that parses.
 */
#include "outputs/mqtt/url.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "outputs/mqtt/topics.h"

namespace readings {

namespace {

// Lets a check give its reason and its result in one return statement. `why` is written
// unconditionally, so it must not be null.
bool Fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986 percent-encoding, as a user name with an @ or a blank has to be written.
bool PercentDecode(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%4" is refused, while "%40" gives 4 * 16 + 0 = 64, an '@'.
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    // With the loop's own step this passes the whole escape, so decoded text is not decoded again:
    // "%2540" gives "%40".
    i += 2;
  }
  return true;
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A host name's or IPv4 address's characters; anything else (a blank, a slash, a percent
// sign) is a typing error, not a name a resolver would find.
bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// The DNS's limits on a name (RFC 1035, 2.3.4): 253 bytes as text, without the dot of the
// root, and 1 to 63 bytes per label. A longer name is no typing slip a resolver might still
// find: retried, it would be "does not resolve" forever.
bool HostNameFits(std::string_view host, std::string* why) {
  // A lone "." keeps its dot and is then refused below as an empty label.
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  if (host.size() > 253)
    return Fail(
        why, "a host name of " + std::to_string(host.size()) + " bytes: at most 253 make a name");
  // The <= gives a name that still ends in a dot one more round, which finds the empty last label:
  // "a.." is "a." by now, and begin reaches 2, its size.
  for (size_t begin = 0; begin <= host.size();) {
    const size_t dot = std::min(host.find('.', begin), host.size());
    const size_t length = dot - begin;
    if (length == 0) return Fail(why, "an empty label in the host name ('..', or a dot first)");
    if (length > 63)
      return Fail(why, "a label of " + std::to_string(length) +
                           " bytes in the host name: at most 63 make a label");
    begin = dot + 1;
  }
  return true;
}

// Dots are allowed for addresses written with an IPv4 ending. A '%' is not, so an address with a
// zone is refused.
bool Ipv6Character(char c) {
  return HexDigit(c) >= 0 || c == ':' || c == '.';
}

}  // namespace

std::string MqttUrl::broker() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return std::string(tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" + host + "]" : host) + ":" +
         std::to_string(port);
}

bool ParseMqttUrl(const std::string& text, MqttUrl* url, std::string* why) {
  std::string_view rest = text;
  MqttUrl parsed;
  if (StartsWithNoCase(rest, "mqtts://")) {
    parsed.tls = true;
    rest.remove_prefix(8);
  } else if (StartsWithNoCase(rest, "mqtt://")) {
    rest.remove_prefix(7);
  } else {
    return Fail(why, "mqtt://[USER@]HOST[:PORT] or mqtts://[USER@]HOST[:PORT]");
  }
  // Only a bare "/" may follow the authority: a broker has no paths, queries or fragments.
  const size_t end = rest.find_first_of("/?#");
  if (end != std::string_view::npos) {
    if (rest.substr(end) != "/") return Fail(why, "a broker's URL has no path, query or fragment");
    rest = rest.substr(0, end);
  }
  // The last '@' divides, so one left unencoded in the user name stays there: "a@b@pi" is user
  // "a@b" at host "pi".
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view user = rest.substr(0, at);
    // Looked for before decoding, so a user name may still contain a colon written as %3A.
    if (user.find(':') != std::string_view::npos)
      return Fail(why,
                  "a password does not go in the URL, where ps shows it to every user: put it in "
                  "a file named by --mqtt-password-file, or in LM75_MQTT_PASSWORD");
    if (user.empty()) return Fail(why, "an empty user name before '@'");
    if (!PercentDecode(user, &parsed.user)) return Fail(why, "a bad %XX in the user name");
    // The check needs the decoded name, because escapes such as %00 or %FF produce bytes that the
    // URL's own text does not show.
    if (!CheckMqttUser(parsed.user, why)) return false;
    rest.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return Fail(why, "an IPv6 address without its ']'");
    const std::string_view address = rest.substr(1, close - 1);
    // Refuses a name or an IPv4 address in brackets; broker() also depends on a bracketed host
    // having a colon.
    if (address.find(':') == std::string_view::npos) return Fail(why, "not an IPv6 address in []");
    for (char c : address)
      if (!Ipv6Character(c)) return Fail(why, "not an IPv6 address in []");
    parsed.host = address;
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return Fail(why, "only ':PORT' may follow the ']'");
      port = rest.substr(1);
      if (port.empty()) return Fail(why, "an empty port after ':'");
    }
  } else {
    const size_t colon = rest.find(':');
    // Without a colon, substr takes all of `rest`. An IPv6 address without brackets is split at
    // its first colon and fails a later check.
    parsed.host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return Fail(why, "an empty port after ':'");
    }
    for (char c : parsed.host)
      if (!HostCharacter(c))
        return Fail(why, "a host name, an IPv4 address, or an IPv6 address in []");
    // An empty host skips the label check, to be reported as "no host" below.
    if (!parsed.host.empty() && !HostNameFits(parsed.host, why)) return false;
  }
  if (parsed.host.empty()) return Fail(why, "no host");
  parsed.port = parsed.tls ? kMqttTlsPort : kMqttPort;
  // Empty means that no port was given, since a ':' with nothing after it has been refused by now;
  // the scheme's default then stays.
  if (!port.empty()) {
    unsigned long n = 0;
    for (char c : port) {
      // Testing n before it grows keeps it at or below 655359, so a long run of digits cannot
      // overflow. The last digit's result is tested after the loop: "99999" is caught there.
      if (c < '0' || c > '9' || n > 65535) return Fail(why, "a port from 1 to 65535");
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535) return Fail(why, "a port from 1 to 65535");
    parsed.port = static_cast<uint16_t>(n);
  }
  *url = parsed;
  return true;
}

bool CheckMqttUser(const std::string& name, std::string* why) {
  const std::string fault = MqttTextFault(name);
  if (!fault.empty())
    return Fail(why,
                "the user name: " + fault + "; MQTT takes UTF-8 text without control characters");
  // MQTT puts a two-byte length before the string, hence the limit. It counts bytes, not
  // characters, and MqttTextFault does not check it.
  if (name.size() > 65535) return Fail(why, "the user name is longer than 65535 bytes");
  return true;
}

std::string MqttUrlForDisplay(const std::string& text) {
  const size_t scheme = text.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = text.find_first_of("/?#", start);
  const size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return text;
  const size_t colon = text.find(':', start);
  if (colon == std::string::npos || colon > at) return text;
  return text.substr(0, colon + 1) + "***" + text.substr(at);
}

}  // namespace readings
