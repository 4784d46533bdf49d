/*
 * Answers a shop page's question for the delivery date and price of one part or several. Execute
 * reads the user's settings, then builds the request from the page's part lists or takes over JSON
 * the client sent; both ways fill objects_, one entry per position. Exchange posts the request
 * within a shared limit on calls at the same time, MapAnswer puts the values into objects_, and
 * the answer goes out as XML or JSON. A failed call does not end the run: its positions are
 * written without a date.
 */
#include <algorithm>
#include "shop/prices/ShopPriceServices.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogSession.h"
#include "support/OnlineCallTiming.h"
#include "support/OutsideWaits.h"
#include "support/PortalInfo.h"
#include "support/PriceMasks.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"
#include "support/WinHttpRequest.h"

namespace {

using Json = nlohmann::ordered_json;
using xqel::Trim;

// The member names of the business system's delivery-date function, for one
// part and for a list.
constexpr const char* kSingleRoot = "GetDeliveryDate";
constexpr const char* kListRoot = "GetDeliveryDates";

// The call slots to the business system: a counting semaphore with a timed
// wait, made on first use with the count of that moment.
class TSlots {
 public:
  explicit TSlots(long count) : free_(count) {}
  // Takes a slot, or returns false when the time runs out first. The count is tested once before
  // any wait, so a timeout of 0 still takes a slot that is free. Each true needs one Release.
  bool Acquire(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, timeout, [this] { return free_ > 0; })) return false;
    --free_;
    return true;
  }
  void Release() {
    {
      std::lock_guard lock(m_);
      ++free_;
    }
    // One slot came free, so one waiter is enough; it is woken after the lock is let go, so that
    // it does not run into it.
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  long free_;
};

// Guards the pointer below, not the count, which has its own lock in TSlots.
std::mutex slotsLock;
std::shared_ptr<TSlots> slots;

std::shared_ptr<TSlots> Slots(long count) {
  std::lock_guard lock(slotsLock);
  // With a count below 1 no call would get through, so 1 is the least. A later count has no effect
  // until ResetDeliveryDateSlots drops the object.
  if (!slots) slots = std::make_shared<TSlots>(count < 1 ? 1 : count);
  return slots;
}

// One position of the request and later of the answer. quantity first holds what was asked for and
// is replaced by the answer's in Fill; the date and price fields stay empty when no answer comes.
struct TOutputObject {
  std::string jsDate, sapDate, currency, price, priceFormatted;
  std::string partNo, itemNo, id1, id2, quantity, quantityUnit;
  std::string request;  // the single-part request of this part
};

// A quantity goes out as a JSON number when it is one, else as a string, so
// that no text of the request can change the document's structure.
Json QuantityValue(const std::string& q) {
  std::string t = Trim(q);
  if (!t.empty()) {
    try {
      // "2.50" becomes the number 2.5, while "05" does not parse and "[1]" parses but is no
      // number, so both stay strings.
      Json v = Json::parse(t);
      if (v.is_number()) return v;
    } catch (const Json::exception&) {
    }
  }
  return Json(t);
}

// A string comes without its JSON quotes and null as empty text, so a null member and a missing
// one look alike to Member's callers.
std::string JsonText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

std::string Member(const Json& o, const char* name) {
  if (!o.is_object()) return {};
  auto it = o.find(name);
  return it == o.end() ? std::string() : JsonText(*it);
}

// An integer (JSON number or digit text) as decimal text; empty otherwise.
std::string IntegerText(const Json& o, const char* name) {
  // The test for the name has to come first: reading a missing name from a const object by [] is
  // undefined in nlohmann::json.
  if (!o.is_object() || !o.contains(name)) return {};
  const Json& v = o[name];
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  std::string t = Trim(JsonText(v));
  // Going through the number drops leading zeros: "00000000" becomes "0", which Dates then does
  // not take for an eight-digit date.
  auto n = xqel::StrToInt(t);
  return n ? std::to_string(*n) : std::string();
}

