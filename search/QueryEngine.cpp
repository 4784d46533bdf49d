/*
 * Answers full-text queries over one engine's files. Query cuts the text into words and has the
 * engine of each index turn them into posting lists in ascending document order, an order that
 * Union, Intersect and the filters depend on. Each query word has a bit that its postings carry
 * through all merging, and the number of bits set becomes an entry's word count. The entries are
 * then filtered, sorted with the best last and cut to the asked range. With all words required,
 * QueryAllWordsWindow first tries a shorter way and returns false when the full one has to decide.
 */
#include "search/QueryEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>
#include <queue>

#include "framework/Archive.h"
#include "framework/Clock.h"
#include "framework/Text.h"
#include "framework/WideText.h"

namespace xqel::search {

// A posting or filter file, opened when its engine loads and read at offsets
// with pread when it lies on disk, else (inside a packed archive) from memory.
// Holding it open keeps an engine on the files it loaded when a newer set is
// renamed into their places.
class RandomAccessFile {
 public:
  explicit RandomAccessFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
      struct stat st {};
      // A destructor does not run for a constructor that throws, so the descriptor is closed by
      // hand here.
      if (::fstat(fd_, &st) != 0) {
        ::close(fd_);
        throw std::runtime_error("Cannot read file " + path);
      }
      size_ = static_cast<std::uint64_t>(st.st_size);
      return;
    }
    // Files in an archive stay in memory as a whole; fd_ then remains -1, which is how ReadAt
    // tells the two cases apart.
    if (!xqel::ArchiveHolds(path)) throw std::runtime_error("Cannot open file " + path);
    memory_ = ReadWholeFile(path);
    size_ = memory_.size();
  }
  ~RandomAccessFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor; a copy would close it a second time.
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  std::uint64_t Size() const { return size_; }
  // Reads exactly n bytes at offset; a read past the end raises.
  void ReadAt(std::uint64_t offset, char* buffer, std::size_t n) const {
    // Compared by subtraction because offset + n could wrap around for an offset taken from a
    // damaged file.
    if (offset > size_ || n > size_ - offset) throw EIndexFormat("Index file damaged: a block lies outside the file");
    if (fd_ < 0) {
      std::memcpy(buffer, memory_.data() + offset, n);
      return;
    }
    std::size_t got = 0;
    while (got < n) {
      // pread carries its own offset and leaves the descriptor's position alone, so queries
      // running at once can share the file. It may return fewer bytes than asked, hence the loop.
      ssize_t r = ::pread(fd_, buffer + got, n - got, static_cast<off_t>(offset + got));
      // Zero is an error as well: the range was checked against the size, so an early end means
      // that the file got shorter since it was opened.
      if (r <= 0) throw std::runtime_error("Read error in an index file");
      got += static_cast<std::size_t>(r);
    }
  }
  // Up to n bytes at offset (fewer at the end of the file).
  std::size_t ReadSome(std::uint64_t offset, char* buffer, std::size_t n) const {
    if (offset >= size_) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    ReadAt(offset, buffer, n);
    return n;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string memory_;
};

namespace {

constexpr std::int32_t kMaxScore = INT32_MAX;
// Counted per index, as Collect takes a new start time for each.
constexpr std::uint32_t kTimeBudgetMs = 2000;

// Keeps the low 32 bits, so that an overflowing product has a defined result: 2147483648 becomes
// -2147483648.
std::int32_t Wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
// Gives 0 for a zero divisor, and hands back INT32_MIN divided by -1 unchanged, as that quotient
// does not fit and the division would be undefined.
std::int32_t Div32(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  if (b == -1 && a == INT32_MIN) return a;
  return a / b;
}
// Capped at the top only: posting scores are sums of 16-bit contributions and never negative.
std::int32_t AddCapped(std::int32_t a, std::int32_t b) {
  std::int64_t s = static_cast<std::int64_t>(a) + b;
  return s > kMaxScore ? kMaxScore : static_cast<std::int32_t>(s);
}
// k counts from 1 and is clamped to the table: with three items, 0 gives the first and 7 the
// third. An empty table gives null, which callers must test.
const TFraction* Item(const TFractionArray& table, std::size_t k) {
  if (table.empty()) return nullptr;
  return &table[std::min(std::max<std::size_t>(k, 1), table.size()) - 1];
}

// Orders suffixes by their first n bytes against a token of n bytes.
struct SuffixPrefixLess {
  const TFastStrings* words;
  std::size_t n;
  // Unpacks word and byte offset. Cutting the suffix to n bytes makes one that begins with the
  // token equal to it, so equal_range returns exactly those suffixes; it compares in both
  // directions, hence the two operators.
  std::string_view Head(std::uint32_t s) const { return words->Get(s >> 8).substr(s & 0xFFu).substr(0, n); }
  bool operator()(std::uint32_t s, std::string_view token) const { return Head(s) < token; }
  bool operator()(std::string_view token, std::uint32_t s) const { return token < Head(s); }
};

}  // namespace

// ---------------------------------------------------------------- lists

void Union(const std::vector<const TSQResult*>& lists, TSQResult& out) {
  struct Cursor {
    const TSQResult* list;
    std::size_t pos;
  };
  // A priority queue keeps its greatest element on top, so the order is turned round to bring up
  // the lowest document first.
  auto later = [](const Cursor& a, const Cursor& b) { return (*a.list)[a.pos].doc > (*b.list)[b.pos].doc; };
  std::priority_queue<Cursor, std::vector<Cursor>, decltype(later)> queue(later);
  std::size_t total = 0;
  for (const auto* l : lists)
    if (l && !l->empty()) {
      queue.push({l, 0});
      total += l->size();
    }
  // Built aside and moved at the end, so out may be one of the input lists.
  TSQResult merged;
  merged.reserve(total);
  while (!queue.empty()) {
    Cursor c = queue.top();
    queue.pop();
    const TPosting& p = (*c.list)[c.pos];
    // Documents come out in ascending order, so an equal one can only be the last merged. Score 10
    // with bit 1 and score 7 with bit 2 become score 17 with bits 3.
    if (!merged.empty() && merged.back().doc == p.doc) {
      merged.back().score = AddCapped(merged.back().score, p.score);
      merged.back().bits |= p.bits;
    } else {
      merged.push_back(p);
    }
    if (++c.pos < c.list->size()) queue.push(c);
  }
  out = std::move(merged);
}

