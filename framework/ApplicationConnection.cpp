/*
 * Carries one side of a service call as two XML documents: an input that the read methods query
 * and an output that the write methods build on demand. The header fields live in members. Loading
 * a document fills them from its header, and FinishOutput writes them and the error state into the
 * output just before it is serialized or handed over. XML_Execute sends the output to the receiver
 * and puts the answer in place of the input, so the same read methods then read the answer. The
 * open-tag stack holds raw pointers into the output document, so whatever drops or replaces that
 * document clears the stack too.
 */
#include "framework/ApplicationConnection.h"

#include <cstring>
#include <stdexcept>

#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/ServerObject.h"
#include "framework/Text.h"

using xqel::xml::Node;

namespace {

Node ChildByName(Node parent, std::string_view name) { return parent.Child(name); }

// The sixteen hex digits of the value's bit pattern, highest digit first: 1.0 gives
// "3FF0000000000000". The copy through memcpy keeps the bits as they are, without any numeric
// conversion.
std::string DoubleToBits(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(bits));
  return buf;
}

// The inverse of DoubleToBits, taking hex digits of either case. Any other length or character
// returns false with out untouched, so the caller's default survives.
bool BitsToDouble(const std::string& text, double& out) {
  if (text.size() != 16) return false;
  std::uint64_t bits = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    // Each digit pushes the earlier ones up four bits, so after sixteen digits the first one fills
    // the top four bits.
    bits = (bits << 4) | static_cast<std::uint64_t>(d);
  }
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

}  // namespace

TxQELApplicationConnection::TxQELApplicationConnection() = default;

// A connection for a call made while serving another: it shares the master's context, names the
// master's receiver as its sender and stands one level deeper. A master at level "2" gives "3"; an
// empty level counts as 0 and gives "1".
TxQELApplicationConnection::TxQELApplicationConnection(const TxQELApplicationConnection* master) {
  if (!master) return;
  CopyContextFrom(*master);
  callLevel_ = std::to_string(xqel::StrToIntDef(master->callLevel_, 0) + 1);
  sender_ = master->receiver_;
}

TxQELApplicationConnection::~TxQELApplicationConnection() {
  for (const auto& h : ownedHandles_) xqel::HandleUnregister(h);
}

// Copies the session context alone. Receiver, action, call level, documents and error belong to
// the single call and stay as they are.
void TxQELApplicationConnection::CopyContextFrom(const TxQELApplicationConnection& other) {
  sessionId_ = other.sessionId_;
  language_ = other.language_;
  country_ = other.country_;
  profileIds_ = other.profileIds_;
  runtimeMode_ = other.runtimeMode_;
  dateTime_ = other.dateTime_;
  applicationType_ = other.applicationType_;
  serverObject_ = other.serverObject_;
}

// A text that does not parse returns before any member changes, so the connection keeps its former
// request.
bool TxQELApplicationConnection::LoadRequest(std::string_view text, std::string* error) {
  std::string err;
  auto doc = xqel::xml::Parse(text, &err);
  if (!doc) {
    if (error) *error = err;
    return false;
  }
  return LoadRequestDocument(std::move(doc), error);
}

// Both checks come before the first member is touched: a refused document leaves the connection's
// state as it was, though the document itself has been given up by the caller.
bool TxQELApplicationConnection::LoadRequestDocument(xqel::xml::DocPtr doc, std::string* error) {
  if (!doc) {
    if (error) *error = "no document";
    return false;
  }
  Node root = xqel::xml::Root(doc.get());
  if (root.Name() != xqel::kDocumentRoot) {
    if (error) *error = "the root element is not xQEL:Document";
    return false;
  }
  LoadInput(std::move(doc));
  // A created service belongs to the answer that named it, so the handle must not outlive the
  // input it came with.
  createdService_.clear();
  Node header = ChildByName(xqel::xml::Root(in_.get()), xqel::kDocumentHeader);
  // Without a header the fields keep their earlier values. With one, all the fields below are
  // assigned anew.
  if (header) {
    receiver_ = header.Attr("Receiver");
    sender_ = header.Attr("Sender");
    action_ = static_cast<int>(xqel::StrToIntDef(header.Attr("Action"), 0));
    sessionId_ = header.Attr("SessionID");
    language_ = header.Attr("Language");
    country_ = header.Attr("Country");
    profileIds_ = header.Attr("ProfileIDs");
    runtimeMode_ = header.Attr("RuntimeMode");
    dateTime_ = header.Attr("DateTime");
    callLevel_ = header.Attr("CallLevel", "0");
    applicationType_ = static_cast<int>(xqel::StrToIntDef(header.Attr("ApplicationType"), 0));
    type_ = static_cast<int>(xqel::StrToIntDef(header.Attr("Type"), 0));
    template_ = header.Attr("Template");
    receiverUserId_ = header.Attr("ReceiverUserID");
    // Only a handle made by this process resolves; anything else is ignored.
    serverObject_ = xqel::HandleGet<TxQELServerObject>(header.Attr("ServerObject"));
  }
  // Output begun for an earlier request goes, and the open tags with it, since they point into
  // that document.
  out_.reset();
  openTags_.clear();
  err_.Clear();
  return true;
}

