#include "sim/chips/parallel_port.h"

namespace sim {

ParallelPort::ParallelPort() {
  update_drive();
}

}  // namespace sim
