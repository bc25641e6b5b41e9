#pragma once
// Redirect tickets: what one node of a region lets a peer do on another, as
// a Ticket buffer and its HMAC-SHA256 under the region's secret. Nodes of
// one region share the secret; a peer cannot make or change a ticket.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "realtime/Protocol.h"

namespace relay {

struct TicketGrant {
  std::string node;
  std::string label;
  realtime::wire::TicketOperation operation = realtime::wire::TicketOperation::JoinRoom;
  std::optional<std::string> room;
  std::uint8_t maxPlayers = 0;
  bool open = true;
  bool visible = true;
  std::uint64_t expiresMs = 0;  // Unix time
  std::uint64_t nonce = 0;
};

struct SignedTicket {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> mac;
};

SignedTicket SignTicket(const TicketGrant& grant, std::string_view secret);

// The grant when the signature holds and the buffer is a well-formed
// Ticket; expiry and node are for the caller to check.
std::optional<TicketGrant> OpenTicket(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> mac,
                                      std::string_view secret);

std::uint64_t UnixMillis();

}  // namespace relay