class TQEL3DatDeliveryDateV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatDeliveryDateV1DataModule() : TxQELCustomDataModule("QEL3DatDeliveryDateV1") {
    xQELAdministration.ApplicationName = "QEL3DatDeliveryDateV1";
    xQELAdministration.xQELKernelService.clear();
    xQELAdministration.TracexQELCalls = txcExceptions_UserTrace_DLLs_Calls;
    xQELAdministration.LoggingxQELCalls = lxcLogging;
  }
};

// The members carry one run from step to step: mapUser_ and country_ have to be set before a
// request is built, the time-outs before Exchange, priceMask_ before MapAnswer, dateMask_ and
// maxDays_ before the answer is written.
class TQEL3DatDeliveryDateV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatDeliveryDateV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    TxQELFile& settings = DataModule().xQELFile;
    // Text other than blanks switches this and the next flag on, "0" included.
    const bool serialize = !Trim(settings.ReadSimple("QEL3DatDeliveryDateV1SerializeQueries")).empty();
    const bool xmlOnly = !Trim(c.XML_Read_ApplicationUnitWStr("XMLOnly")).empty();
    std::string requestText = c.XML_Read_ApplicationText("/");
    if (Trim(requestText).empty()) requestText = c.XML_Read_ApplicationUnitWStr("req");
    const bool clientJson = !Trim(requestText).empty();

    std::string cad, portalId, locale, customer, priceRequest, allowDelivery;
    QEL3DatPortInfoV1_GetUserInfo(this, &c, cad, portalId, role_, locale, customer, mapUser_, priceRequest,
                                  allowDelivery);
    mapUser_ = settings.ReadSimple("PortalSystemType") == "OLQ" ? std::string() : Trim(mapUser_);
    country_ = c.Get_xQELCountry();
    // No call is made for such a user. A JSON client still gets an empty answer in its form, as
    // objects_ is empty here; a page that passed lists gets nothing.
    if (allowDelivery == "0") {
      if (clientJson) {
        if (xmlOnly) {
          c.XML_Write_ApplicationTagStart("items");
          c.XML_Write_ApplicationTagStop();
        } else {
          WriteJsonAnswer(c);
        }
      }
      return;
    }

    std::vector<std::string> profile = xqel::Split(
        xqel::catalog::ProfileValues(*this, "shpDateFormat@;@;shpPriceFormat", "@;@;---.---,--", "@;@;"), "@;@;");
    // Makes the two reads below valid when the profile text splits into fewer values; a missing
    // mask is then empty.
    profile.resize(2);
    dateMask_ = profile[0];
    priceMask_ = profile[1];

    bool built = false;
    if (!clientJson) {
      built = BuildFromLists(c, serialize, requestText);
    } else {
      built = TakeClientJson(requestText);
    }
    // Input that gives no request ends the run here, without an answer being written.
    if (!built) return;

    std::string url;
    const std::string serverType = settings.ReadSimple("QEL3PortalServerType");
    {
      auto urls = settings.ReadIn("DeliveryUrl");
      auto types = settings.ReadInAttributes("DeliveryUrl", {"PortalSystemType"});
      // Addresses and types are parallel lists; the first entry whose type equals the portal's
      // wins, and url stays empty when none does.
      for (std::size_t i = 0; i < urls.size() && i < types.size(); ++i)
        if (types[i][0] == serverType) {
          url = Trim(urls[i]);
          break;
        }
    }
    url = JStringReplaceW(url, "[country]", country_);
    // A time-out of 0 or less would wait without end: the default stands for it.
    connectTimeout_ = settings.ReadSimpleInteger("HTTPConnectTimeout", 3000);
    if (connectTimeout_ <= 0) connectTimeout_ = 3000;
    readTimeout_ = settings.ReadSimpleInteger("HTTPReadTimeout", 7000);
    if (readTimeout_ <= 0) readTimeout_ = 7000;
    semaphoreTimeout_ = settings.ReadSimpleInteger("SemaphoreTimeout", 10000);
    auto callSlots = Slots(static_cast<long>(settings.ReadSimpleInteger("SemaphoreCount", 4)));

    if (serialize && !clientJson) {
      // One call per position: once the business system did not answer in
      // time, the later positions are not asked.
      for (auto& o : objects_) {
        Json answer;
        // The counter is compared around the call because a false from Exchange also covers other
        // failures, such as an answer that is no JSON; after those the next position is still
        // asked.
        const std::uint64_t timeOuts = xqel::outside::TimeOuts();
        if (Exchange(*callSlots, url, o.request, answer)) MapAnswer(answer, &o);
        if (xqel::outside::TimeOuts() != timeOuts) break;
      }
    } else {
      Json answer;
      // A single answer carries no item number, so its target is passed along; a list answer finds
      // its targets by number.
      if (Exchange(*callSlots, url, requestText, answer)) MapAnswer(answer, objects_.empty() ? nullptr : &objects_[0]);
    }

    maxDays_ = xqel::StrToIntDef(settings.ReadSimple("MaxDeliveryDayLimit", "30"), 30);
    if (xmlOnly)
      WriteXmlAnswer(c);
    else
      WriteJsonAnswer(c);
  }

 private:
  Json ImportParam() const {
    Json p = Json::object();
    p["country"] = country_;
    p["customer"] = "";
    p["shop_MAPUSER"] = mapUser_;
    return p;
  }

  std::string SingleRequest(const TOutputObject& o) const {
    Json p = ImportParam();
    p["material"] = o.partNo;
    p["idcode1"] = o.id1;
    p["idcode2"] = o.id2;
    p["req_QTY"] = QuantityValue(o.quantity);
    Json root;
    root[kSingleRoot]["importparam"] = p;
    return root.dump();
  }

  // Fills objects_ from lists separated by semicolons and leaves the text to send in requestText.
  // One part, or serialized queries, gives a single-part request for each part; otherwise two or
  // more parts share one list request.
  bool BuildFromLists(const TxQELApplicationConnection& c, bool serialize, std::string& requestText) {
    auto list = [&c](const char* name) { return xqel::Split(c.XML_Read_ApplicationUnitWStr(name), ";"); };
    std::vector<std::string> parts = list("PartNoList"), id1 = list("IDCODE1List"), id2 = list("IDCODE2List"),
                             qty = list("QuantityList");
    // No list has to mean no parts, whatever Split makes of an empty text; the result is then
    // false.
    if (c.XML_Read_ApplicationUnitWStr("PartNoList").empty()) parts.clear();
    // A list shorter than the parts repeats its last value: codes "A;B" for three parts give A, B,
    // B. keep holds that value between the calls.
    auto at = [](const std::vector<std::string>& l, std::size_t i, std::string& keep) {
      if (i < l.size()) keep = l[i];
      return keep;
    };
    std::string q, i1, i2;
    if (parts.size() < 2 || serialize) {
      for (std::size_t i = 0; i < parts.size(); ++i) {
        // A blank part number here also drops the positions already built, so nothing is sent for
        // the others either.
        if (Trim(parts[i]).empty()) {
          objects_.clear();
          return false;
        }
        TOutputObject o;
        o.partNo = parts[i];
        // The number for the page counts from 0, while itm_NUMBER in the list request below counts
        // from 1.
        o.itemNo = std::to_string(i);
        o.id1 = at(id1, i, i1);
        o.id2 = at(id2, i, i2);
        o.quantity = Trim(at(qty, i, q)).empty() ? "1" : q;
        o.request = SingleRequest(o);
        requestText = o.request;
        objects_.push_back(std::move(o));
      }
      return !objects_.empty();
    }
    Json p = ImportParam();
    p["items"] = Json::array();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      TOutputObject o;
      o.itemNo = std::to_string(i);
      // A blank part sends no item but keeps its object, so the positions hold: "A;;C" sends
      // itm_NUMBER 1 and 3, and the answer for 3 still lands in the third object.
      if (!Trim(parts[i]).empty()) {
        o.partNo = parts[i];
        // Codes beyond the end of their list are empty here; a quantity beyond it repeats the last
        // one read.
        o.id1 = i < id1.size() ? id1[i] : std::string();
        o.id2 = i < id2.size() ? id2[i] : std::string();
        o.quantity = Trim(at(qty, i, q)).empty() ? "1" : q;
        Json item = Json::object();
        item["itm_NUMBER"] = std::to_string(i + 1);
        item["material"] = o.partNo;
        item["idcode1"] = o.id1;
        item["idcode2"] = o.id2;
        item["req_QTY"] = QuantityValue(o.quantity);
        p["items"].push_back(item);
      }
      objects_.push_back(std::move(o));
    }
    Json root;
    root[kListRoot]["importparam"] = p;
    requestText = root.dump();
    return true;
  }

  // Writes the server's own customer, user and country over the client's and fills objects_ from
  // the result. False, with a trace line, when the text cannot be parsed or has no object under
  // either root; a list request without items still returns true and is sent.
  bool TakeClientJson(std::string& requestText) {
    Json doc;
    try {
      doc = Json::parse(requestText);
    } catch (const Json::exception&) {
      xQELDS("QEL3DatDeliveryDateV1: Could not parse JSON: " + requestText);
      return false;
    }
    const char* root = doc.is_object() && doc.contains(kSingleRoot) ? kSingleRoot
                       : doc.is_object() && doc.contains(kListRoot) ? kListRoot
                                                                    : nullptr;
    if (!root || !doc[root].is_object()) {
      xQELDS(std::string("QEL3DatDeliveryDateV1: Root ") + kSingleRoot + "/" + kListRoot + " not found: " +
             requestText);
      return false;
    }
    // A missing importparam is created by [] as null and then made an object. p refers into doc,
    // so the dump below carries the changes.
    Json& p = doc[root]["importparam"];
    if (!p.is_object()) p = Json::object();
    p["customer"] = "";
    p["shop_MAPUSER"] = mapUser_;
    p["country"] = country_;
    requestText = doc.dump();
    auto fill = [](TOutputObject& o, const Json& j) {
      o.partNo = Member(j, "material");
      o.id1 = Member(j, "idcode1");
      o.id2 = Member(j, "idcode2");
      o.quantity = Trim(Member(j, "req_QTY")).empty() ? "1" : Member(j, "req_QTY");
    };
    // Comparing the pointers is enough, since root was set from these same constants.
    if (root == kSingleRoot) {
      TOutputObject o;
      o.itemNo = "1";
      fill(o, p);
      o.request = requestText;
      objects_.push_back(std::move(o));
    } else if (p.contains("items") && p["items"].is_array()) {
      for (const auto& item : p["items"]) {
        TOutputObject o;
        fill(o, item);
        // The client gets its own number back, but MapAnswer goes by position, so the numbers have
        // to run 1, 2, 3 in the order of the items.
        o.itemNo = Member(item, "itm_NUMBER");
        o.request = SingleRequest(o);
        objects_.push_back(std::move(o));
      }
    }
    return true;
  }

  bool Exchange(TSlots& callSlots, const std::string& url, std::string text, Json& answer) {
    text = JStringReplaceW(text, "&#x22;", "\\u0022");
    text = JStringReplaceW(text, "\\\"", "\\u0022");
    // The wait for a call slot is part of the call's whole wait (its connect
    // and read time-out together): the page waits no longer in all.
    const long long whole = connectTimeout_ + readTimeout_;
    const std::int64_t queued = xqel::GetClock().TickMs();
    // Nor beyond what is left of the page run's budget for outside waits.
    long long slotWait = std::clamp(semaphoreTimeout_, 0LL, whole);
    // A deadline already passed gives a negative rest, clamped to 0: the call then goes on only if
    // a slot is free at once.
    if (auto budget = xqel::outside::BudgetDeadline())
      slotWait = std::clamp(static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                *budget - std::chrono::steady_clock::now())
                                .count()),
                            0LL, slotWait);
    if (!callSlots.Acquire(std::chrono::milliseconds(slotWait))) {
      xQELDS("QEL3DatDeliveryDateV1: Error - too many threads waiting for delivery date - exiting");
      return false;
    }
    // Gives the slot back on each way out from here, by return or by exception; it is held until
    // the answer has been parsed.
    struct Release {
      TSlots& s;
      ~Release() { s.Release(); }
    } release{callSlots};
    const std::int64_t t0 = xqel::GetClock().TickMs();
    // With 3000 ms to connect and 7000 to read, a slot wait of 2000 leaves 8000: 3000 to connect
    // and 5000 to read. After a wait of 9000 the 1000 left all go to connecting, and reading gets
    // the least value of 1, as 0 would mean no limit.
    const long long left = std::max(1LL, whole - (t0 - queued));
    const long connectMs = static_cast<long>(std::min(connectTimeout_, left));
    const long readMs = static_cast<long>(std::max(1LL, left - connectMs));
    std::string response;
    std::string error;
    try {
      auto xhr = CreateWinHttpXHR();
      xhr->setTimeouts(connectMs, connectMs, readMs, readMs);
      xqel::com::ErrorInfo info;
      // Each step runs only if the one before succeeded. The false makes the request synchronous,
      // so status and text can be read right after send.
      if (xhr->open("POST", url, xqel::com::OleVariant(false), {}, {}) != xqel::com::S_OK ||
          xhr->setRequestHeader("Content-type", "application/json") != xqel::com::S_OK ||
          xhr->send(xqel::com::OleVariant(text)) != xqel::com::S_OK) {
        error = xqel::com::GetErrorInfo(info) ? info.Description : "the request failed";
      } else {
        long status = 0;
        xhr->status(status);
        // Read before the status is judged, so that the body of an error answer gets into the
        // trace below.
        xhr->responseText(response);
        if (status != 200) error = "HTTP response code " + std::to_string(status);
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Counted from the moment the slot was taken, so the logged time leaves out the queue.
    const std::int64_t elapsed = xqel::GetClock().TickMs() - t0;
    if (!error.empty()) {
      std::runtime_error e(error);
      LogWebServiceError("QEL3DatDeliveryDate", "DDS", elapsed, &e);
      xQELDS("Request XML: " + text);
      xQELDS("Response: " + response);
      return false;
    }
    // Logged as a success before parsing: the HTTP call worked, even if its text turns out to be
    // no JSON.
    LogWebServiceOK("QEL3DatDeliveryDate", "DDS", elapsed);
    try {
      answer = Json::parse(response);
    } catch (const Json::exception&) {
      xQELDS("QEL3DatDeliveryDateV1: Could not parse JSON: " + response);
      return false;
    }
    // Messages do not make the answer invalid: it is traced whole and still mapped by the caller.
    if (answer.is_object() && answer.contains("outputparam") && answer["outputparam"].is_object()) {
      const Json& out = answer["outputparam"];
      if (out.contains("messages") && out["messages"].is_array() && !out["messages"].empty())
        xQELDS("QEL3DatDeliveryDate: AdditionalInfoSentBySAP: " + response + "  PortalUserRole is " + role_);
    }
    return true;
  }

  // PCE has one text per language, other units one text under their name. A unit without an entry
  // gives empty text.
  std::string UnitText(const std::string& iso) {
    TxQELFile& settings = DataModule().xQELFile;
    if (iso == "PCE") {
      auto texts = settings.ReadIn("QuantityUnitMapping/QuantityUnit/Language");
      auto names = settings.ReadInAttributes("QuantityUnitMapping/QuantityUnit/Language", {"Name"});
      for (std::size_t i = 0; i < texts.size() && i < names.size(); ++i)
        if (names[i][0] == Get_xQELLanguage()) return Trim(texts[i]);
      return {};
    }
    auto texts = settings.ReadIn("QuantityUnitMapping/QuantityUnit");
    auto names = settings.ReadInAttributes("QuantityUnitMapping/QuantityUnit", {"Name"});
    for (std::size_t i = 0; i < texts.size() && i < names.size(); ++i)
      if (names[i][0] == iso && iso != "PCE") return Trim(texts[i]);
    return {};
  }

  // The quantity's name is passed in because a list item carries it as req_QTY and a single answer
  // as order_QTY. Members missing from the answer empty their fields, the requested quantity
  // included.
  void Fill(TOutputObject& o, const Json& item, const char* quantityName) {
    o.jsDate = IntegerText(item, "deliv_DATE");
    o.sapDate = IntegerText(item, "deliv_DATE_SAP");
    // The business system's texts are shown as they come: cut, so that none runs out of a page.
    o.currency = ShortPeerText(Member(item, "currency"));
    o.price = ShortPeerText(Member(item, "net_PRICE"), 32);
    FormatPriceText(this, o.price, priceMask_, o.priceFormatted);
    o.quantity = Member(item, quantityName);
    o.quantityUnit = UnitText(Member(item, "s_UNIT_ISO"));
  }

  // An answer without an outputparam object changes nothing. An items_EX list goes before the
  // single form, even when a single object was passed.
  void MapAnswer(const Json& answer, TOutputObject* single) {
    if (!answer.is_object() || !answer.contains("outputparam") || !answer["outputparam"].is_object()) return;
    const Json& out = answer["outputparam"];
    if (out.contains("items_EX") && out["items_EX"].is_array()) {
      for (const auto& item : out["items_EX"]) {
        std::string text = IntegerText(item, "itm_NUMBER");
        if (text.empty()) {
          xQELDS("QEL3DatDeliveryDateV1: Der Lieferdatumsdienst schickt komische Indizes zurück! " +
                 Member(item, "itm_NUMBER"));
          continue;
        }
        long long n = xqel::StrToIntDef(text, 0);
        // The number comes from the other side and must not reach outside objects_: with three
        // objects, 0 and 4 are passed over.
        if (n >= 1 && n <= static_cast<long long>(objects_.size())) Fill(objects_[n - 1], item, "req_QTY");
      }
    } else if (single) {
      Fill(*single, out, "order_QTY");
    }
  }

  // The date of an object: plain "yyyy-mm-dd" and by the user's mask; false
  // when there is none or it is too far away.
  bool Dates(const TOutputObject& o, std::string& plain, std::string& masked) {
    plain.clear();
    masked.clear();
    std::chrono::year_month_day day;
    // The eight-digit yyyymmdd form goes first; if it names no real day the result is false,
    // without a try at jsDate. Another length, such as "0" or empty, falls through to jsDate.
    if (o.sapDate.size() == 8) {
      int y = xqel::StrToIntDef(o.sapDate.substr(0, 4), 0);
      unsigned m = static_cast<unsigned>(xqel::StrToIntDef(o.sapDate.substr(4, 2), 0));
      unsigned d = static_cast<unsigned>(xqel::StrToIntDef(o.sapDate.substr(6, 2), 0));
      day = std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
      if (!day.ok()) return false;
      FormatDateStringByMask(o.sapDate, dateMask_, masked);
    } else if (o.jsDate.size() > 3) {
      // jsDate is in milliseconds, so cutting three digits leaves seconds: "169200000" gives
      // 169200, which is one day and 82800 seconds over. That is above 43200, so it counts as day
      // 2.
      long long seconds = xqel::StrToIntDef(o.jsDate.substr(0, o.jsDate.size() - 3), 0);
      // Whole days: above half a day rounds up.
      long long days = seconds / 86400;
      if (seconds % 86400 > 43200) ++days;
      day = std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{days}}};
      FormatDateByMask(dateMask_, masked, day);
    } else {
      return false;
    }
    auto today = std::chrono::floor<std::chrono::days>(xqel::GetClock().Now());
    // The limit holds both ways: with 30, a day 30 before or after today passes and one 31 away
    // does not.
    long long distance = (std::chrono::sys_days{day} - today).count();
    if (distance < 0) distance = -distance;
    // masked is already filled when this test fails, so a caller has to clear or replace it on
    // false.
    if (distance > maxDays_) return false;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                  static_cast<unsigned>(day.day()));
    plain = buf;
    return true;
  }

  // Translated at first need and kept, so that several positions without a date share one lookup.
  const std::string& ContactText() {
    if (contact_.empty())
      QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", "~PleaseContactOrvex", ';', ';',
                               Get_xQELLanguage(), contact_);
    return contact_;
  }

  void WriteXmlAnswer(TxQELApplicationConnection& c) {
    c.XML_Write_ApplicationTagStart("items");
    for (const auto& o : objects_) {
      std::string js = o.jsDate, sap = o.sapDate, plain, masked;
      // Without a usable date these four fields carry the contact text, so the page shows it
      // whichever of them it reads.
      if (!Dates(o, plain, masked)) js = sap = plain = masked = ContactText();
      c.XML_Write_ApplicationTagStart("item", true);
      c.XML_Write_ApplicationAttribute("no", o.itemNo);
      auto child = [&c](const char* name, const std::string& v) {
        c.XML_Write_ApplicationTagStart(name);
        c.XML_Write_Data(v);
        c.XML_Write_ApplicationTagStop();
      };
      child("PartNo", o.partNo);
      child("IDCODE1", o.id1);
      child("IDCODE2", o.id2);
      child("Quantity", o.quantity);
      child("QuantityUnit", o.quantityUnit);
      child("jsdate", js);
      child("jsdateSAP", sap);
      child("date", plain);
      child("xqeldate", masked);
      child("price", o.price);
      child("price_formated", o.priceFormatted);
      child("currency", o.currency);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }

  void WriteJsonAnswer(TxQELApplicationConnection& c) {
    c.Set_xQELHTMLTransformer("QEL3DatDeliveryDateV1\\JSON.sxt");
    c.XML_Write_ApplicationTagStart("JSON");
    // Without objects the JSON element stays empty, which is the answer Execute gives when
    // delivery dates are not allowed.
    if (!objects_.empty()) {
      Json import = Json::object();
      import["customer"] = "";
      import["country"] = country_;
      import["shop_MAPUSER"] = mapUser_;
      auto importItem = [](const TOutputObject& o) {
        Json i = Json::object();
        i["material"] = o.partNo;
        i["idcode1"] = o.id1;
        i["idcode2"] = o.id2;
        i["req_QTY"] = o.quantity;
        i["s_UNIT_ISO"] = o.quantityUnit;
        return i;
      };
      auto resultItem = [this](const TOutputObject& o) {
        std::string plain, masked;
        long long js = 0, sap = 0;
        js = xqel::StrToIntDef(o.jsDate, 0);
        // Unlike the XML answer, this one needs a deliv_DATE other than 0, and it marks a missing
        // date by 0 and empty texts, not by the contact text.
        if (js != 0 && Dates(o, plain, masked)) {
          sap = xqel::StrToIntDef(o.sapDate, 0);
        } else {
          js = 0;
          plain.clear();
          masked.clear();
        }
        Json r = Json::object();
        r["itm_NUMBER"] = o.itemNo;
        r["deliv_DATE"] = js;
        r["deliv_DATE_SAP"] = sap;
        r["date"] = plain;
        r["xQELdate"] = JStringReplaceW(masked, "\"", "&quot;");
        r["material"] = o.partNo;
        r["idcode1"] = o.id1;
        r["idcode2"] = o.id2;
        r["currency"] = o.currency;
        r["net_PRICE"] = o.price;
        r["net_PRICE_formated"] = o.priceFormatted;
        r["quantity"] = o.quantity;
        r["quantityUnit"] = o.quantityUnit;
        return r;
      };
      Json output = Json::object();
      // The shape follows the number of objects, not the root of the request: one object, even
      // from a list request, gives flat members in place of the arrays.
      if (objects_.size() > 1) {
        import["items"] = Json::array();
        output["items_EX"] = Json::array();
        for (const auto& o : objects_) {
          import["items"].push_back(importItem(o));
          output["items_EX"].push_back(resultItem(o));
        }
      } else {
        const Json item = importItem(objects_[0]);
        // Copied member by member, so that the customer, country and user set above stay beside
        // the item's values.
        for (auto it = item.begin(); it != item.end(); ++it) import[it.key()] = it.value();
        output = resultItem(objects_[0]);
      }
      Json root = Json::object();
      root["importparam"] = import;
      root["outputparam"] = output;
      c.XML_Write_Data(root.dump());
    }
    c.XML_Write_ApplicationTagStop();
  }

  // One entry per position in request order: itm_NUMBER n belongs to index n - 1.
  std::vector<TOutputObject> objects_;
  std::string role_, mapUser_, country_, dateMask_, priceMask_, contact_;
  long long connectTimeout_ = 0, readTimeout_ = 0, semaphoreTimeout_ = 0, maxDays_ = 30;
};

}  // namespace

void QEL3DatDeliveryDateV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatDeliveryDateV1Service>("QEL3DatDeliveryDateV1", request, answer);
}

namespace xqel::shop {
// Calls under way hold their own shared pointer, so the old slots live until those calls end. The
// next call makes new slots with the count set by then, and the old calls do not count against
// them.
void ResetDeliveryDateSlots() {
  std::lock_guard lock(slotsLock);
  slots.reset();
}
}  // namespace xqel::shop
