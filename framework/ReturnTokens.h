// One-time tokens for the designed returns from other sites. A page that
// sends the user to an outside site (the product configurator, the portal's
// log-in) gives that site an address to come back to; the browser brings the
// user back from the other site without the session cookie (it is SameSite),
// and the front door refuses what other sites send. The address carries a
// token issued for that one return: it names the receiver it was issued for,
// the session it resumes and what it is bound to (the part configured), is
// good for one request and only for a bounded time. Tokens live in this
// process; a restart forgets them, and the return is refused then.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xqel {

// The parameter of the return address that carries the token.
inline constexpr const char* kReturnTokenParameter = "ReturnToken";

struct TReturnToken {
  std::string Receiver;   // the service the return goes to ("QEL3WebFaceV1")
  std::string SessionID;  // the session it resumes
  std::string BoundTo;    // what the return must be about (a part number), or empty
  std::int64_t GoodUntilMs = 0;  // when it stops being good, on the clock's tick count
};

// How long a return may take: an hour for the user's work on the other site.
inline constexpr std::chrono::seconds kReturnTokenLifetime{3600};

// A new token (33 letters and digits from the random source), good until
// lifetime has passed on the injectable clock. Each session keeps at most
// kMaxReturnTokensPerReturn tokens for one receiver: the oldest of those give
// way to its new ones, so no other session, and no other receiver's page
// opened again and again, can push a session's return out. A page issues
// none for a request of another site.
std::string IssueReturnToken(std::string_view receiver, std::string_view sessionId, std::string_view boundTo,
                             std::chrono::seconds lifetime = kReturnTokenLifetime);
inline constexpr std::size_t kMaxReturnTokensPerReturn = 16;

// Takes a token issued for receiver (letter case ignored): the return it was
// issued for, once, while it is good; nothing for a token that is unknown,
// taken before or past its time. A token issued for another receiver stays.
std::optional<TReturnToken> TakeReturnToken(std::string_view token, std::string_view receiver);

// Makes a taken token good again until its own time, as the newest of its
// session's returns: for a return whose page did nothing and asked the user
// to try again (another program held a database, the catalogue could not be
// read), so that the same return sent again is carried out.
void GiveBackReturnToken(std::string_view token, const TReturnToken& taken);

}  // namespace xqel
