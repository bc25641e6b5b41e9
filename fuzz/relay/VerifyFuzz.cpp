// Whatever the verifier accepts must be safe to read in full: every string,
// vector and nested table the relay or the client could touch.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "realtime/Protocol.h"

namespace {

namespace wire = realtime::wire;

// A field left out of a FlatBuffers table comes back as a null pointer, so an absent string counts
// as 0.
std::size_t Touch(const flatbuffers::String* s) { return s ? std::string_view(s->c_str(), s->size()).size() : 0; }

// Adding up the bytes loads each one, so a length that ran past the input would show as a bad read
// under a memory checker. An absent vector gives 0.
std::size_t Touch(const flatbuffers::Vector<std::uint8_t>* v) {
  std::size_t sum = 0;
  if (v) {
    for (std::uint8_t b : *v) sum += b;
  }
  return sum;
}

std::size_t Walk(const wire::Envelope& e) {
  // The tag picks the accessor: body_as_X gives null for a body of another type, so each case may
  // ask only for the type it is labelled with.
  switch (e.body_type()) {
    case wire::Body::Hello: return Touch(e.body_as_Hello()->label()) + Touch(e.body_as_Hello()->nickname());
    case wire::Body::CreateRoom: return Touch(e.body_as_CreateRoom()->name()) + e.body_as_CreateRoom()->max_players();
    case wire::Body::JoinRoom: return Touch(e.body_as_JoinRoom()->name());
    // The flag is optional in the message; unset and false both add 0 here.
    case wire::Body::SetRoomFlags: return e.body_as_SetRoomFlags()->open().value_or(false);
    case wire::Body::SetNickname: return Touch(e.body_as_SetNickname()->nickname());
    case wire::Body::RaiseEvent: return Touch(e.body_as_RaiseEvent()->content()) + e.body_as_RaiseEvent()->code();
    case wire::Body::RoomList: {
      std::size_t sum = 0;
      // The vector itself may be absent, which is different from an empty one; both end with a sum
      // of 0.
      if (const auto* rooms = e.body_as_RoomList()->rooms()) {
        for (const auto* r : *rooms) sum += Touch(r->name()) + r->player_count();
      }
      return sum;
    }
    case wire::Body::RoomJoined: {
      std::size_t sum = Touch(e.body_as_RoomJoined()->name());
      if (const auto* players = e.body_as_RoomJoined()->players()) {
        for (const auto* p : *players) sum += Touch(p->nickname()) + static_cast<std::size_t>(p->id());
      }
      return sum;
    }
    case wire::Body::PlayerEntered: {
      const auto* p = e.body_as_PlayerEntered()->player();
      return p ? Touch(p->nickname()) : 0;
    }
    case wire::Body::NicknameChanged: return Touch(e.body_as_NicknameChanged()->nickname());
    case wire::Body::OperationFailed: return Touch(e.body_as_OperationFailed()->message());
    case wire::Body::Event: return Touch(e.body_as_Event()->content());
    case wire::Body::SeatToken: return Touch(e.body_as_SeatToken()->token()) + e.body_as_SeatToken()->window_ms();
    case wire::Body::Rejoin:
      return Touch(e.body_as_Rejoin()->label()) + Touch(e.body_as_Rejoin()->token()) +
             static_cast<std::size_t>(e.body_as_Rejoin()->player_id());
    // NONE and tags without a case above have nothing to read.
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Verify gives null for bytes it refuses, and those must not be walked.
  if (const wire::Envelope* envelope = realtime::protocol::Verify({data, size})) {
    // The volatile store makes the sum count as used, so the optimizer cannot drop the reads
    // behind it.
    volatile std::size_t sink = Walk(*envelope);
    (void)sink;
  }
  return 0;
}
