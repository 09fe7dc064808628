// Any bytes as DOOR.CFG, CDKEST.CFG, PCBOARD.DAT or a command line: the
// loaders must not crash, hang or read out of bounds, and keep their limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config_files.h"
#include "core/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kestamor::DoorConfig config;
  kestamor::parseCommandLine(config, text);
  if (kestamor::loadDoorCfg(config, kestamor::LineSplitter(text, 300)) > 100) std::abort();
  kestamor::loadCdkestCfg(config, kestamor::LineSplitter(text, 300));
  if (config.cdCount < 0 || config.cdCount > 2000) std::abort();
  auto items = kestamor::pcboardItems(kestamor::LineSplitter(text, 300), 160);
  if (items.size() > 160) std::abort();
  for (const auto& item : items) {
    kestamor::roundedValue(item);
    kestamor::pcboardBaseAddress(item);
  }
  return 0;
}