namespace {
// The first position at or after from whose document is doc or above.
template <class List, class DocOf>
std::size_t Gallop(const List& list, std::size_t from, std::uint32_t doc, DocOf docOf) {
  // Widens its steps until it reaches doc or the end, then bisects the last stretch. For 9 in 2,
  // 4, 6, 8, 10, 12 it probes positions 0, 1 and 3, stops at 7 beyond the end, and finds 10 at
  // position 4 between 4 and 6. The list must ascend; with rising documents the last result can be
  // the next start.
  std::size_t lo = from, hi = from, step = 1;
  while (hi < list.size() && docOf(list[hi]) < doc) {
    lo = hi + 1;
    hi += step;
    step <<= 1;
  }
  hi = std::min(hi, list.size());
  return static_cast<std::size_t>(
      std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(lo), list.begin() + static_cast<std::ptrdiff_t>(hi),
                       doc, [&](const auto& p, std::uint32_t d) { return docOf(p) < d; }) -
      list.begin());
}
std::uint32_t DocOf(const TPosting& p) { return p.doc; }
std::uint32_t FilterDoc(std::uint16_t d) { return d; }
}  // namespace

void Intersect(const std::vector<const TSQResult*>& lists, TSQResult& out) {
  TSQResult result;
  if (lists.empty()) {
    out = std::move(result);
    return;
  }
  std::size_t shortest = 0;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // One missing or empty list empties the whole intersection.
    if (!lists[i] || lists[i]->empty()) {
      out = std::move(result);
      return;
    }
    if (lists[i]->size() < lists[shortest]->size()) shortest = i;
  }
  // Each document of the shortest list is looked for in the others by
  // galloping, so a rare token costs its own length times a logarithm.
  std::vector<std::size_t> pos(lists.size(), 0);
  for (const TPosting& d : *lists[shortest]) {
    bool everywhere = true;
    for (std::size_t i = 0; i < lists.size() && everywhere; ++i) {
      if (i == shortest) continue;
      pos[i] = Gallop(*lists[i], pos[i], d.doc, DocOf);
      // This list has no document as high as this one, so no later document can match either and
      // the result is complete.
      if (pos[i] >= lists[i]->size()) {
        out = std::move(result);
        return;
      }
      everywhere = (*lists[i])[pos[i]].doc == d.doc;
    }
    if (!everywhere) continue;
    TPosting hit{d.doc, 0, 0};
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const TPosting& p = i == shortest ? d : (*lists[i])[pos[i]];
      hit.score = AddCapped(hit.score, p.score);
      hit.bits |= p.bits;
      // A document stands once in a list, so the matched position can be passed.
      if (i != shortest) ++pos[i];
    }
    result.push_back(hit);
  }
  out = std::move(result);
}

// ---------------------------------------------------------------- scoring

std::uint16_t Contribution(std::int32_t documents, std::int32_t df, std::int32_t sourceWeight, std::uint8_t f,
                           std::int32_t weight, std::int32_t divisor, const TFractionArray& tf,
                           const TFractionArray& idf) {
  // The tf byte f picks the tf item, and how rare the word is picks the idf item. An empty table
  // scores nothing.
  const TFraction* t = Item(tf, f);
  if (!t) return 0;
  std::int32_t quotient = Div32(documents, df < 1 ? 1 : df);
  // The bit width grows by one with each doubling: 1000 documents and a df of 10 give the quotient
  // 100, which needs 7 bits and takes the seventh item. A quotient of 0 takes the first.
  std::size_t k = quotient > 0 ? static_cast<std::size_t>(std::bit_width(static_cast<std::uint32_t>(quotient))) : 1;
  const TFraction* i = Item(idf, k);
  if (!i) return 0;
  // Every division truncates, so the order of the steps is part of the result. With tf 3/2, source
  // weight 5, weight 1, divisor 1 and idf 2/1 the score is 15 / 2 = 7, then 7, then 14; dividing
  // last would give 15.
  std::int32_t a = Div32(Wrap32(static_cast<std::int64_t>(t->n) * sourceWeight), t->d);
  a = Div32(Wrap32(static_cast<std::int64_t>(a) * weight), divisor);
  a = Div32(Wrap32(static_cast<std::int64_t>(a) * i->n), i->d);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(a) & 0xFFFFu);
}

// Expects the best entry last. An entry with more words than the one before but no higher score is
// lifted above it, and the lift is carried to all later entries to keep their distances. Scores
// 80, 60, 70 with word counts 1, 2, 2 become 80, 90, 100: the second rises by 30 to 80 + 80 / 8,
// and the third takes the same 30.
void Smooth(std::vector<TMQEntry>& entries) {
  std::int64_t carry = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    TMQEntry& e = entries[i];
    const TMQEntry& prev = entries[i - 1];
    e.score = static_cast<std::int32_t>(std::min<std::int64_t>(e.score + carry, kMaxScore));
    if (prev.score >= e.score && e.wordCount > prev.wordCount) {
      std::int64_t raised = static_cast<std::int64_t>(prev.score) + std::max<std::int32_t>(prev.score / 8, 5);
      raised = std::min<std::int64_t>(raised, kMaxScore);
      carry += raised - e.score;
      e.score = static_cast<std::int32_t>(raised);
    }
  }
}

// Anchored at both ends, so the pattern has to cover the whole word. The token a**b.c? becomes
// ^a.*b\.c.$ with the dot escaped to stand for itself.
std::string WildcardToPattern(std::string_view token) {
  std::string p = "^";
  char last = 0;
  for (char c : token) {
    const bool repeatedStar = c == '*' && last == '*';
    last = c;
    switch (c) {
      // A run of stars is one star: ".*.*" only multiplies the backtracking.
      case '*': if (!repeatedStar) p += ".*"; break;
      case '?': p += "."; break;
      case '$': case '(': case ')': case '+': case '.': case '/':
      case '[': case '\\': case ']': case '^': case '_': case '|':
        p += '\\';
        p += c;
        break;
      default: p += c;
    }
  }
  return p + "$";
}

// ---------------------------------------------------------------- one index

xqel::TxQELRegExpr TSimpleQueryEngine::CompilePattern(const std::string& token) {
  // Collect catches the timeout but not EParseError, so a wildcard that gives no valid pattern
  // fails the whole query instead of finding nothing.
  try {
    return xqel::TxQELRegExpr(WildcardToPattern(token));
  } catch (const xqel::ERegExprSyntax&) {
    throw EParseError();
  }
}

