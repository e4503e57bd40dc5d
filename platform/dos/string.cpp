// The memory functions gcc emits calls to for block copies and clears, even in freestanding
// code. String instructions keep them small; ES = DS in a .COM.
#include <stddef.h>

extern "C" {

void* memset(void* dest, int c, size_t n) {
  void* d = dest;
  asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
  return dest;
}

void* memcpy(void* dest, const void* src, size_t n) {
  void* d = dest;
  asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
  return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
  if (dest <= src || static_cast<const char*>(src) + n <= dest) return memcpy(dest, src, n);
  // Overlapping with the destination above: copy from the last byte down.
  void* d = static_cast<char*>(dest) + n - 1;
  const void* s = static_cast<const char*>(src) + n - 1;
  asm volatile("std; rep movsb; cld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
  return dest;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++x, ++y)
    if (*x != *y) return *x - *y;
  return 0;
}

}  // extern "C"
