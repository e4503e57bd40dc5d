/*
 * Checks the metrics text as a string, for one sensor and for several, and the choice of format
 * from an Accept header. The tests build scrape states by hand around a fixed kNow, so a reading's
 * age is exact to the nanosecond and no clock is involved. Exposition() renders each state, in
 * both formats where the rule is common to them, and the tests then search the text for samples
 * that must or must not be there. Searches mostly begin with a newline, which ties a match to the
 * start of a line and so tells samples from the # lines that name the same families.
 */
#include "outputs/http/metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using readings::ExpositionFormat;
using readings::Handoff;

constexpr int64_t kNow = 500000000000;  // the hand-off's clock at the scrape
constexpr int64_t kSecond = 1000000000;
const readings::SensorLabels kLabels{"0x378", "0x48"};
// kLabels as they appear in a sample; the two must change together, or the expected lines no
// longer match.
const std::string kSensor = "{port=\"0x378\",address=\"0x48\"}";

// The age is counted back from kNow and decides whether the reading is current. unix_ms is
// independent of it and shows up only as the timestamp sample, so cases can use a plain 1000 where
// the time does not matter.
Handoff::Entry Acknowledged(uint8_t byte1, uint8_t byte2, int64_t age_ns, int64_t unix_ms) {
  readings::Reading r{};
  r.byte1 = byte1;
  r.byte2 = byte2;
  r.acknowledged = true;
  r.wall = readings::WallTime{unix_ms, 3600};
  return Handoff::Entry{r, kNow - age_ns};
}

// One state of a single sensor with what its scrape shows. Entries in present are whole sample
// lines, labels and value included; entries in absent are bare metric names, so no value of that
// metric can slip through.
struct ScrapeCase {
  const char* name;
  std::optional<Handoff::Entry> last;
  Handoff::Counts counts;
  // The samples a scrape must show, and those it must not.
  std::vector<std::string> present, absent;
};

class Scrape : public ::testing::TestWithParam<ScrapeCase> {};

// In both formats: the temperature only while current, up saying the same, the counters in
// full 64 bits, the time of the last acknowledged reading while there is one.
TEST_P(Scrape, ShowsTheSensorAsItStands) {
  const ScrapeCase& c = GetParam();
  for (ExpositionFormat format :
       {ExpositionFormat::kPrometheusText, ExpositionFormat::kOpenMetrics}) {
    const std::string text =
        readings::Exposition({c.last, c.counts, kNow}, kLabels, "0.9.0", format);
    SCOPED_TRACE(text);
    // The newlines on both sides demand the whole line: an expected count of 12 is not satisfied
    // by 120.
    for (const std::string& line : c.present)
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
    // The brace ends the name and limits the check to samples, so HELP and TYPE lines for the
    // family may still be there.
    for (const std::string& name : c.absent)
      EXPECT_EQ(text.find("\n" + name + "{"), std::string::npos) << name;
    EXPECT_NE(text.find("\nlm75_build_info{version=\"0.9.0\"} 1\n"), std::string::npos);
    // Compares two truths, so the marker must be present in OpenMetrics and missing from the
    // Prometheus text.
    EXPECT_EQ(text.find("# EOF") != std::string::npos, format == ExpositionFormat::kOpenMetrics);
  }
}

