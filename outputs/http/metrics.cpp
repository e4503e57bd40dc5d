/*
 * Turns a scrape's snapshot of the sensors into the text a Prometheus scraper reads, and picks
 * which of two text formats to write. NegotiateExposition weighs the client's Accept header; its
 * result then goes to both Exposition and ExpositionContentType, which have to agree on the
 * format. Exposition works out labels and freshness for each sensor once, then appends one metric
 * family after another to a Writer, metadata first and samples after. Nothing is kept between
 * calls, so the output depends on the arguments alone.
 */
#include "outputs/http/metrics.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>

#include "readings/quantity_text.h"
#include "readings/sensor_handoffs.h"

namespace readings {

namespace {

// A label value as both formats quote it.
std::string Escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    // One pass over the input, so a backslash added here is not itself escaped again: a"b becomes
    // a\"b.
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Collects the exposition in one string, in call order. Each family() must be followed by its own
// samples before the next family() begins, because both formats want a family's lines together.
class Writer {
 public:
  explicit Writer(ExpositionFormat format)
      : open_metrics_(format == ExpositionFormat::kOpenMetrics) {}

  // A family's metadata. OpenMetrics names a counter's family without the _total that its
  // sample carries; the 0.0.4 format names both the same.
  void family(const char* sample_name, const char* type, const std::string& help,
              const char* unit = nullptr) {
    std::string name = sample_name;
    // Six is the length of "_total", so a counter's sample name must end in it:
    // lm75_readings_total gives the family lm75_readings.
    if (open_metrics_ && std::string_view(type) == "counter") name.resize(name.size() - 6);
    // The help text is written unescaped, so a line break in it would split the metadata line.
    text_ += "# HELP " + name + " " + help + "\n";
    text_ += "# TYPE " + name + " " + type + "\n";
    // OpenMetrics wants the family name to end in its unit, as _celsius and _seconds do; the 0.0.4
    // format has no UNIT line.
    if (open_metrics_ && unit) text_ += "# UNIT " + name + " " + unit + "\n";
  }
  void sample(const char* name, const std::string& labels, const std::string& value) {
    text_ += std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
  }
  // Call this once, last: it moves the text out of the writer, and OpenMetrics takes a body
  // without the closing EOF line as cut short.
  std::string finish() {
    if (open_metrics_) text_ += "# EOF\n";
    return std::move(text_);
  }