// The working state of one Collect call. It is passed down through the lookups, which are const,
// so that calls do not share it; its pointers refer to the caller's arguments and must not outlive
// the call.
struct TSimpleQueryEngine::Context {
  const TSimpleQueryConfig* config = nullptr;
  std::int32_t documents = 0;
  // One weight per data source of the header, by its number; 0 for a source that was not asked
  // for.
  std::vector<std::int32_t> sourceWeights;
  const RandomAccessFile* postings = nullptr;
  std::uint32_t start = 0;
  const std::vector<std::string>* words = nullptr;
  std::string block;  // reused buffer

  void CheckTimeout() const {
    // Both times are unsigned 32-bit values, so their difference stays right when the tick count
    // wraps between them.
    auto now = static_cast<std::uint32_t>(xqel::GetClock().TickMs());
    if (now - start > kTimeBudgetMs) throw EQueryTimeout();
  }
};

TSimpleQueryEngine::TSimpleQueryEngine(std::string name, const std::string& headerPath, std::string postingPath)
    : name_(std::move(name)), postingPath_(std::move(postingPath)) {
  // The header comes first: tokenizer, delimiters and suffixes are set up from it, so that query
  // words are cut and stemmed as the index words were.
  header_.Load(headerPath);
  postings_ = std::make_shared<const RandomAccessFile>(postingPath_);
  tokenizer_.SetDelimiterRanges(header_.ranges);
  tokenizer_.SetLanguage(header_.language);
  // Index words are UTF-8, so only single-byte delimiters can stand next to a token.
  for (char16_t c : header_.delimiters)
    if (c < 0x80) delimiterBytes_.push_back(static_cast<char>(c));
  BuildSuffixes();
}

void TSimpleQueryEngine::BuildSuffixes() {
  // Every suffix of every index word as (word << 8 | byte offset), sorted by
  // its text; an index too large for that packing is scanned word by word.
  const std::size_t count = header_.words.Count();
  if (count >= (1u << 24)) return;
  std::size_t total = 0;
  for (std::size_t w = 0; w < count; ++w) {
    // Eight bits hold the offsets 0 to 255, so 256 bytes is the longest word that fits. One longer
    // word leaves the table empty, which LookupSubstring takes as the sign to scan.
    if (header_.words.Get(w).size() > 256) return;
    total += header_.words.Get(w).size();
  }
  suffixes_.reserve(total);
  // Offset 2 in word 3 is packed as 3 * 256 + 2 = 770.
  for (std::size_t w = 0; w < count; ++w)
    for (std::size_t at = 0; at < header_.words.Get(w).size(); ++at)
      suffixes_.push_back(static_cast<std::uint32_t>(w << 8 | at));
  const TFastStrings& words = header_.words;
  auto text = [&words](std::uint32_t s) { return words.Get(s >> 8).substr(s & 0xFFu); };
  // Equal suffixes of different words may end up in any order here; LookupSubstring sorts its hits
  // by word again.
  std::sort(suffixes_.begin(), suffixes_.end(), [&](std::uint32_t a, std::uint32_t b) { return text(a) < text(b); });
}

void TSimpleQueryEngine::Run(const std::vector<std::string>& words, const TSimpleQueryConfig& config,
                             TSQResult& result, std::int32_t documents) const {
  result.clear();
  std::vector<TSQResult> collected;
  Collect(words, config, documents, collected);
  // The pointers are taken once Collect is done, as a growing vector would move its lists.
  std::vector<const TSQResult*> lists;
  for (const auto& l : collected) lists.push_back(&l);
  if (lists.size() == 1) result = std::move(collected.front());
  else Union(lists, result);
}

void TSimpleQueryEngine::Collect(const std::vector<std::string>& words, const TSimpleQueryConfig& config,
                                 std::int32_t documents, std::vector<TSQResult>& collected) const {
  collected.clear();
  Context q;
  q.config = &config;
  q.documents = documents;
  q.words = &words;
  q.start = static_cast<std::uint32_t>(xqel::GetClock().TickMs());
  q.sourceWeights.assign(header_.dataSources.Count(), 0);
  // Names are lowered because the header stores them so. A source this index does not have is
  // passed over, and one named by several groups keeps the weight of the last.
  for (const auto& ds : config.dataSources) {
    std::size_t at = 0;
    if (header_.dataSources.Find(xqel::Utf8Lower(ds.name), at)) q.sourceWeights[at] = ds.weight;
  }
  // An index none of whose data sources is asked for cannot score: only a
  // wildcard that is no valid pattern still fails the query.
  if (std::none_of(q.sourceWeights.begin(), q.sourceWeights.end(), [](std::int32_t w) { return w > 0; })) {
    if (!config.wildcard) return;
    for (const auto& word : words) {
      std::vector<std::string> tokens;
      tokenizer_.Tokenize(word, tokens);
      for (const auto& t : tokens)
        if (t.find_first_of("*?") != std::string::npos) CompilePattern(t);
    }
    return;
  }
  q.postings = postings_.get();
  try {
    LookupWords(q, collected);
  } catch (const EQueryTimeout&) {
    // Lists found before the timeout are dropped as well: the index counts as having found
    // nothing, and the query goes on with the others.
    collected.clear();
  }
}

void TSimpleQueryEngine::LookupWords(Context& q, std::vector<TSQResult>& collected) const {
  // Words get the bits 1, 2, 4 and so on. The bit moves on after a word without hits too, because
  // QueryAllWordsWindow reads a word's position from its bit.
  std::uint32_t bit = 1;
  for (const auto& word : *q.words) {
    LookupWord(q, word, bit, collected);
    bit <<= 1;
  }
}

void TSimpleQueryEngine::LookupWord(Context& q, const std::string& word, std::uint32_t bit,
                                    std::vector<TSQResult>& collected) const {
  std::vector<std::string> tokens;
  tokenizer_.Tokenize(word, tokens);
  if (tokens.empty()) return;
  // Only a word that stays one token may be looked up as a substring. If the tokenizer cuts it
  // apart, its tokens go through wildcard or exact lookup and their lists are intersected.
  if (tokens.size() == 1) {
    LookupToken(q, tokens.front(), bit, true, collected);
    return;
  }
  std::vector<TSQResult> parts;
  for (const auto& t : tokens) {
    std::size_t before = parts.size();
    LookupToken(q, t, bit, false, parts);
    if (parts.size() == before) return;  // a token that finds nothing: the word finds nothing
  }
  std::vector<const TSQResult*> lists;
  for (const auto& l : parts) lists.push_back(&l);
  TSQResult both;
  // All parts carry the same bit, so a word cut into three tokens still counts as one word.
  Intersect(lists, both);
  // May be empty; Union and QueryAllWordsWindow pass over empty lists.
  collected.push_back(std::move(both));
}