// The first byte is whole degrees in two's complement and the second adds a fraction of 256: 0xC9
// is 201 - 256 = -55, and 0xFF with 0x80 is -1 + 0.5 = -0.5, a value whose sign is lost if whole
// degrees are printed apart from the fraction. The stale counts do not fit in 32 bits; 4294967296
// is 2^32 and would come out as 0. Stale and JustCurrent stand one nanosecond apart, on either
// side of the 2 s limit.
INSTANTIATE_TEST_SUITE_P(
    States, Scrape,
    ::testing::Values(
        ScrapeCase{"NoReadingYet",
                   std::nullopt,
                   {},
                   {"lm75_up" + kSensor + " 0", "lm75_readings_total" + kSensor + " 0",
                    "lm75_read_errors_total" + kSensor + " 0"},
                   {"lm75_temperature_celsius", "lm75_last_reading_timestamp_seconds"}},
        ScrapeCase{"Current",
                   Acknowledged(23, 0x80, kSecond / 10, 1798136208123),
                   {12, 0, 0},
                   {"lm75_up" + kSensor + " 1", "lm75_temperature_celsius" + kSensor + " 23.5",
                    "lm75_last_reading_timestamp_seconds" + kSensor + " 1798136208.123",
                    "lm75_readings_total" + kSensor + " 12"},
                   {}},
        ScrapeCase{"Negative",
                   Acknowledged(0xC9, 0x00, 0, 1000),
                   {1, 0, 0},
                   {"lm75_temperature_celsius" + kSensor + " -55.0"},
                   {}},
        ScrapeCase{"HalfADegreeBelowZero",
                   Acknowledged(0xFF, 0x80, 0, 1000),
                   {1, 0, 0},
                   {"lm75_temperature_celsius" + kSensor + " -0.5"},
                   {}},
        // Exactly 2 s old is no longer current.
        ScrapeCase{"Stale",
                   Acknowledged(23, 0x80, 2 * kSecond, 1798136208000),
                   {5000000000ULL, 4294967296ULL, 7},
                   {"lm75_up" + kSensor + " 0",
                    "lm75_last_reading_timestamp_seconds" + kSensor + " 1798136208.000",
                    "lm75_readings_total" + kSensor + " 5000000000",
                    "lm75_read_errors_total" + kSensor + " 4294967296",
                    "lm75_http_readings_dropped_total" + kSensor + " 7"},
                   {"lm75_temperature_celsius"}},
        ScrapeCase{"JustCurrent",
                   Acknowledged(25, 0, 2 * kSecond - 1, 1798136208000),
                   {1, 0, 0},
                   {"lm75_up" + kSensor + " 1", "lm75_temperature_celsius" + kSensor + " 25.0"},
                   {}}),
    [](const auto& info) { return info.param.name; });

// Every family has its HELP and TYPE; OpenMetrics names a counter's family without the
// sample's _total, gives units, and ends with # EOF; neither format carries timestamps.
TEST(Exposition, FamiliesAsEachFormatNamesThem) {
  const auto entry = Acknowledged(23, 0x80, 0, 1798136208123);
  const std::string text04 = readings::Exposition({entry, {1, 0, 0}, kNow}, kLabels, "1",
                                                  ExpositionFormat::kPrometheusText);
  const std::string om =
      readings::Exposition({entry, {1, 0, 0}, kNow}, kLabels, "1", ExpositionFormat::kOpenMetrics);
  EXPECT_NE(text04.find("# TYPE lm75_readings_total counter\n"), std::string::npos);
  // The sample is sought directly below its TYPE line, which shows that the family loses _total
  // while the sample keeps it.
  EXPECT_NE(om.find("# TYPE lm75_readings counter\nlm75_readings_total{"), std::string::npos);
  EXPECT_NE(om.find("# UNIT lm75_temperature_celsius celsius\n"), std::string::npos);
  EXPECT_EQ(text04.find("# UNIT"), std::string::npos);
  // "# EOF\n" is six characters long, so this also demands that nothing follows it.
  EXPECT_EQ(om.substr(om.size() - 6), "# EOF\n");
  for (const std::string* text : {&text04, &om}) {
    size_t start = 0;
    while (start < text->size()) {
      const size_t end = text->find('\n', start);
      const std::string line = text->substr(start, end - start);
      start = end + 1;
      if (line[0] == '#') continue;
      // name{labels} value: nothing after the value.
      const size_t brace = line.rfind('}');
      // brace + 2 steps over the one space before the value, so another space would mean a
      // timestamp. This needs samples with labels; the log's dropped-row counter has none, but the
      // states here carry no log count.
      EXPECT_EQ(line.find(' ', brace + 2), std::string::npos) << line;
    }
  }
}

