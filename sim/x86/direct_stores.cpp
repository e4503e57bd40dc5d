#include "sim/x86/direct_stores.h"

#include <dlfcn.h>

namespace sim::x86 {

DirectStores::DirectStores(uc_engine* uc) {
  unsigned major = 0, minor = 0;
  uc_version(&major, &minor);
  if (major != 2 || minor != 0) return;
  using GetCpu = void* (*)(uc_engine*, int);
  const auto get_cpu = reinterpret_cast<GetCpu>(dlsym(RTLD_DEFAULT, "qemu_get_cpu_x86_64"));
  const auto set_dirty = reinterpret_cast<PageCall>(dlsym(RTLD_DEFAULT, "tlb_set_dirty_x86_64"));
  const auto flush_page = reinterpret_cast<PageCall>(dlsym(RTLD_DEFAULT, "tlb_flush_page_x86_64"));
  if (get_cpu == nullptr || set_dirty == nullptr || flush_page == nullptr) return;
  // unicorn's one CPU keeps QEMU's index for a CPU not numbered yet, -1.
  void* cpu = get_cpu(uc, -1);
  if (cpu == nullptr) cpu = get_cpu(uc, 0);
  if (cpu == nullptr) return;
  cpu_ = cpu;
  set_dirty_ = set_dirty;
  flush_page_ = flush_page;
}

}  // namespace sim::x86