void TSimpleQueryEngine::LookupToken(Context& q, const std::string& token, std::uint32_t bit, bool substringAllowed,
                                     std::vector<TSQResult>& collected) const {
  // Wildcards are tested first, so a token with a star is never sought as a substring where the
  // index allows both. Without the wildcard setting it is looked up like any other token.
  if (q.config->wildcard && token.find_first_of("*?") != std::string::npos) LookupWildcard(q, token, bit, collected);
  else if (q.config->substring && substringAllowed) LookupSubstring(q, token, bit, collected);
  else LookupExact(q, token, bit, collected);
}

void TSimpleQueryEngine::LookupExact(Context& q, const std::string& token, std::uint32_t bit,
                                     std::vector<TSQResult>& collected) const {
  q.CheckTimeout();
  std::size_t word = 0;
  if (!header_.words.Find(token, word)) return;
  TSQResult list;
  ReadPostings(q, word, q.config->weight, 1, bit, list);
  if (!list.empty()) collected.push_back(std::move(list));
}

void TSimpleQueryEngine::LookupWildcard(Context& q, const std::string& token, std::uint32_t bit,
                                        std::vector<TSQResult>& collected) const {
  xqel::TxQELRegExpr re = CompilePattern(token);
  // Contribution divides by the 10 passed below, so a wildcard match weighs as much as an exact
  // one while the product fits. The product is formed in 64 bits and capped so that a large
  // configured weight cannot overflow.
  std::int32_t weight = static_cast<std::int32_t>(std::min<std::int64_t>(10ll * q.config->weight, INT32_MAX));
  // The pattern is anchored: only words that begin with its literal head can
  // match, and in the sorted dictionary they stand together.
  std::string head;
  // The token ab*c has the head ab. A token that starts with a wildcard has an empty head, and the
  // loop below then runs through the whole dictionary.
  for (char c : token) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || static_cast<unsigned char>(c) >= 0x80) head += c;
    else break;
  }
  std::size_t first = 0;
  // Whether the head itself is a word does not matter: first is set either way to where it stands
  // or would go.
  header_.words.Find(head, first);
  for (std::size_t w = first; w < header_.words.Count(); ++w) {
    // The clock is read at the first word and then at every hundredth, which keeps its cost out of
    // the loop.
    if ((w - first) % 100 == 0) q.CheckTimeout();
    if (!header_.words.Get(w).starts_with(head)) break;
    std::string_view word = header_.words.Get(w);
    // A word that is no valid UTF-8 simply does not match; a pattern too
    // costly to decide is treated like a query over its time budget.
    bool found = false;
    try {
      found = re.Find(word);
    } catch (const xqel::ERegExprLimit&) {
      throw EQueryTimeout();
    }
    if (!found) continue;
    TSQResult list;
    ReadPostings(q, w, weight, 10, bit, list);
    if (!list.empty()) collected.push_back(std::move(list));
  }
}

void TSimpleQueryEngine::LookupSubstring(Context& q, const std::string& token, std::uint32_t bit,
                                         std::vector<TSQResult>& collected) const {
  const std::size_t L = token.size();
  if (L == 0) return;
  // The first occurrence of the token in a word decides its fraction.
  auto found = [&](std::size_t w, std::size_t at) {
    std::string_view word = header_.words.Get(w);
    const std::size_t M = word.size();
    // With - as a delimiter, the token bar is case 0 in bar, 1 in bar-x, 2 in barn, 3 in foo-bar,
    // 4 in crowbar and 5 in embargo. The order of the tests keeps the neighbouring byte in range:
    // word[L] is read only when L < M, word[at - 1] only when at > 0.
    int which;
    if (at == 0 && L >= M) which = 0;
    else if (at == 0) which = delimiterBytes_.find(word[L]) != std::string::npos ? 1 : 2;
    else if (at + L >= M) which = delimiterBytes_.find(word[at - 1]) != std::string::npos ? 3 : 4;
    else which = 5;
    const TFraction& f = q.config->substringWeights[which];
    // The fraction's numerator goes into the weight and its denominator becomes the divisor. A
    // numerator of 0 switches the case off, as ReadPostings returns at once on weight 0.
    std::int32_t weight = Wrap32(static_cast<std::int64_t>(f.n) * q.config->weight);
    TSQResult list;
    ReadPostings(q, w, weight, f.d, bit, list);
    if (!list.empty()) collected.push_back(std::move(list));
  };
  // The table is empty when BuildSuffixes gave up, so the dictionary is searched word by word;
  // find gives the first occurrence, as the table does.
  if (suffixes_.empty() && header_.words.Count() > 0) {
    for (std::size_t w = 0; w < header_.words.Count(); ++w) {
      if (w % 100 == 0) q.CheckTimeout();
      std::size_t at = header_.words.Get(w).find(token);
      if (at != std::string_view::npos) found(w, at);
    }
    return;
  }
  // The suffixes that start with the token stand together in the suffix
  // table; in (word, offset) order the first of each word is its first occurrence.
  q.CheckTimeout();
  auto [from, to] = std::equal_range(suffixes_.begin(), suffixes_.end(), std::string_view(token),
                                     SuffixPrefixLess{&header_.words, L});
  std::vector<std::uint32_t> hits(from, to);
  std::sort(hits.begin(), hits.end());
  // The token an stands in banana at 1 and 3; only offset 1 is used, so a word's postings are read
  // and scored once. SIZE_MAX is no word number, so the first hit always passes.
  std::size_t last = SIZE_MAX;
  for (std::uint32_t h : hits) {
    const std::size_t w = h >> 8;
    if (w == last) continue;
    last = w;
    found(w, h & 0xFFu);
  }
}

