/*
 * Turns a TicketGrant into bytes with a MAC over exactly those bytes, and such a pair back into a
 * grant. SignTicket serializes first and signs the finished buffer; OpenTicket goes the other way
 * and parses nothing until the MAC matches, so both need the same secret.
 */
#include "relay/Ticket.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>

namespace relay {

namespace wire = realtime::wire;

namespace {

// The buffer starts at the largest digest size and is cut to the length HMAC reports, 32 bytes for
// SHA-256. An empty result means HMAC failed.
std::vector<std::uint8_t> Mac(std::span<const std::uint8_t> bytes, std::string_view secret) {
  std::vector<std::uint8_t> mac(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  if (HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), bytes.data(), bytes.size(), mac.data(),
           &length) == nullptr) {
    return {};
  }
  mac.resize(length);
  return mac;
}

}  // namespace

std::uint64_t UnixMillis() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

SignedTicket SignTicket(const TicketGrant& grant, std::string_view secret) {
  flatbuffers::FlatBufferBuilder fbb(256);
  const auto node = fbb.CreateString(grant.node);
  const auto label = fbb.CreateString(grant.label);
  flatbuffers::Offset<flatbuffers::String> room;
  // Without a room the offset stays null and the field is left out, so OpenTicket gives back an
  // empty optional, not an empty string.
  if (grant.room) room = fbb.CreateString(*grant.room);
  fbb.Finish(wire::CreateTicket(fbb, node, label, grant.operation, room, grant.maxPlayers, grant.open, grant.visible,
                                grant.expiresMs, grant.nonce));
  SignedTicket ticket;
  ticket.bytes.assign(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
  ticket.mac = Mac(ticket.bytes, secret);
  return ticket;
}

std::optional<TicketGrant> OpenTicket(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> mac,
                                      std::string_view secret) {
  const std::vector<std::uint8_t> expected = Mac(bytes, secret);
  // An empty expected MAC must be refused by itself, or an empty mac argument would match it. The
  // sizes must agree because CRYPTO_memcmp reads mac.size() bytes from both.
  if (expected.empty() || mac.size() != expected.size() ||
      CRYPTO_memcmp(mac.data(), expected.data(), mac.size()) != 0) {
    return std::nullopt;
  }
  // FlatBuffers accessors follow offsets without bounds checks, so the buffer is verified before
  // any field is read, with at most 8 levels of nesting and 16 tables.
  flatbuffers::Verifier verifier(bytes.data(), bytes.size(), 8, 16);
  if (!verifier.VerifyBuffer<wire::Ticket>(nullptr)) return std::nullopt;
  const auto* ticket = flatbuffers::GetRoot<wire::Ticket>(bytes.data());
  if (ticket->node() == nullptr || ticket->label() == nullptr) return std::nullopt;
  TicketGrant grant;
  grant.node = ticket->node()->str();
  grant.label = ticket->label()->str();
  grant.operation = ticket->operation();
  if (ticket->room() != nullptr) grant.room = ticket->room()->str();
  grant.maxPlayers = ticket->max_players();
  grant.open = ticket->open();
  grant.visible = ticket->visible();
  grant.expiresMs = ticket->expires_ms();
  grant.nonce = ticket->nonce();
  return grant;
}

}  // namespace relay
