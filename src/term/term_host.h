#pragma once
// What the terminal layer needs from the door around it.
namespace kestamor {

class TermHost {
 public:
  virtual ~TermHost() = default;
  // Runs the asynchronous entries (minute tick, carrier loss) between two steps.
  virtual void checkpoint() = 0;
  // Any key from either side resets the idle minutes.
  virtual void keyTaken() = 0;
};

}  // namespace kestamor
