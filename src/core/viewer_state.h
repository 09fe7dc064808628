#pragma once
// What the viewer (screens/viewer.cpp) keeps from one use to the next within
// a call; nothing else reads it. The door holds it because a screen keeps no
// state of its own between calls.
#include <cstdint>

#include "platform/archive/external_decoder.h"

namespace kestamor {

struct ViewerState {
  // The program that unpacks the members of old archive formats, and
  // whether ERROR.LOG was told already that it is not installed.
  DecoderSettings decoder;
  bool decoderMissingLogged = false;
  // Members sent on their own so far: the next one is packed as
  // KESTA<count>.ZIP, so that no two of a call share a name.
  std::int16_t memberArchiveCount = 0;
};

}  // namespace kestamor
