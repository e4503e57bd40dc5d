#include "readings/wall_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace {

struct IsoCase {
  const char* name;
  int64_t unix_ms;
  int32_t offset_s;
  const char* text;
};

class Iso8601Text : public ::testing::TestWithParam<IsoCase> {};

TEST_P(Iso8601Text, CarriesMillisecondsAndTheOffset) {
  const IsoCase& c = GetParam();
  EXPECT_EQ(readings::Iso8601(readings::WallTime{c.unix_ms, c.offset_s}), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Iso8601Text,
    ::testing::Values(
        IsoCase{"Utc", 1798136208123, 0, "2026-12-24T18:16:48.123+00:00"},
        IsoCase{"Berlin", 1798136208123, 3600, "2026-12-24T19:16:48.123+01:00"},
        IsoCase{"NewYorkAcrossMidnight", 1798097400000, -5 * 3600, "2026-12-24T02:30:00.000-05:00"},
        IsoCase{"HalfHourOffset", 1798136208999, 5 * 3600 + 1800, "2026-12-24T23:46:48.999+05:30"},
        IsoCase{"BeforeTheEpoch", -1, 0, "1969-12-31T23:59:59.999+00:00"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