void TSimpleQueryEngine::ReadPostings(Context& q, std::size_t word, std::int32_t weight, std::int32_t divisor,
                                      std::uint32_t bit, TSQResult& out) const {
  // Nothing could score; out is left as it was, which is why callers pass an empty list.
  if (weight == 0) return;
  const RandomAccessFile& file = *q.postings;
  const std::uint64_t offset = header_.WordOffset(word);
  // Most blocks are short: the length prefix and the block come in one read.
  constexpr std::size_t kFirstRead = 4096;
  q.block.resize(kFirstRead);
  std::size_t got = file.ReadSome(offset, q.block.data(), kFirstRead);
  const auto* prefix = reinterpret_cast<const unsigned char*>(q.block.data());
  // Undoes LengthPrefix: a first byte below 128 is the length itself, and a second below 128 ends
  // the two-byte form. The bytes 172 and 2 give 44 + 128 * 2 = 300. Otherwise the third and fourth
  // bytes hold the bits from 14 up.
  std::uint64_t length = 0;
  std::size_t prefixSize = 0;
  if (got >= 1 && prefix[0] < 128) {
    length = prefix[0];
    prefixSize = 1;
  } else if (got >= 2 && prefix[1] < 128) {
    length = (prefix[0] & 127u) + 128u * prefix[1];
    prefixSize = 2;
  } else if (got >= 4) {
    length = (prefix[0] & 127u) + 128u * (prefix[1] & 127u) + 16384ull * (prefix[2] | (prefix[3] << 8));
    prefixSize = 4;
  } else {
    throw EIndexFormat("Index file damaged: a posting block lies outside the file");
  }
  // Checked before anything is allocated for it.
  if (offset + prefixSize + length > file.Size())
    throw EIndexFormat("Index file damaged: a posting block lies outside the file");
  // b looks into q.block, which therefore must not be resized while b is in use; the branch for
  // long blocks resizes first and sets b afterwards.
  std::string_view b;
  if (prefixSize + length <= got) {
    b = std::string_view(q.block).substr(prefixSize, static_cast<std::size_t>(length));
  } else {
    q.block.resize(static_cast<std::size_t>(length));
    file.ReadAt(offset + prefixSize, q.block.data(), q.block.size());
    b = q.block;
  }

  // The block holds the count n, n document numbers, one df per data source, then for each
  // document a u16 mask and one tf byte per set bit.
  const std::uint64_t n = ReadU32(b, 0);
  const std::size_t m = header_.dataSources.Count();
  // n is 64 bits wide, so the sum cannot wrap. Past this check the document numbers and the df
  // table are in range, and only the records of varying length need checks of their own.
  if (4 + 2 * n + 2 * m > b.size()) throw EIndexFormat("Index file damaged: a posting block is too short");
  const std::size_t docsAt = 4, dfAt = 4 + 2 * static_cast<std::size_t>(n);
  std::size_t p = dfAt + 2 * m;
  const auto* bytes = reinterpret_cast<const unsigned char*>(b.data());
  std::int32_t df[16] = {};
  for (std::size_t s = 0; s < m; ++s) df[s] = bytes[dfAt + 2 * s] | (bytes[dfAt + 2 * s + 1] << 8);

  const TSimpleQueryConfig& c = *q.config;
  // Within a block a contribution depends only on the data source and the tf
  // byte, and tf bytes past the table's end all take its last item: each
  // pair is computed once.
  constexpr std::size_t kMemo = 32;
  const std::size_t tfItems = std::max<std::size_t>(c.tf.size(), 1);
  std::int32_t memo[16][kMemo + 1];
  // One bit per data source whose memo row is filled, so that a short block does not pay for
  // clearing the whole table.
  std::uint32_t memoRows = 0;
  auto contribution = [&](std::size_t s, std::uint8_t f) -> std::int32_t {
    // With four tf items, the bytes 4, 9 and 200 all share key 4. A key beyond the memo's width is
    // computed anew each time.
    const std::size_t key = std::min<std::size_t>(f, tfItems);
    if (key > kMemo) return Contribution(q.documents, df[s], q.sourceWeights[s], f, weight, divisor, c.tf, c.idf);
    if (!(memoRows & (1u << s))) {
      // -1 marks a value not yet computed; it cannot be a result, as Contribution returns an
      // unsigned 16-bit number.
      std::fill(std::begin(memo[s]), std::end(memo[s]), -1);
      memoRows |= 1u << s;
    }
    std::int32_t& v = memo[s][key];
    if (v < 0) v = Contribution(q.documents, df[s], q.sourceWeights[s], f, weight, divisor, c.tf, c.idf);
    return v;
  };
  out.clear();
  out.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    if (p + 2 > b.size()) throw EIndexFormat("Index file damaged: a posting record is cut off");
    std::uint32_t mask = bytes[p] | (bytes[p + 1] << 8);
    p += 2;
    std::int32_t score = 0;
    for (std::size_t s = 0; s < 16 && mask; ++s, mask >>= 1) {
      if (!(mask & 1u)) continue;
      if (p >= b.size()) throw EIndexFormat("Index file damaged: a posting record is cut off");
      // The byte is consumed before the source is judged: each set bit has one, wanted or not, and
      // leaving one unread would put all later records out of step.
      std::uint8_t f = bytes[p++];
      if (s >= m || q.sourceWeights[s] <= 0 || f == 0) continue;
      score += contribution(s, f);
    }
    // A document that holds the word only in sources not asked for scores 0 and is left out, so it
    // does not count as a hit for the word. The others keep the block's order.
    if (score != 0) {
      std::size_t d = docsAt + 2 * static_cast<std::size_t>(i);
      out.push_back({static_cast<std::uint32_t>(bytes[d] | (bytes[d + 1] << 8)), score, bit});
    }
  }
}

// ---------------------------------------------------------------- engine

TMetaQueryEngine::TMetaQueryEngine(std::string root, std::string key) : root_(std::move(root)), key_(std::move(key)) {
  // A loader that throws ends the construction, so an engine exists only with all its parts
  // loaded.
  LoadDocNames();
  LoadIndexes();
  LoadFilters();
  LoadDocData();
  LoadConfig();
}

std::string TMetaQueryEngine::DataFile(std::string_view suffix) const {
  return root_ + "/data/" + key_ + std::string(suffix);
}

void TMetaQueryEngine::LoadDocNames() { docNames_.LoadFromFile(DataFile("_DocNames.dat")); }

void TMetaQueryEngine::LoadIndexes() {
  const std::string file = key_ + "_indexes.ini";
  std::string ini;
  try {
    ini = ReadWholeFile(DataFile("_indexes.ini"));
  } catch (const std::exception&) {
    throw EIndexListUnusable("The list file " + file + " cannot be read");
  }
  // Blank is a list file being written (a copy not yet done), never an engine without indexes.
  if (WithoutByteOrderMark(ini).find_first_not_of(" \t\r\n") == std::string::npos)
    throw EIndexListUnusable("The list file " + file + " is empty");
  for (const auto& name : ReadIndexList(ini)) {
    if (indexes_.count(name)) throw EIndexFormat("Duplicate index " + name + " in " + key_ + "_indexes.ini");
    indexes_.emplace(name, std::make_unique<TSimpleQueryEngine>(name, DataFile("_" + name + ".fih"),
                                                                DataFile("_" + name + ".fib")));
  }
}

