#include "outputs/once/once.h"

#include <time.h>

#include <algorithm>

#include "readings/quantity_text.h"
#include "readings/reading_json.h"
#include "readings/stream.h"

namespace readings {

Once::Once(std::function<void()> ask_to_end, bool json, int64_t ends_within_ns,
           const SensorList& sensors)
    : ask_to_end_(std::move(ask_to_end)),
      json_(json),
      ends_within_ns_(ends_within_ns),
      sensors_(sensors),
      started_ns_(HostNs()) {}

int64_t Once::HostNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void Once::ask_to_end() {
  asked_at_ns_.store(HostNs());
  asked_.store(true);
  ask_to_end_();
}

bool Once::every_sensor_read() const {
  if (sensors_.scan) return cycle_whole_;
  for (int i = 0; i < kSensorAddresses; ++i)
    if (sensors_.bits[i] != 0 && !first_[i]) return false;
  return true;
}

void Once::take(const Reading& reading) {
  if (done_) return;
  std::optional<Reading>& first = first_[SensorList::Index(reading.address)];
  if (first) {
    cycle_whole_ = true;
  } else {
    first = reading;
    got_any_ = true;
  }
  if (!every_sensor_read()) return;
  done_ = true;
  ask_to_end();
}

void Once::poll(uint64_t virtual_time_ns) {
  if (done_ || gave_up_ || virtual_time_ns <= kGivesUpNs) return;
  gave_up_ = true;
  ask_to_end();
}

bool Once::overdue() const {
  const int64_t now = HostNs();
  if (asked_.load()) return now - asked_at_ns_.load() > ends_within_ns_;
  return now - started_ns_ > static_cast<int64_t>(kGivesUpNs) + ends_within_ns_;
}

namespace {

std::string ErrorJson(const std::string& why) {
  nlohmann::ordered_json body;
  body["error"] = why;
  return JsonText(body);
}

// `addresses`: "0x48", or "0x48, 0x4c".
std::string NotAnswered(const std::string& addresses, bool several = false) {
  return std::string("no reading: the sensor") + (several ? "s" : "") + " did not answer at " +
         addresses + ", or the bus is stuck (try --check)";
}

}  // namespace

std::string Once::out_without_outcome(const std::string& why) const {
  return json_ && !why.empty() ? ErrorJson(why) : "";
}

Once::Outcome Once::outcome() const {
  Outcome o;
  if (!got_any_) {
    o.why = gave_up_ ? "no reading: the program read no sensor at the adapter's port within " +
                           Duration(kGivesUpNs) + " of its start"
                     : "no reading: the run ended before the sensor had been powered for " +
                           Duration(kFirstConversionNs);
    o.out = out_without_outcome(o.why);
    return o;
  }
  if (!sensors_.several()) {
    const Reading& first =
        **std::find_if(first_.begin(), first_.end(), [](const auto& r) { return r.has_value(); });
    if (!first.acknowledged) {
      o.why = NotAnswered(AddressText(first.address));
      nlohmann::ordered_json fields = ReadingFields(first);
      fields["error"] = o.why;
      o.out = json_ ? JsonText(fields) : "";
      return o;
    }
    o.reading = true;
    o.out = json_ ? ReadingJson(first) : CelsiusText(first);
    return o;
  }
  // In address order: the same sensor on the same line from one run to the next.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::string lines, unanswered, unread;
  int unanswered_count = 0;
  for (int i = 0; i < kSensorAddresses; ++i) {
    const uint8_t address = static_cast<uint8_t>(lm75::kFirstAddress + i);
    nlohmann::ordered_json fields;
    std::string why;
    if (first_[i]) {
      fields = ReadingFields(*first_[i]);
      fields["address"] = AddressText(address);
      // Appended a piece at a time: GCC 12's optimiser misreads "" + a string made in place.
      if (first_[i]->acknowledged) {
        if (!lines.empty()) lines += '\n';
        lines += AddressText(address);
        lines += ' ';
        lines += CelsiusText(*first_[i]);
      } else {
        why = NotAnswered(AddressText(address));
        if (!unanswered.empty()) unanswered += ", ";
        unanswered += AddressText(address);
        ++unanswered_count;
      }
    } else if (sensors_.listed(address) && !sensors_.scan) {
      fields["address"] = AddressText(address);
      why = "no reading from " + AddressText(address) + " before the run ended";
      if (!unread.empty()) unread += ", ";
      unread += AddressText(address);
    } else {
      continue;
    }
    if (!why.empty()) fields["error"] = why;
    list.push_back(fields);
  }
  if (!unanswered.empty()) o.why = NotAnswered(unanswered, unanswered_count > 1);
  if (!unread.empty())
    o.why += std::string(o.why.empty() ? "" : "; ") + "no reading from " + unread +
             " before the run ended";
  o.reading = o.why.empty();
  o.out = json_ ? JsonText(list) : lines;
  return o;
}

}  // namespace readings
