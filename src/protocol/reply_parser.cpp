/*
 * Collects the characters between "(" and ")" one byte per call, so a reply may arrive split over
 * several reads.
 */
#include "protocol/reply_parser.h"

namespace vq::protocol {

bool ReplyParser::Feed(char byte) {
  if (!InReply_) {
    if (byte == '(') {
      InReply_ = true;
      Length_ = 0;
    }
    return false;
  }
  switch (byte) {
    case ')':
      // Length_ stays as it is, because Body() still needs it; the next "(" clears it.
      InReply_ = false;
      return true;
    case '(':
      Length_ = 0;
      return false;
    default:
      if (Length_ < kMaxBody) Body_[Length_++] = byte;
      return false;
  }
}

void ReplyParser::Reset() {
  InReply_ = false;
  Length_ = 0;
}

}  // namespace vq::protocol
