// --mqtt: the options made into the publisher, with everything that can fail as a usage error
// (the password file, the CA file) checked before the sensor is powered.
#pragma once

#include <memory>
#include <string>

#include "cli/options.h"
#include "cli/output.h"

namespace cli {

// The publisher as an output of the run: start() starts the client's thread (false only when
// the client cannot be made); its end says "offline" and closes the connection.
using MqttLink = Output;

// Without --mqtt: true and *link null. False with *error for a usage error (exit 2). Takes the
// password from its file or from LM75_MQTT_PASSWORD, which it then wipes from the process's
// environment (ps e would show it).
bool PrepareMqtt(const Options& options, std::unique_ptr<MqttLink>* link, std::string* error);

// PrepareMqtt as the run's outputs are made: a usage error is exit status 2.
std::unique_ptr<Output> MakeMqttOutput(const Options& options, int* status, std::string* error);

}  // namespace cli