// A quote, a backslash and a newline would each break the format if written raw: the quote ends
// the value early and the newline splits the sample. They must come out as a backslash followed by
// the quote, a second backslash or the letter n.
TEST(Exposition, LabelValuesAreEscaped) {
  const std::string text =
      readings::Exposition({std::nullopt, {}, kNow}, {"/dev/\"odd\\port", "0x48"}, "1\n2",
                           ExpositionFormat::kPrometheusText);
  EXPECT_NE(text.find("lm75_up{port=\"/dev/\\\"odd\\\\port\",address=\"0x48\"} 0\n"),
            std::string::npos);
  EXPECT_NE(text.find("lm75_build_info{version=\"1\\n2\"} 1\n"), std::string::npos);
}

// Several sensors: each family holds one sample per sensor, in the run's order, under one
// HELP and TYPE; the limits only where they have been read back, the alarm only while the
// sensor answers, the resolution in the info.
TEST(Exposition, EverySensorInEveryFamily) {
  // No limits are set on this reading, which is what the last check of the test relies on.
  readings::SensorScrape cool{{"0x378", "0x48"}, 9, Acknowledged(22, 0x80, 0, 1000), {5, 1, 0}};
  // 0x20 is 32/256, so this reads 31 + 0.125 = 31.125, a step that needs the 11 bits given here
  // and in the reading below.
  readings::SensorScrape hot{{"0x378", "0x49"}, 11, Acknowledged(31, 0x20, 0, 1000), {5, 0, 0}};
  hot.latest_acknowledged->reading.resolution_bits = 11;
  hot.latest_acknowledged->reading.thermostat = {true, 30, 0, 0xE2, 0x80};  // 30, -29.5
  hot.latest_acknowledged->reading.alarm = true;
  // Nine seconds old, so it is stale: up is 0, and temperature and alarm are left out. Its limit
  // of 80 and its resolution must still appear, as they do not depend on a fresh reading.
  readings::SensorScrape gone{
      {"0x378", "0x4c"}, 12, Acknowledged(0xF5, 0xF0, 9 * kSecond, 1000), {5, 4, 0}};
  gone.latest_acknowledged->reading.thermostat = {true, 80, 0, 75, 0};
  for (ExpositionFormat format :
       {ExpositionFormat::kPrometheusText, ExpositionFormat::kOpenMetrics}) {
    const std::string text =
        readings::Exposition(readings::RunScrape{{cool, hot, gone}, kNow}, "1", format);
    SCOPED_TRACE(text);
    const std::string at48 = "{port=\"0x378\",address=\"0x48\"}";
    const std::string at49 = "{port=\"0x378\",address=\"0x49\"}";
    const std::string at4c = "{port=\"0x378\",address=\"0x4c\"}";
    // Each string is a run of adjacent lines, which fixes the order of the sensors. Those ending
    // in "\n#" also show that the family stops there: after the temperatures of 0x48 and 0x49
    // comes the next family's header, so 0x4c has no sample.
    for (const std::string& lines : std::vector<std::string>{
             "lm75_up" + at48 + " 1\nlm75_up" + at49 + " 1\nlm75_up" + at4c + " 0\n",
             "lm75_temperature_celsius" + at48 + " 22.5\nlm75_temperature_celsius" + at49 +
                 " 31.125\n#",
             "lm75_temperature_high_celsius" + at49 + " 30.0\nlm75_temperature_high_celsius" +
                 at4c + " 80.0\n#",
             "lm75_temperature_hysteresis_celsius" + at49 + " -29.5\n",
             "lm75_temperature_alarm" + at48 + " 0\nlm75_temperature_alarm" + at49 + " 1\n#",
             "lm75_read_errors_total" + at4c + " 4\n",
             "lm75_sensor_info{port=\"0x378\",address=\"0x49\",resolution_bits=\"11\"} 1\n"
             "lm75_sensor_info{port=\"0x378\",address=\"0x4c\",resolution_bits=\"12\"} 1\n",
         })
      EXPECT_NE(text.find("\n" + lines), std::string::npos) << lines;
    // A family is named once, whatever the number of sensors.
    size_t types = 0;
    // The space after lm75_up keeps a longer name with the same beginning from being counted.
    for (size_t at = text.find("# TYPE lm75_up "); at != std::string::npos;
         at = text.find("# TYPE lm75_up ", at + 1))
      ++types;
    EXPECT_EQ(types, 1u);
    EXPECT_EQ(text.find("lm75_temperature_high_celsius" + at48), std::string::npos);
  }
}

