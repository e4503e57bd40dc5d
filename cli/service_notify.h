// What the service manager learns of the run (systemd's Type=notify, through the socket named
// by $NOTIFY_SOCKET). Outside a service, or in a build without libsystemd, nothing is sent.
#pragma once

namespace cli {

// The run does what it was started for: the port is claimed and, with --serve, the HTTP server
// listens. The service manager starts the units ordered after this one from here on.
void NotifyReady();
// The run is ending: the program has ended, the port is released.
void NotifyStopping();

}  // namespace cli
