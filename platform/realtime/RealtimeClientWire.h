#pragma once
// How RealtimeClient's files build a message for the relay: one table in an
// envelope, as the bytes of a packet.
#include <cstdint>
#include <vector>

#include "realtime/Protocol.h"

namespace realtime::detail {

inline std::vector<std::uint8_t> Bytes(const flatbuffers::FlatBufferBuilder& fbb) {
  return {fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()};
}

template <class T, class Build>
std::vector<std::uint8_t> Message(Build&& build) {
  flatbuffers::FlatBufferBuilder fbb(64);
  protocol::Finish(fbb, build(fbb));
  return Bytes(fbb);
}

}  // namespace realtime::detail