// An Accept header and the format it must lead to.
struct AcceptCase {
  const char* accept;
  ExpositionFormat format;
};

class Negotiation : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(Negotiation, PicksTheFormatAsked) {
  EXPECT_EQ(readings::NegotiateExposition(GetParam().accept), GetParam().format)
      << GetParam().accept;
}

// OpenMetrics has to be asked for by name; an empty header, a wildcard or an unrelated type gets
// the Prometheus text. Where both are listed the higher q wins, and a missing q counts as 1: in
// the long header OpenMetrics 1.0.0 beats text/plain at 0.5, while at 0.5 it loses to 0.9. A q of
// 0 refuses the type, and an unknown version or an unreadable q also falls back to the Prometheus
// text. Letter case and quotes around the version make no difference.
INSTANTIATE_TEST_SUITE_P(
    Headers, Negotiation,
    ::testing::Values(
        AcceptCase{"", ExpositionFormat::kPrometheusText},
        AcceptCase{"*/*", ExpositionFormat::kPrometheusText},
        AcceptCase{"text/plain", ExpositionFormat::kPrometheusText},
        AcceptCase{"application/openmetrics-text", ExpositionFormat::kOpenMetrics},
        // What Prometheus 2.x sends.
        AcceptCase{"application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
                   "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
                   ExpositionFormat::kOpenMetrics},
        AcceptCase{"Application/OpenMetrics-Text; Version=\"1.0.0\"",
                   ExpositionFormat::kOpenMetrics},
        AcceptCase{"text/plain;version=0.0.4;q=0.9, application/openmetrics-text;q=0.5",
                   ExpositionFormat::kPrometheusText},
        AcceptCase{"application/openmetrics-text;q=0", ExpositionFormat::kPrometheusText},
        AcceptCase{"application/openmetrics-text;version=2.0.0", ExpositionFormat::kPrometheusText},
        AcceptCase{"application/openmetrics-text;q=bogus", ExpositionFormat::kPrometheusText},
        AcceptCase{"application/json", ExpositionFormat::kPrometheusText}));

// The rows the readings log dropped: a counter of the log's, with a sample only when there is
// a log.
TEST(ScrapeOfTheLog, CountsTheRowsItDropped) {
  for (ExpositionFormat format :
       {ExpositionFormat::kPrometheusText, ExpositionFormat::kOpenMetrics}) {
    // Only the TYPE line differs between the formats; the sample is called
    // lm75_log_rows_dropped_total in both.
    const std::string family = format == ExpositionFormat::kOpenMetrics
                                   ? "lm75_log_rows_dropped"
                                   : "lm75_log_rows_dropped_total";
    // The fourth member is the log's count. Left out, as in the scrape below, it means there is no
    // log, which is different from a log that dropped 0 rows.
    readings::ScrapeState with_log{std::nullopt, {}, kNow, uint64_t{12}};
    const std::string text = readings::Exposition(with_log, kLabels, "0.9.0", format);
    EXPECT_NE(text.find("\n# TYPE " + family + " counter\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nlm75_log_rows_dropped_total 12\n"), std::string::npos) << text;
    const std::string without =
        readings::Exposition({std::nullopt, {}, kNow}, kLabels, "0.9.0", format);
    EXPECT_EQ(without.find("\nlm75_log_rows_dropped_total "), std::string::npos) << without;
    // One log for the run however many sensors it reads: one sample, without their labels.
    const readings::SensorScrape one{{"0x378", "0x48"}, 9, std::nullopt, {}};
    const readings::SensorScrape two{{"0x378", "0x49"}, 11, std::nullopt, {}};
    const std::string several =
        readings::Exposition(readings::RunScrape{{one, two}, kNow, uint64_t{7}}, "0.9.0", format);
    size_t at = several.find("\nlm75_log_rows_dropped_total 7\n");
    EXPECT_NE(at, std::string::npos) << several;
    // With neither a space nor a brace after the name, this finds a second sample whether or not
    // it has labels.
    EXPECT_EQ(several.find("\nlm75_log_rows_dropped_total", at + 1), std::string::npos) << several;
  }
}

}  // namespace
