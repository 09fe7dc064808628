// What start-up asks about the machine: file sharing and the display.
#include <cstdlib>
#include <string_view>

#include "platform/os/host_probe.h"

namespace kestamor {

bool shareLoaded() {
  // Shared files are locked with fcntl advisory locks, which every Linux
  // file system the door uses supports.
  return true;
}

bool colourDisplayFor(const char* term, const char* kestamorMono, const char* noColor) {
  if (kestamorMono != nullptr && *kestamorMono != '\0' && std::string_view(kestamorMono) != "0") return false;
  if (noColor != nullptr && *noColor != '\0') return false;
  if (term == nullptr) return true;
  std::string_view t = term;
  for (std::string_view mono : {"dumb", "vt52", "vt100", "vt102", "vt220", "vt320"})
    if (t == mono) return false;
  if (t.ends_with("-m") || t.ends_with("-mono")) return false;
  return true;
}

bool colourDisplay() {
  return colourDisplayFor(std::getenv("TERM"), std::getenv("KESTAMOR_MONO"), std::getenv("NO_COLOR"));
}

}  // namespace kestamor
