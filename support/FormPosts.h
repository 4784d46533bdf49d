// Forms that change data. A browser's post of such a form is answered with a
// redirect to the page that shows its result (POST, then GET), so that a
// reload or Back repeats a GET and never the change; what the post answered
// for the user is kept in the session for that page. Each form carries a
// repost token, so a form sent twice changes data once.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TxQELService;
class TxQELApplicationConnection;
struct TxQELAdminContext;

namespace QEL3Utils {

// The request is a browser's page request (the page front end's own request
// for the page it names, answered as a page) sent as a form post, or as a GET
// (a link, a reload, Back).
bool IsBrowserFormPost(const TxQELApplicationConnection& c);
bool IsBrowserGet(const TxQELApplicationConnection& c);

// The request's token (its unit RepostToken, 0 when missing) spent for the
// change its form asks for, given back when the change failed and kept
// nothing, so that the same form sent again is carried out once. Spent when
// made: a token that cannot be written as spent throws before anything
// changes (the page answers that the database is in use, or the disk full).
// Given back at the end of its scope when the change did not happen: the
// scope ends by an exception, the page run was refused a database, or
// Failed() was called; never once Done() was called.
class TFormMark {
 public:
  TFormMark(TxQELService* service, const TxQELApplicationConnection& c);
  ~TFormMark();
  TFormMark(const TFormMark&) = delete;
  TFormMark& operator=(const TFormMark&) = delete;
  // The form was sent before, or its token was never issued.
  bool SentBefore() const { return sentBefore_; }
  // The change was carried out: the page run notes it, so that a page
  // refused afterwards says that it was done.
  void Done();
  // The change may have been carried out (a peer that did not answer): the
  // same form is not carried out again, but nothing is said to be done.
  void MayBeDone() { done_ = true; }
  // The change failed and kept nothing (a refused mail, a write caught).
  void Failed() { failed_ = true; }

 private:
  TxQELService* service_;
  int token_;
  bool sentBefore_;
  bool done_ = false;
  bool failed_ = false;
  int exceptions_;
};
// Writes a new token as the unit RepostToken, for the forms of the page.
void WriteRepostToken(TxQELService* service, TxQELApplicationConnection& c);

using TPageAddressParameters = std::vector<std::pair<std::string, std::string>>;

// Answers the browser's post with a redirect to the GET of this page with the
// parameters (empty values left out): for a post that carries a form on to
// the next page and changes nothing.
void RedirectToPage(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters);

// Answers a browser's page request (post or GET) with a redirect to the GET
// of another page (pageService) with the parameters (empty values left out):
// for a page that only hands on. False, and nothing answered, for any other caller.
bool RedirectToOtherPage(TxQELApplicationConnection& c, const std::string& pageService,
                         const TPageAddressParameters& parameters);

// Answers the browser's post with a redirect to the GET of this page with the
// parameters (empty values left out). keptUnits (answer units as XML) are
// kept as this post's result, under a key of its own among the session's
// last few (in the process while the session cannot take them, as on a full
// disk), with whether the post's change stands (the page run's note); the
// address names it by the parameter PostResult, which WriteKeptPostResult
// looks for.
void RedirectAfterPost(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters,
                       const std::string& keptUnits);
// The same for a form sent a second time or with a token no longer issued:
// the page says that nothing was changed (the message of kRepostRefusedKey),
// after what the same form's first post answered when this page kept that.
void RedirectAfterRepost(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters);

// Answers a browser's page request with a redirect to the GET of another
// page (pageService) with the parameters, which shows the message of the text
// key (group "PROGRAM") as a problem: for a request that has nothing to show
// of its own. False, and nothing answered, for any other caller.
bool RedirectToPageWithProblem(TxQELService* service, TxQELApplicationConnection& c, const std::string& pageService,
                               const TPageAddressParameters& parameters, const std::string& key);

// Whether key names a kept result of the page whose post's change stands:
// the page that shows it, refused a database, says that the change was done.
bool PostResultOfStoredChange(const TxQELAdminContext& ctx, const std::string& sessionId, const std::string& key,
                              const std::string& page);

// The text key of the message of a refused repost (group "PROGRAM").
inline constexpr const char* kRepostRefusedKey = "~FormSentBefore";
// Writes that message as a MsgToUser element of the answer.
void WriteRepostRefused(TxQELApplicationConnection& c);

// Writes the units kept for the request's PostResult when this page kept
// them. The text keys named by their MsgToUser elements are appended to keys;
// without keys their translations are written here. True when written.
bool WriteKeptPostResult(TxQELService* service, TxQELApplicationConnection& c, std::vector<std::string>* keys = nullptr);

// The answer's units of these names written so far (all of them without
// names), as XML text.
std::string AnswerUnits(TxQELApplicationConnection& c, std::initializer_list<std::string_view> names);

}  // namespace QEL3Utils