// Resolves the handle named by the last answer at each call, instead of keeping a pointer that
// could outlast the service.
TxQELService* TxQELApplicationConnection::GetCreatedService() const {
  return xqel::HandleGet<TxQELService>(createdService_);
}

void TxQELApplicationConnection::LoadInput(xqel::xml::DocPtr doc) { in_ = std::move(doc); }

// Creates the skeleton only when there is no output, so every writer can call it first. The header
// is appended before the application node and stays without attributes until FinishOutput.
void TxQELApplicationConnection::EnsureOutput() {
  if (out_) return;
  out_ = xqel::xml::NewDocument(xqel::kDocumentRoot, "xQEL", xqel::kDocumentNamespace);
  Node root = xqel::xml::Root(out_.get());
  root.AppendChild(xqel::kDocumentHeader);
  root.AppendChild(xqel::kApplicationNode);
  openTags_.clear();
}

// The document stays owned by the connection; the pointer ends with the next reset or
// TakeOutputDocument. The header may still lack current values here, as FinishOutput has not been
// called.
_xmlDoc* TxQELApplicationConnection::OutputDocument() {
  EnsureOutput();
  return out_.get();
}

void TxQELApplicationConnection::XML_Write_DocumentStart() {
  out_.reset();
  EnsureOutput();
}

Node TxQELApplicationConnection::OutputApplicationNode() {
  EnsureOutput();
  return ChildByName(xqel::xml::Root(out_.get()), xqel::kApplicationNode);
}

// Writes land in the innermost open tag, or directly under the application node when no tag is
// open.
Node TxQELApplicationConnection::CurrentOutputNode() {
  EnsureOutput();
  if (!openTags_.empty()) return Node(openTags_.back());
  return OutputApplicationNode();
}

// Const to callers, yet it may create the output and does bring its header and error node up to
// date, hence the cast.
std::string TxQELApplicationConnection::XML_Write_AsWideString() const {
  const_cast<TxQELApplicationConnection*>(this)->FinishOutput();
  return xqel::xml::Serialize(out_.get(), FormatCRLFs);
}

// Hands the finished document to the caller. The tags are cleared because their nodes leave with
// it; the next write starts a new document, while the header fields stay in the members.
xqel::xml::DocPtr TxQELApplicationConnection::TakeOutputDocument() {
  FinishOutput();
  openTags_.clear();
  return std::move(out_);
}

// May run several times on one document, for example when text is taken, more units are written
// and text is taken again. It therefore updates what is already there instead of adding a second
// header or error node.
void TxQELApplicationConnection::FinishOutput() {
  EnsureOutput();
  Node root = xqel::xml::Root(out_.get());
  Node header = ChildByName(root, xqel::kDocumentHeader);
  if (!header) header = root.AppendChild(xqel::kDocumentHeader);
  // An emptied field has to remove its attribute, or the value from an earlier pass would still be
  // sent.
  auto set = [&header](const char* n, const std::string& v) {
    if (!v.empty()) header.SetAttr(n, v);
    else header.RemoveAttr(n);
  };
  set("Receiver", receiver_);
  set("Sender", sender_);
  header.SetAttr("Action", std::to_string(action_));
  set("SessionID", sessionId_);
  set("Language", language_);
  set("Country", country_);
  set("ProfileIDs", profileIds_);
  set("RuntimeMode", runtimeMode_);
  set("DateTime", dateTime_);
  header.SetAttr("CallLevel", callLevel_.empty() ? "0" : callLevel_);
  header.SetAttr("ApplicationType", std::to_string(applicationType_));
  if (type_ != 0) header.SetAttr("Type", std::to_string(type_));
  set("Template", template_);
  set("ReceiverUserID", receiverUserId_);
  set("CreatedService", createdService_);
  set("ServerObject", serverObject_ ? serverObject_->Handle() : std::string());
  // The error node mirrors err_: created or updated while there is an error, unlinked once it has
  // been cleared.
  Node err = ChildByName(root, xqel::kErrorNode);
  if (err_.Has()) {
    if (!err) err = root.AppendChild(xqel::kErrorNode);
    err.SetAttr("Code", std::to_string(err_.Code));
    err.SetAttr("Text", err_.Text);
    if (err_.InternalCode != 0 || !err_.InternalText.empty()) {
      err.SetAttr("InternalCode", std::to_string(err_.InternalCode));
      err.SetAttr("InternalText", err_.InternalText);
    }
  } else if (err) {
    err.Unlink();
  }
}