void TMetaQueryEngine::LoadFilters() {
  filters_.Load(DataFile("_Filters.ffh"));
  // Without names the list file is not opened and the pointer stays null; ReadFilterLists uses it
  // only after it has found a name.
  if (filters_.names.Count() > 0) filterLists_ = std::make_shared<const RandomAccessFile>(DataFile("_Filters.ffb"));
}

void TMetaQueryEngine::LoadDocData() {
  columns_.Load(DataFile("_DocData.ddh"));
  docData_ = ReadWholeFile(DataFile("_DocData.ddb"));
  std::string_view all = docData_;
  for (std::size_t i = 0; i < columns_.names.Count(); ++i) {
    std::uint64_t at = columns_.Offset(i);
    if (at > all.size() || all.size() - at < 4) throw EIndexFormat("Index file damaged: a sort column lies outside");
    // The view skips the column's leading u32 and runs to the end of the file, not of the column.
    // It points into docData_, which must stay unchanged while the engine lives.
    columnValues_.push_back(all.substr(static_cast<std::size_t>(at) + 4));
  }
}

void TMetaQueryEngine::LoadConfig() { config_.Load(root_ + "/config/config.xml"); }

std::size_t TMetaQueryEngine::MemoryBytes() const {
  std::size_t n = docData_.size() + filters_.bytes.size() + columns_.bytes.size() + docNames_.Count() * 16;
  for (const auto& [name, ix] : indexes_) n += ix->MemoryBytes() + ix->Header().words.Count() * 16;
  return n;
}

TSimpleQueryConfig TMetaQueryEngine::MakeIndexConfig(const std::string& indexName,
                                                     const std::vector<std::string>& groups) const {
  TSimpleQueryConfig c;
  auto s = config_.indexes.find(indexName);
  if (s != config_.indexes.end()) {
    c.weight = s->second.weight;
    c.wildcard = s->second.wildcard;
    c.substring = s->second.substring;
    std::copy(std::begin(s->second.substringWeights), std::end(s->second.substringWeights), c.substringWeights);
    c.tf = s->second.tf;
    c.idf = s->second.idf;
  }
  // A group the configuration does not know is passed over. If no source remains, Collect has no
  // weight above 0 and returns without lists.
  for (const auto& g : groups) {
    auto it = config_.groups.find(g);
    if (it == config_.groups.end()) continue;
    c.dataSources.insert(c.dataSources.end(), it->second.begin(), it->second.end());
  }
  return c;
}

bool TMetaQueryEngine::ReadFilterLists(const std::vector<std::string>& filters,
                                       std::vector<std::vector<std::uint16_t>>& lists) const {
  lists.clear();
  const RandomAccessFile* file = filterLists_.get();
  for (const auto& name : filters) {
    std::size_t at = 0;
    // An unknown filter is ignored, not treated as an empty one. If none is known the result is
    // false, and the callers then leave the entries unfiltered.
    if (!filters_.names.Find(name, at)) continue;
    std::uint64_t offset = filters_.Offset(at);
    char head[6];
    file->ReadAt(offset, head, 4);
    std::uint32_t length = ReadU32(std::string_view(head, 4), 0);
    // The offset is clamped to the file's size before subtracting, so one past the end leaves room
    // 0 instead of wrapping to a huge number.
    if (length < 2 || length > file->Size() - std::min<std::uint64_t>(file->Size(), offset + 4))
      throw EIndexFormat("Index file damaged: a filter list lies outside the file");
    file->ReadAt(offset + 4, head + 4, 2);
    std::uint16_t count = ReadU16(std::string_view(head, 6), 4);
    // Three documents need 2 + 2 * 3 = 8 bytes. This keeps the read below within the length
    // already checked against the file.
    if (2u + 2u * count > length) throw EIndexFormat("Index file damaged: a filter list is too short");
    // The list is read straight into place: u16 little-endian values.
    std::vector<std::uint16_t> docs(count);
    file->ReadAt(offset + 6, reinterpret_cast<char*>(docs.data()), 2u * count);
    if constexpr (std::endian::native == std::endian::big)
      for (auto& d : docs) d = static_cast<std::uint16_t>(d >> 8 | d << 8);
    lists.push_back(std::move(docs));
  }
  return !lists.empty();
}

namespace {
// Keeps the entries (in document order) whose document is in every list.
void KeepFiltered(const std::vector<std::vector<std::uint16_t>>& lists, std::vector<TMQEntry>& entries) {
  for (const auto& l : lists)
    if (l.empty()) {
      entries.clear();
      return;
    }
  // The positions only move forward, which is why the entries must still be in document order and
  // filtering has to come before sorting.
  std::vector<std::size_t> pos(lists.size(), 0);
  std::size_t kept = 0;
  for (const auto& e : entries) {
    bool inAll = true;
    for (std::size_t i = 0; i < lists.size() && inAll; ++i) {
      pos[i] = Gallop(lists[i], pos[i], e.doc, FilterDoc);
      inAll = pos[i] < lists[i].size() && lists[i][pos[i]] == e.doc;
    }
    // Closes the gaps in place; kept never runs ahead of the entry being read.
    if (inAll) entries[kept++] = e;
  }
  entries.resize(kept);
}

// An entry with its row of resolved sort-column values.
struct Rec {
  TMQEntry e;
  // Stays with the record through swaps, so the values never have to move along.
  std::uint32_t row;
};

// Compares two entries key by key: word count and score ascending, column
// values descending; -1, 0 or 1.
struct KeyCompare {
  const std::vector<long>& resolved;
  std::size_t width;
  const std::vector<std::int32_t>& values;
  // The greater record is the better one. Column values are turned round for that: of the values 3
  // and 8, the entry with 3 is the greater. Equal keys pass the decision to the next key.
  int operator()(const Rec& a, const Rec& b) const {
    for (long k : resolved) {
      if (k == -2) {
        if (a.e.wordCount != b.e.wordCount) return a.e.wordCount < b.e.wordCount ? -1 : 1;
      } else if (k == -1) {
        if (a.e.score != b.e.score) return a.e.score < b.e.score ? -1 : 1;
      } else {
        std::int32_t va = values[a.row * width + static_cast<std::size_t>(k)];
        std::int32_t vb = values[b.row * width + static_cast<std::size_t>(k)];
        if (va != vb) return va > vb ? -1 : 1;
      }
    }
    return 0;
  }
};

// The records of the entries and their column values, read once per entry.
void MakeRecs(const std::vector<TMQEntry>& entries, const std::vector<std::string_view>& columns,
              std::vector<Rec>& recs, std::vector<std::int32_t>& values) {
  const std::size_t width = columns.size();
  // One row per entry and one value per used column. A document beyond the end of a column keeps
  // the 0 set here.
  values.assign(entries.size() * width, 0);
  recs.clear();
  recs.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    recs.push_back({entries[i], static_cast<std::uint32_t>(i)});
    std::size_t at = 4 * static_cast<std::size_t>(entries[i].doc);
    for (std::size_t c = 0; c < width; ++c)
      if (at + 4 <= columns[c].size()) values[i * width + c] = ReadI32(columns[c], at);
  }
}
}  // namespace