 private:
  bool open_metrics_;
  std::string text_;
};

std::string Count(uint64_t n) {
  // The largest 64-bit count has 20 digits, which fit with the terminating NUL.
  char text[24];
  snprintf(text, sizeof text, "%" PRIu64, n);
  return text;
}

std::string UnixSeconds(int64_t unix_ms) {
  char text[32];
  const int64_t whole = unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000;
  // The fraction is padded to three digits: 1005 ms gives 1 whole second and 5 left over, printed
  // as 1.005, where an unpadded 5 would read as half a second.
  snprintf(text, sizeof text, "%" PRId64 ".%03d", whole, static_cast<int>(unix_ms - whole * 1000));
  return text;
}

}  // namespace

std::string Exposition(const RunScrape& scrape, const std::string& version,
                       ExpositionFormat format) {
  struct Sensor {
    std::string labels;
    const SensorScrape* scrape;
    bool current;
  };
  std::vector<Sensor> sensors;
  // Freshness is decided once per sensor against the scrape's one clock value, so lm75_up, the
  // temperature and the alarm cannot disagree within an answer. The pointers refer into `scrape`,
  // which must stay unchanged until the text is built.
  for (const SensorScrape& s : scrape.sensors)
    sensors.push_back(
        {"port=\"" + Escaped(s.labels.port) + "\",address=\"" + Escaped(s.labels.address) + "\"",
         &s, s.latest_acknowledged && IsCurrent(*s.latest_acknowledged, scrape.now_ns)});
  // The limits as the sensor last gave them back, and its alarm while it answers.
  auto thermostat = [](const Sensor& s) -> const Thermostat* {
    // Bound by reference, since the returned pointer leads into the entry; a copy would leave it
    // dangling. Freshness is not asked for, so the limits stay visible after a sensor falls
    // silent.
    const std::optional<Handoff::Entry>& last = s.scrape->latest_acknowledged;
    return last && last->reading.thermostat.known ? &last->reading.thermostat : nullptr;
  };
  const std::string current_for = ShortDuration(kCurrentForNs);
  Writer w(format);
  w.family("lm75_up", "gauge",
           "Whether the sensor answers: 1 while its last acknowledged reading is younger than " +
               current_for + ".");
  for (const Sensor& s : sensors) w.sample("lm75_up", s.labels, s.current ? "1" : "0");
  w.family("lm75_temperature_celsius", "gauge",
           "The sensor's temperature; absent without an acknowledged reading younger than " +
               current_for + ".",
           "celsius");
  // `current` implies that an acknowledged entry exists, which is what permits the unchecked
  // dereference. A silent sensor gets no sample rather than its old temperature.
  for (const Sensor& s : sensors)
    if (s.current)
      w.sample("lm75_temperature_celsius", s.labels,
               CelsiusText(s.scrape->latest_acknowledged->reading));
  w.family("lm75_temperature_high_celsius", "gauge",
           "The sensor's limit (TOS) as read back from it; absent until it has been.", "celsius");
  for (const Sensor& s : sensors)
    if (const Thermostat* t = thermostat(s))
      w.sample("lm75_temperature_high_celsius", s.labels,
               CelsiusText(LimitSixteenths(t->high1, t->high2)));
  w.family("lm75_temperature_hysteresis_celsius", "gauge",
           "Where the sensor's alarm ends (THYST) as read back from it; absent until it has been.",
           "celsius");
  for (const Sensor& s : sensors)
    if (const Thermostat* t = thermostat(s))
      w.sample("lm75_temperature_hysteresis_celsius", s.labels,
               CelsiusText(LimitSixteenths(t->hyst1, t->hyst2)));
  w.family("lm75_temperature_alarm", "gauge",
           "1 while the sensor is above its limit: from above TOS until below THYST, as the "
           "chip's comparator has it; absent while the sensor does not answer.");
  for (const Sensor& s : sensors)
    if (s.current)
      w.sample("lm75_temperature_alarm", s.labels,
               s.scrape->latest_acknowledged->reading.alarm ? "1" : "0");
  w.family("lm75_last_reading_timestamp_seconds", "gauge",
           "Unix time of the last acknowledged reading.", "seconds");
  // Not tied to `current`: the time stays up while a sensor is silent, so its age can be worked
  // out from it.
  for (const Sensor& s : sensors)
    if (s.scrape->latest_acknowledged)
      w.sample("lm75_last_reading_timestamp_seconds", s.labels,
               UnixSeconds(s.scrape->latest_acknowledged->reading.wall.unix_ms));
  w.family("lm75_readings_total", "counter",
           "Reads of the temperature register since lm75 started, answered or not.");
  for (const Sensor& s : sensors)
    w.sample("lm75_readings_total", s.labels, Count(s.scrape->counts.readings));
  w.family("lm75_read_errors_total", "counter",
           "Reads of the temperature register that the sensor did not acknowledge.");
  for (const Sensor& s : sensors)
    w.sample("lm75_read_errors_total", s.labels, Count(s.scrape->counts.unacknowledged));
  w.family("lm75_http_readings_dropped_total", "counter",
           "Readings that the HTTP server's copy lost while it was busy (the measurement lost "
           "none).");
  for (const Sensor& s : sensors)
    w.sample("lm75_http_readings_dropped_total", s.labels, Count(s.scrape->counts.dropped));
  w.family("lm75_sensor_info", "gauge",
           "A sensor that lm75 reads, with the bits of its temperature register that count.");
  // The value is a constant 1 and the information sits in the labels, so a changed resolution
  // starts a new time series.
  for (const Sensor& s : sensors)
    w.sample("lm75_sensor_info",
             s.labels + ",resolution_bits=\"" + std::to_string(s.scrape->resolution_bits) + "\"",
             "1");
  w.family("lm75_log_rows_dropped_total", "counter",
           "Rows that the readings log (--log) dropped because its file or its reader could not "
           "take them in time (the measurement lost none).");
  // Without a log only the metadata appears; a log that has dropped nothing shows 0.
  if (scrape.log_rows_dropped)
    w.sample("lm75_log_rows_dropped_total", "", Count(*scrape.log_rows_dropped));
  w.family("lm75_build_info", "gauge", "The version of lm75 that serves these metrics.");
  w.sample("lm75_build_info", "version=\"" + Escaped(version) + "\"", "1");
  return w.finish();
}

std::string Exposition(const ScrapeState& state, const SensorLabels& labels,
                       const std::string& version, ExpositionFormat format) {
  // Before the first acknowledged reading no resolution is known, so the least one stands in.
  const uint8_t bits = state.latest_acknowledged
                           ? state.latest_acknowledged->reading.resolution_bits
                           : lm75::kLeastBits;
  return Exposition(RunScrape{{{labels, bits, state.latest_acknowledged, state.counts}},
                              state.now_ns,
                              state.log_rows_dropped},
                    version, format);
}

namespace {

// The result is a view into the caller's text and lives no longer than it.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // may hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One media range of an Accept header: its type, its version parameter, its quality.
struct MediaRange {
  std::string type;
  std::string version;
  double q = 1;
};

MediaRange ParseRange(std::string_view text) {
  MediaRange range;
  size_t semicolon = text.find(';');
  range.type = Lower(Trimmed(text.substr(0, semicolon)));
  while (semicolon != std::string_view::npos) {
    text.remove_prefix(semicolon + 1);
    // Found before the parameter is examined, so the `continue` below moves on to the next one, or
    // ends the loop at npos, instead of repeating this one.
    semicolon = text.find(';');
    const std::string_view param = Trimmed(text.substr(0, semicolon));
    const size_t equals = param.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = Lower(Trimmed(param.substr(0, equals)));
    std::string value(Trimmed(param.substr(equals + 1)));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (key == "q") {
      char* end = nullptr;
      const double q = strtod(value.c_str(), &end);
      // The whole value must be a number from 0 to 1; "1.5", "0.5x", "nan" or an empty value count
      // as 0, which means not wanted.
      range.q = end && *end == '\0' && q >= 0 && q <= 1 ? q : 0;
    } else if (key == "version") {
      range.version = value;
    }
  }
  return range;
}

}  // namespace

ExpositionFormat NegotiateExposition(std::string_view accept) {
  double open_metrics = 0, text = 0;
  bool any = false;
  while (!accept.empty()) {
    const size_t comma = accept.find(',');
    const MediaRange range = ParseRange(accept.substr(0, comma));
    accept.remove_prefix(comma == std::string_view::npos ? accept.size() : comma + 1);
    if (range.type.empty()) continue;
    any = true;
    if (range.type == "application/openmetrics-text") {
      // A range asking for another version adds nothing, so a client that names only such versions
      // gets the 0.0.4 text.
      if (range.version.empty() || range.version == "1.0.0" || range.version == "0.0.1")
        open_metrics = std::max(open_metrics, range.q);
    } else if (range.type == "text/plain") {
      if (range.version.empty() || range.version == "0.0.4") text = std::max(text, range.q);
    } else if (range.type == "text/*" || range.type == "*/*") {
      // Wildcards count for the plain text alone: a client gets OpenMetrics only by naming it.
      text = std::max(text, range.q);
    }
  }
  if (!any) return ExpositionFormat::kPrometheusText;
  // A tie goes to OpenMetrics. The test against 0 keeps a client that refuses it with q=0 from
  // getting it when the text stands at 0 too.
  return open_metrics > 0 && open_metrics >= text ? ExpositionFormat::kOpenMetrics
                                                  : ExpositionFormat::kPrometheusText;
}

const char* ExpositionContentType(ExpositionFormat format) {
  return format == ExpositionFormat::kOpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

}  // namespace readings
