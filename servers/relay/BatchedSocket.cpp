#include "relay/BatchedSocket.h"

#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/Assert.h"

// The calls below stand in for ENet 1.3's, whose addresses are IPv4 only.
static_assert(ENET_VERSION_MAJOR == 1 && ENET_VERSION_MINOR == 3, "the batched socket calls follow ENet 1.3's");

namespace relay {

namespace {

// ENet never sends or reads a datagram longer than its largest MTU.
constexpr std::size_t kDatagramBytes = ENET_PROTOCOL_MAXIMUM_MTU;
constexpr int kBatch = BatchedSocket::kBatch;

// A counter written by the one thread that uses the socket and read by any.
struct Counter {
  std::atomic<std::uint64_t> value{0};
  void Add(std::uint64_t n) { value.store(value.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  std::uint64_t Get() const { return value.load(std::memory_order_relaxed); }
};

struct Batch {
  // Datagrams read and not yet handed to ENet: in[next, count).
  std::array<mmsghdr, kBatch> in{};
  std::array<iovec, kBatch> inVectors{};
  std::array<sockaddr_in, kBatch> from{};
  int count = 0;
  int next = 0;
  // The last read came back short, so the socket was empty then: once its
  // datagrams are handed out ENet is told so without asking the socket
  // again. What came since is read by the next pass (a wait sees it).
  bool drained = false;
  // Datagrams ENet sent that are not yet written: out[0, pending).
  std::array<mmsghdr, kBatch> out{};
  std::array<iovec, kBatch> outVectors{};
  std::array<sockaddr_in, kBatch> to{};
  int pending = 0;
  std::array<std::array<unsigned char, kDatagramBytes>, kBatch> inData{};
  std::array<std::array<unsigned char, kDatagramBytes>, kBatch> outData{};
  Counter receiveCalls, datagramsIn, sendCalls, datagramsOut, truncatedDropped;
  std::function<void()> onConnectionRequest;
};

// A datagram from a peer that has no slot yet carries the peer id ENet
// keeps for "none": the one a connection request comes with.
bool AsksToConnect(const unsigned char* data, std::size_t length) {
  if (length < sizeof(ENetProtocolHeader)) return false;
  const unsigned peerId = (static_cast<unsigned>(data[0]) << 8 | data[1]) &
                          ~static_cast<unsigned>(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
  return peerId == ENET_PROTOCOL_MAXIMUM_PEER_ID;
}

// ENet's calls carry only the socket, so the sockets being batched are found
// in a small process-wide table. A place's socket is published last, after
// its batch exists, and withdrawn first. Every socket call of the process
// looks its socket up, so the lookup is one load, by descriptor number.
struct Place {
  std::atomic<bool> taken{false};
  std::atomic<ENetSocket> socket{ENET_SOCKET_NULL};
  std::unique_ptr<Batch> batch;
};
std::array<Place, 128> places;              // a relay's threads (two sockets each) and a bench's hosts
constexpr int kLookedUpDescriptors = 4096;  // sockets numbered higher are served plainly
std::array<std::atomic<Batch*>, kLookedUpDescriptors> byDescriptor{};

Batch* Find(ENetSocket socket) {
  if (socket < 0 || socket >= kLookedUpDescriptors) return nullptr;
  return byDescriptor[static_cast<std::size_t>(socket)].load(std::memory_order_acquire);
}

// ENet's own functions, which serve every socket not batched here.
struct EnetSocketCalls {
  decltype(&enet_socket_send) send;
  decltype(&enet_socket_receive) receive;
  decltype(&enet_socket_wait) wait;
};

const EnetSocketCalls& Enet() {
  static const EnetSocketCalls calls{
      reinterpret_cast<decltype(&enet_socket_send)>(dlsym(RTLD_NEXT, "enet_socket_send")),
      reinterpret_cast<decltype(&enet_socket_receive)>(dlsym(RTLD_NEXT, "enet_socket_receive")),
      reinterpret_cast<decltype(&enet_socket_wait)>(dlsym(RTLD_NEXT, "enet_socket_wait")),
  };
  return calls;
}

void WritePending(ENetSocket socket, Batch& batch) {
  int done = 0;
  while (done < batch.pending) {
    const int sent =
        sendmmsg(socket, batch.out.data() + done, static_cast<unsigned>(batch.pending - done), MSG_NOSIGNAL);
    batch.sendCalls.Add(1);
    if (sent > 0) {
      batch.datagramsOut.Add(static_cast<std::uint64_t>(sent));
      done += sent;
    } else if (errno == EINTR) {
      continue;
    } else {
      // A datagram the kernel refuses (a full buffer, say) is lost, as ENet
      // takes it to be when its own send is refused; the rest still go.
      ++done;
    }
  }
  batch.pending = 0;
}

// Reads a new batch; false when the socket has nothing (or failed: *failed).
bool ReadBatch(ENetSocket socket, Batch& batch, bool& failed) {
  for (int i = 0; i < kBatch; ++i) {
    batch.inVectors[i] = {batch.inData[i].data(), kDatagramBytes};
    msghdr& header = batch.in[i].msg_hdr;
    header = {};
    header.msg_name = &batch.from[i];
    header.msg_namelen = sizeof(sockaddr_in);
    header.msg_iov = &batch.inVectors[i];
    header.msg_iovlen = 1;
  }
  int got = 0;
  do {
    got = recvmmsg(socket, batch.in.data(), kBatch, MSG_DONTWAIT | MSG_NOSIGNAL, nullptr);
  } while (got < 0 && errno == EINTR);
  batch.receiveCalls.Add(1);
  batch.next = 0;
  batch.count = std::max(got, 0);
  batch.drained = got < kBatch;
  failed = got < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
  if (got > 0) batch.datagramsIn.Add(static_cast<std::uint64_t>(got));
  return got > 0;
}

}  // namespace

BatchedSocket::BatchedSocket(ENetSocket socket) {
  if (socket < 0 || socket >= kLookedUpDescriptors) return;
  for (std::size_t i = 0; i < places.size(); ++i) {
    bool expected = false;
    if (!places[i].taken.compare_exchange_strong(expected, true)) continue;
    places[i].batch = std::make_unique<Batch>();
    places[i].socket.store(socket, std::memory_order_release);
    byDescriptor[static_cast<std::size_t>(socket)].store(places[i].batch.get(), std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
}

BatchedSocket::~BatchedSocket() {
  if (slot_ < 0) return;
  Flush();
  Place& place = places[static_cast<std::size_t>(slot_)];
  byDescriptor[static_cast<std::size_t>(place.socket.load(std::memory_order_relaxed))].store(nullptr,
                                                                                             std::memory_order_release);
  place.socket.store(ENET_SOCKET_NULL, std::memory_order_release);
  place.batch.reset();
  place.taken.store(false, std::memory_order_release);
}

bool BatchedSocket::WaitForAny(std::span<const ENetSocket> sockets, std::uint32_t timeoutMs) {
  // As ENet's own wait does for one socket: what was sent goes out first,
  // and datagrams read already but not yet handed out count as arrived.
  std::array<pollfd, 4> watched{};
  FG_ASSERT(sockets.size() <= watched.size(), "a relay waits on a few sockets at most");
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (Batch* batch = Find(sockets[i])) {
      WritePending(sockets[i], *batch);
      if (batch->next < batch->count) return true;
    }
    watched[i] = {sockets[i], POLLIN, 0};
  }
  int ready = 0;
  do {
    ready = poll(watched.data(), sockets.size(), static_cast<int>(timeoutMs));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

void BatchedSocket::Flush() {
  if (slot_ < 0) return;
  Place& place = places[static_cast<std::size_t>(slot_)];
  WritePending(place.socket.load(std::memory_order_relaxed), *place.batch);
}

void BatchedSocket::WatchConnectionRequests(std::function<void()> onRequest) {
  if (slot_ >= 0) places[static_cast<std::size_t>(slot_)].batch->onConnectionRequest = std::move(onRequest);
}

BatchedSocket::Counters BatchedSocket::Stats() const {
  if (slot_ < 0) return {};
  const Batch& b = *places[static_cast<std::size_t>(slot_)].batch;
  return {b.receiveCalls.Get(), b.datagramsIn.Get(), b.sendCalls.Get(), b.datagramsOut.Get(), b.truncatedDropped.Get()};
}

}  // namespace relay

// ENet's socket calls, taken in place of its own for the batched sockets.
// The relay program and anything else linking this module get these; every
// other socket goes to ENet's own functions unchanged.

using relay::Batch;

extern "C" int enet_socket_receive(ENetSocket socket, ENetAddress* address, ENetBuffer* buffers, size_t bufferCount) {
  Batch* batch = relay::Find(socket);
  if (batch == nullptr || bufferCount != 1) return relay::Enet().receive(socket, address, buffers, bufferCount);
  for (;;) {
    if (batch->next == batch->count) {
      if (batch->drained && batch->count > 0) {
        batch->count = batch->next = 0;
        return 0;
      }
      bool failed = false;
      if (!relay::ReadBatch(socket, *batch, failed)) return failed ? -1 : 0;
    }
    const mmsghdr& message = batch->in[static_cast<std::size_t>(batch->next)];
    const std::size_t index = static_cast<std::size_t>(batch->next++);
    // ENet fails the whole service call on a truncated datagram; one that
    // did not fit is simply not a datagram any peer could have sent it.
    if ((message.msg_hdr.msg_flags & MSG_TRUNC) != 0 || message.msg_len > buffers[0].dataLength) {
      batch->truncatedDropped.Add(1);
      continue;
    }
    const unsigned char* data = batch->inData[index].data();
    if (batch->onConnectionRequest && relay::AsksToConnect(data, message.msg_len)) batch->onConnectionRequest();
    std::memcpy(buffers[0].data, data, message.msg_len);
    if (address != nullptr) {
      address->host = batch->from[index].sin_addr.s_addr;
      address->port = ntohs(batch->from[index].sin_port);
    }
    return static_cast<int>(message.msg_len);
  }
}

extern "C" int enet_socket_send(ENetSocket socket, const ENetAddress* address, const ENetBuffer* buffers,
                                size_t bufferCount) {
  Batch* batch = relay::Find(socket);
  if (batch == nullptr) return relay::Enet().send(socket, address, buffers, bufferCount);
  std::size_t total = 0;
  for (std::size_t i = 0; i < bufferCount; ++i) total += buffers[i].dataLength;
  if (address == nullptr || total > relay::kDatagramBytes) {
    // Not a datagram to batch: what waits goes first, so the order holds.
    relay::WritePending(socket, *batch);
    return relay::Enet().send(socket, address, buffers, bufferCount);
  }
  if (batch->pending == relay::kBatch) relay::WritePending(socket, *batch);
  const auto slot = static_cast<std::size_t>(batch->pending++);
  unsigned char* data = batch->outData[slot].data();
  std::size_t offset = 0;
  for (std::size_t i = 0; i < bufferCount; ++i) {
    std::memcpy(data + offset, buffers[i].data, buffers[i].dataLength);
    offset += buffers[i].dataLength;
  }
  sockaddr_in& to = batch->to[slot];
  to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address->host;
  to.sin_port = htons(address->port);
  batch->outVectors[slot] = {data, total};
  msghdr& header = batch->out[slot].msg_hdr;
  header = {};
  header.msg_name = &to;
  header.msg_namelen = sizeof(to);
  header.msg_iov = &batch->outVectors[slot];
  header.msg_iovlen = 1;
  return static_cast<int>(total);
}

extern "C" int enet_socket_wait(ENetSocket socket, enet_uint32* condition, enet_uint32 timeout) {
  if (Batch* batch = relay::Find(socket)) {
    // Nothing ENet sent may wait out the wait, and datagrams already read
    // are there to be taken: no need to ask the socket.
    relay::WritePending(socket, *batch);
    if ((*condition & ENET_SOCKET_WAIT_RECEIVE) != 0 && batch->next < batch->count) {
      *condition = ENET_SOCKET_WAIT_RECEIVE;
      return 0;
    }
  }
  return relay::Enet().wait(socket, condition, timeout);
}
