// --mqtt: the options made into the publisher, with everything that can fail as a usage error
// (the password file, the CA file) checked before the sensor is powered.
#pragma once

#include <memory>
#include <string>

#include "cli/options.h"
#include "readings/sink.h"

namespace cli {

class MqttLink {
 public:
  virtual ~MqttLink() = default;  // "offline", and the connection closed
  // The client's thread started; false only when the client cannot be made.
  virtual bool start(std::string* error) = 0;
  virtual readings::Sink& sink() = 0;
};

// Without --mqtt: true and *link null. False with *error for a usage error (exit 2). Takes the
// password from its file or from LM75_MQTT_PASSWORD, which it then wipes from the process's
// environment (ps e would show it).
bool PrepareMqtt(const Options& options, std::unique_ptr<MqttLink>* link, std::string* error);

}  // namespace cli