std::string TxQELApplicationConnection::InputText() const {
  return in_ ? xqel::xml::Serialize(in_.get(), false) : std::string();
}

// Gives an empty node when there is no input; UnitNode and the loops over units use the result
// without testing it.
Node TxQELApplicationConnection::InputApplicationNode() const {
  if (!in_) return Node();
  return ChildByName(xqel::xml::Root(in_.get()), xqel::kApplicationNode);
}

Node TxQELApplicationConnection::UnitNode(std::string_view name) const {
  return ChildByName(InputApplicationNode(), name);
}

bool TxQELApplicationConnection::XML_Read_ApplicationUnitExists(std::string_view name) const {
  return static_cast<bool>(UnitNode(name));
}

// The value attribute wins even when it is empty. The node's text serves units written as text, as
// XML_Write_ApplicationData does.
std::string xqel::UnitValueOf(const Node& unit) {
  return unit.HasAttr(kUnitValue) ? unit.Attr(kUnitValue) : unit.Text();
}

// The default stands for a missing unit only; a unit that is present but empty gives an empty
// string.
std::string TxQELApplicationConnection::XML_Read_ApplicationUnitWStr(std::string_view name, std::string_view def) const {
  Node n = UnitNode(name);
  if (!n) return std::string(def);
  return xqel::UnitValueOf(n);
}

// The default is used twice: for a missing unit, and as the fallback handed to the conversion of
// its text.
long long TxQELApplicationConnection::XML_Read_ApplicationUnitInt(std::string_view name, long long def) const {
  Node n = UnitNode(name);
  if (!n) return def;
  return xqel::StrToIntDef(XML_Read_ApplicationUnitWStr(name), def);
}

bool TxQELApplicationConnection::XML_Read_ApplicationUnitBoolean(std::string_view name, bool def) const {
  Node n = UnitNode(name);
  if (!n) return def;
  return JStrToBool(XML_Read_ApplicationUnitWStr(name), def);
}

double TxQELApplicationConnection::XML_Read_ApplicationUnitExtendedS(std::string_view name, double def) const {
  Node n = UnitNode(name);
  if (!n) return def;
  return xQELStrToExtendedS(XML_Read_ApplicationUnitWStr(name), def);
}

// Accepts both written forms: "3FF0000000000000" is read as bits and gives 1.0, while "1.5" is not
// sixteen characters long and goes on to the decimal conversion.
double TxQELApplicationConnection::XML_Read_ApplicationUnitExtendedB(std::string_view name, double def) const {
  Node n = UnitNode(name);
  if (!n) return def;
  double v = def;
  std::string text = XML_Read_ApplicationUnitWStr(name);
  if (BitsToDouble(text, v)) return v;
  return xQELStrToExtendedS(text, def);
}

// Reads the Item children themselves and does not consult the Count attribute that the writer
// adds.
std::vector<std::string> TxQELApplicationConnection::XML_Read_ApplicationUnitWStrL(std::string_view name) const {
  std::vector<std::string> out;
  Node n = UnitNode(name);
  for (Node item : n.Children("Item")) out.push_back(item.Attr(xqel::kUnitValue));
  return out;
}

std::string TxQELApplicationConnection::XML_Read_ApplicationText(std::string_view name) const {
  Node n = UnitNode(name);
  return n ? n.Text() : std::string();
}

// A list of pairs rather than a map, so units keep their document order and repeated names all
// appear.
std::vector<std::pair<std::string, std::string>> TxQELApplicationConnection::XML_Read_ApplicationUnits() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (Node c : InputApplicationNode().Children())
    out.emplace_back(c.Name(), xqel::UnitValueOf(c));
  return out;
}

// The application node is the context, so a relative path starts there and not at the document
// root.
Node TxQELApplicationConnection::XML_Read_ApplicationDOMNode(std::string_view xpath) const {
  return xqel::xml::SelectNode(in_.get(), xpath, InputApplicationNode());
}

