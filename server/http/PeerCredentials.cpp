#include "server/http/PeerCredentials.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// One end of a TCP connection, an IPv4-mapped address taken as IPv4 (the
// client's socket is an IPv4 one then).
struct End {
  int family = AF_UNSPEC;
  std::uint32_t addr[4] = {0, 0, 0, 0};  // network order, as the kernel keeps it
  std::uint16_t port = 0;                // host order
};

End EndOf(const sockaddr_storage& sa) {
  End e;
  if (sa.ss_family == AF_INET) {
    const auto& s4 = reinterpret_cast<const sockaddr_in&>(sa);
    e.family = AF_INET;
    e.addr[0] = s4.sin_addr.s_addr;
    e.port = ntohs(s4.sin_port);
  } else if (sa.ss_family == AF_INET6) {
    const auto& s6 = reinterpret_cast<const sockaddr_in6&>(sa);
    e.port = ntohs(s6.sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&s6.sin6_addr)) {
      e.family = AF_INET;
      std::memcpy(&e.addr[0], &s6.sin6_addr.s6_addr[12], 4);
    } else {
      e.family = AF_INET6;
      std::memcpy(e.addr, &s6.sin6_addr, 16);
    }
  }
  return e;
}

bool IsLoopback(const End& e) {
  if (e.family == AF_INET) return (ntohl(e.addr[0]) >> 24) == 127;
  in6_addr a{};
  std::memcpy(&a, e.addr, sizeof a);
  return IN6_IS_ADDR_LOOPBACK(&a);
}

enum class Lookup { Found, NotFound, Unavailable };

// What a found socket says of its owner.
struct Owner {
  uid_t uid = 0;
  unsigned long inode = 0;  // 0: no process holds the socket any more
};

// An exact look-up of one socket by its four-tuple (no dump of all sockets).
Lookup AskSocketDiag(const End& own, const End& other, Owner& owner) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return Lookup::Unavailable;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<std::uint8_t>(own.family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = htons(own.port);
  message.request.id.idiag_dport = htons(other.port);
  std::memcpy(message.request.id.idiag_src, own.addr, sizeof own.addr);
  std::memcpy(message.request.id.idiag_dst, other.addr, sizeof other.addr);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  Lookup result = Lookup::Unavailable;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n;
    do n = ::recv(fd, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    auto* h = reinterpret_cast<nlmsghdr*>(buffer);
    if (n >= static_cast<ssize_t>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
        h->nlmsg_len <= static_cast<std::size_t>(n)) {
      if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // The kernel may answer a listening socket for a port nobody uses
        // any more; only the very connection counts.
        if (ntohs(answer->id.idiag_sport) == own.port && ntohs(answer->id.idiag_dport) == other.port) {
          owner.uid = answer->idiag_uid;
          owner.inode = answer->idiag_inode;
          result = Lookup::Found;
        } else {
          result = Lookup::NotFound;
        }
      } else if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        // ENOENT: no such socket (or no TCP diagnostics at all, which the
        // caller settles by reading /proc).
        int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
        result = error == ENOENT ? Lookup::NotFound : Lookup::Unavailable;
      }
    }
  }
  ::close(fd);
  return result;
}

// "0100007F:A3F2" as /proc/net/tcp prints an address (its words in memory
// order) and a port.
std::string ProcText(const End& e) {
  std::string text;
  char word[16];
  for (int i = 0; i < (e.family == AF_INET ? 1 : 4); ++i) {
    std::snprintf(word, sizeof word, "%08X", e.addr[i]);
    text += word;
  }
  std::snprintf(word, sizeof word, ":%04X", static_cast<unsigned>(e.port));
  return text + word;
}

Lookup ReadProcNet(const End& own, const End& other, Owner& owner) {
  std::ifstream table(own.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
  if (!table) return Lookup::Unavailable;
  const std::string local = ProcText(own), remote = ProcText(other);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    char slot[16], localText[64], remoteText[64], state[8], queues[40], timer[40], retransmits[16];
    unsigned long uid = 0, timeout = 0, inode = 0;
    if (std::sscanf(line.c_str(), "%15s %63s %63s %7s %39s %39s %15s %lu %lu %lu", slot, localText, remoteText, state,
                    queues, timer, retransmits, &uid, &timeout, &inode) != 10)
      continue;
    if (local == localText && remote == remoteText) {
      owner.uid = static_cast<uid_t>(uid);
      owner.inode = inode;
      return Lookup::Found;
    }
  }
  return Lookup::NotFound;
}

}  // namespace

TxQELPeer xQELLocalPeer(const sockaddr_storage& local, const sockaddr_storage& peer) {
  const End own = EndOf(peer), other = EndOf(local);
  if (own.family == AF_UNSPEC || own.family != other.family) return {};
  Owner owner;
  Lookup found = AskSocketDiag(own, other, owner);
  // A peer on another machine is not found either; only a loopback peer,
  // which must be here, is looked for again in /proc.
  if (found == Lookup::Unavailable || (found == Lookup::NotFound && IsLoopback(own)))
    found = ReadProcNet(own, other, owner);
  if (found == Lookup::Found) {
    // A closed or time-wait socket is reported without inode and as uid 0:
    // it tells nothing of who made it.
    if (owner.inode == 0) return {};
    return {TxQELPeer::Owned, owner.uid};
  }
  if (found == Lookup::NotFound && !IsLoopback(own)) return {TxQELPeer::Remote, 0};
  return {};
}