void TMetaQueryEngine::ApplyFilters(const std::vector<std::string>& filters, std::vector<TMQEntry>& entries) const {
  if (filters.empty() || entries.empty()) return;
  std::vector<std::vector<std::uint16_t>> lists;
  if (ReadFilterLists(filters, lists)) KeepFiltered(lists, entries);
}

bool TMetaQueryEngine::ResolveKeys(const std::vector<std::string>& keys, std::vector<long>& resolved,
                                   std::vector<std::string_view>& columns, std::string& unknown) const {
  // A resolved key: -1 score, -2 word count, else the number of a column.
  resolved.clear();
  columns.clear();
  for (const auto& k : keys) {
    // These two names ignore case and are tested before the columns, so a column of the same name
    // cannot be reached. Column names must match exactly.
    if (xqel::IEquals(k, "Weight")) resolved.push_back(-1);
    else if (xqel::IEquals(k, "WordCount")) resolved.push_back(-2);
    else {
      std::size_t at = 0;
      if (!columns_.names.Find(k, at)) {
        unknown = k;
        return false;
      }
      // The number counts the columns used by this query, not the position in the file, so
      // MakeRecs reads no others.
      resolved.push_back(static_cast<long>(columns.size()));
      columns.push_back(columnValues_[at]);
    }
  }
  return true;
}

void TMetaQueryEngine::Sort(const std::vector<std::string>& keys, std::vector<TMQEntry>& entries) const {
  if (entries.empty()) return;
  std::vector<long> resolved;
  std::vector<std::string_view> columns;
  std::string unknown;
  // Reached only with entries to sort; an unknown key in a query without hits raises nothing.
  if (!ResolveKeys(keys, resolved, columns, unknown)) throw std::runtime_error("Invalid sort column: " + unknown);
  std::vector<Rec> recs;
  std::vector<std::int32_t> values;
  MakeRecs(entries, columns, recs, values);
  const KeyCompare compare{resolved, columns.size(), values};
  // Middle-pivot quicksort that follows the pivot through its swaps; the
  // smaller side recurses so that the depth stays logarithmic.
  auto quick = [&](auto&& self, long L, long R) -> void {
    while (L < R) {
      long I = L, J = R, P = (L + R) / 2;
      do {
        while (compare(recs[static_cast<std::size_t>(I)], recs[static_cast<std::size_t>(P)]) < 0) ++I;
        while (compare(recs[static_cast<std::size_t>(J)], recs[static_cast<std::size_t>(P)]) > 0) --J;
        if (I <= J) {
          if (I != J) std::swap(recs[static_cast<std::size_t>(I)], recs[static_cast<std::size_t>(J)]);
          // The pivot is known by its index, not by a copy. If a swap moves it, P has to move too,
          // or the rest of the pass would compare against another record.
          if (P == I) P = J;
          else if (P == J) P = I;
          ++I;
          --J;
        }
      } while (I <= J);
      if (J - L < R - I) {
        if (L < J) self(self, L, J);
        L = I;
      } else {
        if (I < R) self(self, I, R);
        R = J;
      }
    }
  };
  quick(quick, 0, static_cast<long>(recs.size()) - 1);
  for (std::size_t i = 0; i < recs.size(); ++i) entries[i] = recs[i].e;
}

void TMetaQueryEngine::AppendHit(const TMQEntry& e, TQueryAnswer& answer) const {
  std::string line;
  // A document number beyond the name list gives an empty name, and a name is cut to 255 bytes.
  if (e.doc < docNames_.Count()) line = docNames_.Get(e.doc).substr(0, 255);
  line += ';';
  line += std::to_string(e.wordCount);
  line += ';';
  line += std::to_string(e.score);
  answer.hits.push_back(std::move(line));
}