std::vector<Node> TxQELApplicationConnection::XML_Read_ApplicationDOMNodes(std::string_view xpath) const {
  return xqel::xml::SelectNodes(in_.get(), xpath, InputApplicationNode());
}

std::string TxQELApplicationConnection::XML_Read_Text(std::string_view xpath) const {
  return xqel::xml::SelectText(in_.get(), xpath, InputApplicationNode());
}

// The name is checked before the output is touched, so a refused name throws without leaving a
// partial unit. Writing a name twice appends two units; nothing is replaced.
Node TxQELApplicationConnection::AddUnit(std::string_view name) {
  if (!xqel::xml::IsValidName(name)) throw std::invalid_argument("invalid unit name: " + std::string(name));
  return CurrentOutputNode().AppendChild(name);
}

void TxQELApplicationConnection::XML_Write_ApplicationUnitWStr(std::string_view name, std::string_view value) {
  AddUnit(name).SetAttr(xqel::kUnitValue, value);
}

void TxQELApplicationConnection::XML_Write_ApplicationUnitInt(std::string_view name, long long value) {
  XML_Write_ApplicationUnitWStr(name, std::to_string(value));
}

void TxQELApplicationConnection::XML_Write_ApplicationUnitBoolean(std::string_view name, bool value) {
  XML_Write_ApplicationUnitWStr(name, JBoolToString(value));
}

void TxQELApplicationConnection::XML_Write_ApplicationUnitExtendedS(std::string_view name, double value) {
  XML_Write_ApplicationUnitWStr(name, xQELExtendedToStrS(value));
}

// Sends the bit pattern, so the reader gets exactly the same double back: 0.1 goes as
// "3FB999999999999A", with no decimal rounding.
void TxQELApplicationConnection::XML_Write_ApplicationUnitExtendedB(std::string_view name, double value) {
  XML_Write_ApplicationUnitWStr(name, DoubleToBits(value));
}

// The values "a" and "b" become a unit with Count "2" and two Item children, each with its value
// attribute. An empty list still writes the unit, with Count "0".
void TxQELApplicationConnection::XML_Write_ApplicationUnitWStrL(std::string_view name,
                                                                const std::vector<std::string>& values) {
  Node n = AddUnit(name);
  n.SetAttr("Count", std::to_string(values.size()));
  for (const auto& v : values) n.AppendChild("Item").SetAttr(xqel::kUnitValue, v);
}

void TxQELApplicationConnection::XML_Write_ApplicationData(std::string_view name, std::string_view text) {
  AddUnit(name).SetText(text);
}

// Later writes go inside this element until the matching stop, and starts may nest. The unnamed
// flag has no effect.
void TxQELApplicationConnection::XML_Write_ApplicationTagStart(std::string_view name, bool) {
  Node n = AddUnit(name);
  openTags_.push_back(n.raw());
}

// Applies to the innermost open tag. With none open it throws, since the attribute would otherwise
// have no element to belong to.
void TxQELApplicationConnection::XML_Write_ApplicationAttribute(std::string_view name, std::string_view value) {
  if (openTags_.empty()) throw std::logic_error("attribute written outside a tag");
  Node(openTags_.back()).SetAttr(name, value);
}

// A stop without an open tag is ignored.
void TxQELApplicationConnection::XML_Write_ApplicationTagStop() {
  if (!openTags_.empty()) openTags_.pop_back();
}

// Adds to the text instead of replacing it: "ab" followed by "cd" leaves "abcd" in an element that
// holds only text.
void TxQELApplicationConnection::XML_Write_Data(std::string_view text) {
  Node n = CurrentOutputNode();
  std::string t = n.Text();
  n.SetText(t + std::string(text));
}

void TxQELApplicationConnection::XML_Write_ApplicationXMLNode(const Node& node) { CurrentOutputNode().AppendCopy(node); }

// A single element parses at once. "<a/><b/>" has two roots and fails, so it is parsed again
// inside a wrapper whose children are then copied without it. Both parses come before the output
// is touched, so false means nothing was written.
bool TxQELApplicationConnection::XML_Write_Raw(std::string_view xml) {
  if (auto doc = xqel::xml::Parse(xml)) {
    CurrentOutputNode().AppendCopy(xqel::xml::Root(doc.get()));
    return true;
  }
  // A sequence of elements (a piece cut out of an answer) is taken whole.
  auto wrapped = xqel::xml::Parse("<xQELRaw>" + std::string(xml) + "</xQELRaw>");
  if (!wrapped) return false;
  Node target = CurrentOutputNode();
  for (Node c : xqel::xml::Root(wrapped.get()).Children()) target.AppendCopy(c);
  return true;
}

