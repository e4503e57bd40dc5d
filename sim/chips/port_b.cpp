#include "sim/chips/port_b.h"

// The port's reads and writes are inline: the machine calls them directly.