bool TMetaQueryEngine::QueryAllWordsWindow(const std::vector<std::string>& words,
                                           const std::vector<std::string>& groups,
                                           const std::vector<std::string>& filters, int rangeStart, int rangeCount,
                                           const std::vector<std::string>& sortKeys, TQueryAnswer& answer) const {
  // Only when word count is the first key do the documents holding every
  // word form the top of the sorted list, so that the all-words cut keeps
  // exactly them; an unknown key is left to the full path and its error.
  if (words.empty() || rangeCount < 1 || sortKeys.empty() || !xqel::IEquals(sortKeys.front(), "WordCount"))
    return false;
  std::vector<long> resolved;
  std::vector<std::string_view> columns;
  std::string unknown;
  if (!ResolveKeys(sortKeys, resolved, columns, unknown)) return false;

  const auto documents = static_cast<std::int32_t>(docNames_.Count());
  std::vector<TSQResult> all;
  for (const auto& [name, index] : indexes_) {
    std::vector<TSQResult> collected;
    // Unlike Run, this keeps the lists apart, so that each can still be assigned to its word.
    index->Collect(words, MakeIndexConfig(name, groups), documents, collected);
    for (auto& l : collected)
      if (!l.empty()) all.push_back(std::move(l));
  }
  // Every word's lists, rarest word first: its union gives the candidates,
  // which are then looked up (galloping) in the lists of the other words.
  const std::size_t n = words.size();
  std::vector<std::vector<const TSQResult*>> byWord(n);
  std::vector<std::size_t> sizes(n, 0);
  for (const auto& l : all) {
    // All postings of a list carry the same single bit, so the first one tells the word: bit 4 is
    // word 2.
    const auto w = static_cast<std::size_t>(std::countr_zero(l.front().bits));
    if (w >= n) continue;
    byWord[w].push_back(&l);
    sizes[w] += l.size();
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
  std::vector<TMQEntry> entries;
  // If the rarest word has no hits, no document holds all words and the answer stays empty.
  if (sizes[order.front()] > 0) {
    TSQResult candidates;
    Union(byWord[order.front()], candidates);
    for (std::size_t k = 1; k < n && !candidates.empty(); ++k) {
      const auto& lists = byWord[order[k]];
      // Candidates ascend by document, so a position in each list can move forward through the
      // whole pass.
      std::vector<std::size_t> pos(lists.size(), 0);
      std::size_t kept = 0;
      for (const TPosting& c : candidates) {
        TPosting hit = c;
        bool found = false;
        // All lists are searched even after a match: a document may stand in several lists of a
        // word, from other matched words or other indexes, and each adds its score as in a full
        // merge.
        for (std::size_t i = 0; i < lists.size(); ++i) {
          pos[i] = Gallop(*lists[i], pos[i], c.doc, DocOf);
          if (pos[i] < lists[i]->size() && (*lists[i])[pos[i]].doc == c.doc) {
            hit.score = AddCapped(hit.score, (*lists[i])[pos[i]].score);
            hit.bits |= (*lists[i])[pos[i]].bits;
            found = true;
          }
        }
        // hit is a copy and kept never passes the current candidate, so the list can be
        // overwritten while it is read.
        if (found) candidates[kept++] = hit;
      }
      candidates.resize(kept);
    }
    entries.reserve(candidates.size());
    for (const auto& p : candidates)
      entries.push_back({p.doc, p.score, p.bits, static_cast<std::uint8_t>(std::popcount(p.bits))});
  }
  if (!filters.empty() && !entries.empty()) {
    std::vector<std::vector<std::uint16_t>> lists;
    if (ReadFilterLists(filters, lists)) KeepFiltered(lists, entries);
  }

  // The window from the best: rangeStart skipped, rangeCount returned. One
  // more is ranked so that a tie across the window's edge shows; a tie the
  // quicksort of the full list would order its own way leaves the answer to it.
  const std::size_t total = entries.size();
  const std::size_t skip = static_cast<std::size_t>(std::max(0, rangeStart));
  // With rangeStart 10 and rangeCount 5 out of 100 entries, 16 are ranked and those at positions
  // 10 to 14 returned.
  const std::size_t ranked = std::min(total, skip + static_cast<std::size_t>(rangeCount) + 1);
  std::vector<Rec> recs;
  std::vector<std::int32_t> values;
  MakeRecs(entries, columns, recs, values);
  const KeyCompare compare{resolved, columns.size(), values};
  // Puts the best first, the reverse of what Sort leaves, so the window is counted from the front
  // here.
  auto better = [&](const Rec& a, const Rec& b) { return compare(a, b) > 0; };
  std::partial_sort(recs.begin(), recs.begin() + static_cast<std::ptrdiff_t>(ranked), recs.end(), better);
  // Any tie among the ranked entries gives the query back, not only one at the edge. No hit has
  // been appended by then.
  for (std::size_t i = 1; i < ranked; ++i)
    if (compare(recs[i - 1], recs[i]) == 0) return false;
  for (std::size_t i = skip; i < ranked && i < skip + static_cast<std::size_t>(rangeCount); ++i)
    AppendHit(recs[i].e, answer);
  answer.returned = static_cast<int>(answer.hits.size());
  // Counts all entries left after filtering, not just the window.
  answer.total = static_cast<int>(total);
  return true;
}

bool TMetaQueryEngine::Query(std::string_view text, const std::vector<std::string>& groups,
                             const std::vector<std::string>& filters, int rangeStart, int rangeCount, bool allWords,
                             const std::vector<std::string>& sortKeys, TQueryAnswer& answer) const {
  answer = TQueryAnswer();
  std::vector<std::string> words;
  TQueryStringWordTokenizer().Split(text, words);
  if (allWords && QueryAllWordsWindow(words, groups, filters, rangeStart, rangeCount, sortKeys, answer)) return true;
  // Starts again from an empty answer when the shorter way has declined.
  answer = TQueryAnswer();
  const auto documents = static_cast<std::int32_t>(docNames_.Count());

  std::vector<TSQResult> results;
  results.reserve(indexes_.size());
  for (const auto& [name, index] : indexes_) {
    TSimpleQueryConfig config = MakeIndexConfig(name, groups);
    results.emplace_back();
    index->Run(words, config, results.back(), documents);
  }
  // Taken after the loop, when results no longer changes.
  std::vector<const TSQResult*> lists;
  for (const auto& r : results) lists.push_back(&r);
  TSQResult merged;
  if (lists.size() == 1) merged = std::move(results.front());
  else Union(lists, merged);

  std::vector<TMQEntry> entries;
  entries.reserve(merged.size());
  for (const auto& p : merged) entries.push_back({p.doc, p.score, p.bits, 0});
  // Has to run before Sort, which destroys the document order that the filtering relies on.
  ApplyFilters(filters, entries);
  for (auto& e : entries) e.wordCount = static_cast<std::uint8_t>(std::popcount(e.bits));
  Sort(sortKeys, entries);
  if (allWords) {
    // Drops everything before the first entry that holds all words. With three words and the
    // sorted counts 1, 1, 2, 3, 3 the last two remain; if no entry reaches the count, all go.
    auto first = std::find_if(entries.begin(), entries.end(),
                              [&](const TMQEntry& e) { return e.wordCount >= words.size(); });
    entries.erase(entries.begin(), first);
  } else {
    Smooth(entries);
  }

  const long total = static_cast<long>(entries.size());
  // The best stands last, so the range is walked backwards: 100 entries with rangeStart 10 and
  // rangeCount 5 give the indexes 89 down to 85. A start beyond the end makes last -1 and the loop
  // does not run.
  long last = std::max(-1L, total - 1 - std::max(0, rangeStart));
  // A rangeCount below 1 sets no limit and returns everything from last down.
  long first = rangeCount >= 1 ? std::max(0L, last - rangeCount + 1) : 0;
  for (long i = last; i >= first; --i) AppendHit(entries[static_cast<std::size_t>(i)], answer);
  answer.returned = static_cast<int>(answer.hits.size());
  answer.total = static_cast<int>(total);
  return true;
}

}  // namespace xqel::search