void TxQELApplicationConnection::CopyInputUnitsToOutput() {
  Node target = CurrentOutputNode();
  for (Node c : InputApplicationNode().Children()) target.AppendCopy(c);
}

// Takes the units of the other connection's input, such as the answer it last received, and not
// what it has written.
void TxQELApplicationConnection::MergeUnitsFrom(const TxQELApplicationConnection& other) {
  Node target = CurrentOutputNode();
  for (Node c : other.InputApplicationNode().Children()) target.AppendCopy(c);
}

// Only records the error; it reaches the output when FinishOutput runs.
void TxQELApplicationConnection::Set_Err(int code, std::string_view text, int internalCode,
                                         std::string_view internalText) {
  err_.Code = code;
  err_.Text = std::string(text);
  err_.InternalCode = internalCode;
  err_.InternalText = std::string(internalText);
}

// A call to a service of this process hands the request document over as it
// is and takes the answer document back, once the service's entry is known to
// pass the call straight to XML_Execute_System (seen at its first call, which
// goes as text). Any other entry gets and gives text.
bool TxQELApplicationConnection::XML_Execute() {
  // An unknown receiver gives no entry; the call then goes as text and nothing is marked
  // afterwards.
  TxQELServiceEntry entry = xqel::FindServiceEntry(receiver_);
  const bool byDocument = entry && xqel::IsDocumentEntry(entry);
  std::string request, answer;
  xqel::DocumentOffer offer;
  offer.requestText = &request;
  offer.answerText = &answer;
  // Taking the document leaves this connection without output, and the request text stays empty in
  // this case.
  if (byDocument) offer.request = TakeOutputDocument();
  else request = XML_Write_AsWideString();
  {
    // The offer points at the local strings and is announced only while the service runs; its
    // results are read after the scope has closed.
    xqel::DocumentOfferScope scope(&offer);
    xqel::RunService(receiver_, request, answer);
  }
  // The text call reached the point where a document could have been taken, so later calls to this
  // entry hand the document over directly.
  if (entry && offer.reached && !byDocument) xqel::MarkDocumentEntry(entry);
  // An answer left as a document is used as it is, which spares a parse; otherwise the answer text
  // is read.
  if (offer.answer) return TakeAnswerDocument(std::move(offer.answer));
  return TakeAnswer(answer);
}

// On unreadable text the old input is dropped as well, so that a caller cannot mistake the
// previous answer for this one. The failure is reported through err_ like an error sent by the
// service.
bool TxQELApplicationConnection::TakeAnswer(const std::string& answer) {
  std::string error;
  auto doc = xqel::xml::Parse(answer, &error);
  if (!doc) {
    out_.reset();
    openTags_.clear();
    err_.Clear();
    in_.reset();
    err_.Code = xqel::kErrInternal;
    err_.Text = "unreadable answer from " + receiver_ + ": " + error;
    return false;
  }
  return TakeAnswerDocument(std::move(doc));
}

// Expects a document, as both callers provide. The call's output and old error are dropped before
// the answer becomes the new input.
bool TxQELApplicationConnection::TakeAnswerDocument(xqel::xml::DocPtr doc) {
  out_.reset();
  openTags_.clear();
  err_.Clear();
  in_ = std::move(doc);
  Node root = xqel::xml::Root(in_.get());
  createdService_.clear();
  if (Node header = ChildByName(root, xqel::kDocumentHeader)) {
    template_ = header.Attr("Template");
    createdService_ = header.Attr("CreatedService");
    // Session values change only when the answer carries them, so a service that leaves them out
    // does not end the caller's session. Template and created service describe this answer alone
    // and are always overwritten.
    if (header.HasAttr("SessionID")) sessionId_ = header.Attr("SessionID");
    if (header.HasAttr("ProfileIDs")) profileIds_ = header.Attr("ProfileIDs");
    if (header.HasAttr("Language")) language_ = header.Attr("Language");
    if (header.HasAttr("Country")) country_ = header.Attr("Country");
  }
  if (Node e = ChildByName(root, xqel::kErrorNode)) {
    err_.Code = static_cast<int>(xqel::StrToIntDef(e.Attr("Code"), 0));
    err_.Text = e.Attr("Text");
    err_.InternalCode = static_cast<int>(xqel::StrToIntDef(e.Attr("InternalCode"), 0));
    err_.InternalText = e.Attr("InternalText");
    // An error node counts as a failure even when its attributes amount to no error, so it gets
    // the internal code.
    if (!err_.Has()) err_.Code = xqel::kErrInternal;
  }
  return !err_.Has();
}
