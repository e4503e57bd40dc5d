#include "cli/service_notify.h"

#ifdef LM75_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace cli {

// A failed notification is not the run's failure: the service manager, which alone reads it,
// then reports the start as timed out.
#ifdef LM75_HAVE_LIBSYSTEMD
void NotifyReady() {
  sd_notify(0, "READY=1");
}
void NotifyStopping() {
  sd_notify(0, "STOPPING=1");
}
#else
void NotifyReady() {}
void NotifyStopping() {}
#endif

}  // namespace cli
