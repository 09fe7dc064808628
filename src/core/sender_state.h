#pragma once
// What the door's sender (download/file_sender.cpp) keeps from one call to
// the next within a batch, and the local box it shows; the download manager
// (download/send_batch.cpp) only says that the end-of-batch call follows.
// Nothing else reads it. The door holds it because the sender is called once
// per file and keeps no state of its own between calls.
#include <cstdint>

#include "term/status_box.h"

namespace kestamor {

struct SenderState {
  explicit SenderState(ScreenModel& screen) : box(screen) {}

  std::int16_t batchCallCount = 0;  // the sender's calls within the batch
  // Set while the download manager sends a batch, which always follows the
  // last file with the end-of-batch call: the last file's rate then stays on
  // the box while the batch is closed, instead of holding up the receiver.
  bool batchEndFollows = false;
  std::int64_t boxHeldUntilMs = 0;  // while that box stays: until when (0: none)
  StatusBox box;                    // the local progress box of a transfer
};

}  // namespace kestamor
