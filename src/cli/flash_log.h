#pragma once
// The progress page's log as `vqctl flash` follows it: the lines it gained since it was last read.

#include <cstddef>
#include <string>
#include <vector>

namespace vq {

// The complete lines of a log that grows at its end, one at a time: line ends (\r\n, \n) are taken
// off and empty lines skipped.
class LogLines {
 public:
  // The lines completed since the last call, given the log's whole text now. A log shorter than what
  // was read is a new one, read from its beginning. A \r alone ends a line too.
  std::vector<std::string> Take(const std::string& log);

 private:
  std::size_t Read_ = 0;
};

}  // namespace vq
