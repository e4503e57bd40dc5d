// The live page's files, built into the program from this folder (cmake/embed_web.cmake).
#pragma once

#include <stddef.h>

namespace readings {

struct WebFile {
  const char* path;  // the URL path it is served at: / for index.html
  const char* content_type;
  const unsigned char* data;
  size_t size;
};
extern const WebFile kWebFiles[];
extern const size_t kWebFileCount;

}  // namespace readings
