// The request and answer documents of one service call. A connection reads
// its input document (a service's request, or the answer of an outgoing call)
// and writes its output document (a service's answer, or an outgoing request).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/Globals.h"
#include "framework/Xml.h"

class TxQELServerObject;
class TxQELService;

// The framework's error structure.
struct TxQELError {
  int Code = 0;
  std::string Text;
  int InternalCode = 0;
  std::string InternalText;
  bool Has() const { return Code != 0 || !Text.empty(); }
  void Clear() { *this = TxQELError(); }
};

namespace xqel {
inline constexpr const char* kRuntimeOffline = "Offline";
inline constexpr const char* kRuntimeOnlineWithPortal = "OnlineWithPortal";
inline constexpr const char* kRuntimeOnlineWithoutPortal = "OnlineWithoutPortal";
// Actions of a call: an ordinary call opens and closes its instance; a call
// with kActionLeaveOpen and a receiver user id keeps the instance for later
// calls of that id; kActionClose runs it once more and ends it.
inline constexpr int kActionOpenAndClose = 0;
inline constexpr int kActionLeaveOpen = 1;
inline constexpr int kActionClose = 7;
}  // namespace xqel

class TxQELApplicationConnection {
 public:
  TxQELApplicationConnection();
  // An outgoing connection that carries the master's session, language,
  // country, profiles, runtime mode and server object, one call level deeper.
  explicit TxQELApplicationConnection(const TxQELApplicationConnection* master);
  ~TxQELApplicationConnection();
  TxQELApplicationConnection(const TxQELApplicationConnection&) = delete;
  TxQELApplicationConnection& operator=(const TxQELApplicationConnection&) = delete;

  // ---- documents -------------------------------------------------------
  // Takes a request text as input; the header values become this connection's
  // context and the output starts empty. False (and error) for a bad document.
  bool LoadRequest(std::string_view text, std::string* error = nullptr);
  // The same for a request document handed over by a caller in this process.
  bool LoadRequestDocument(xqel::xml::DocPtr doc, std::string* error = nullptr);
  // Takes an already parsed input document.
  void LoadInput(xqel::xml::DocPtr doc);
  // Gives the input document away (the connection has none after).
  xqel::xml::DocPtr TakeInputDocument() { return std::move(in_); }
  // The output document as text, with the current context and error.
  std::string XML_Write_AsWideString() const;
  // The output document itself, with the current context and error, handed
  // over instead of its text; the output starts empty again.
  xqel::xml::DocPtr TakeOutputDocument();
  std::string InputText() const;
  _xmlDoc* InputDocument() const { return in_.get(); }
  _xmlDoc* OutputDocument();
  // Starts a fresh output document (keeps the context).
  void XML_Write_DocumentStart();
  void XML_Write_DocumentStop() {}
  // Line breaks and indentation when the output is written as text.
  bool FormatCRLFs = false;

  // ---- context -----------------------------------------------------------
  const std::string& Get_xQELSessionID() const { return sessionId_; }
  void Set_xQELSessionID(std::string v) { sessionId_ = std::move(v); }
  const std::string& Get_xQELLanguage() const { return language_; }
  void Set_xQELLanguage(std::string v) { language_ = std::move(v); }
  const std::string& Get_xQELCountry() const { return country_; }
  void Set_xQELCountry(std::string v) { country_ = std::move(v); }
  const std::string& Get_xQELProfileIDs() const { return profileIds_; }
  void Set_xQELProfileIDs(std::string v) { profileIds_ = std::move(v); }
  const std::string& Get_xQELRuntimeModus() const { return runtimeMode_; }
  void Set_xQELRuntimeModus(std::string v) { runtimeMode_ = std::move(v); }
  const std::string& Get_xQELDateTime() const { return dateTime_; }
  void Set_xQELDateTime(std::string v) { dateTime_ = std::move(v); }
  const std::string& Get_xQELCallLevel() const { return callLevel_; }
  void Set_xQELCallLevel(std::string v) { callLevel_ = std::move(v); }
  int Get_xQELApplicationType() const { return applicationType_; }
  void Set_xQELApplicationType(int v) { applicationType_ = v; }
  int Get_xQELType() const { return type_; }
  void Set_xQELType(int v) { type_ = v; }
  const std::string& Get_xQELReceiver() const { return receiver_; }
  void Set_xQELReceiver(std::string v) { receiver_ = std::move(v); }
  void Set_xQELReceiverService(std::string v) { receiver_ = std::move(v); }
  const std::string& Get_xQELSender() const { return sender_; }
  void Set_xQELSender(std::string v) { sender_ = std::move(v); }
  int Get_xQELAction() const { return action_; }
  void Set_xQELAction(int v) { action_ = v; }
  // Names one instance of the receiver kept between calls (frame pages open
  // their parts with it; see xqel::kActionLeaveOpen).
  const std::string& Get_xQELReceiverUserID() const { return receiverUserId_; }
  void Set_xQELReceiverUserID(std::string v) { receiverUserId_ = std::move(v); }
  // After an opening call: the instance the receiver keeps (null otherwise).
  TxQELService* GetCreatedService() const;
  void Set_xQELCreatedServiceHandle(std::string handle) { createdService_ = std::move(handle); }
  // Where parts rendered for this connection write their content (frames
  // make their request connection its own output connection).
  TxQELApplicationConnection* Get_xQELOutputApplicationConnection() const { return outputConnection_; }
  void Set_xQELOutputApplicationConnection(TxQELApplicationConnection* c) { outputConnection_ = c; }
  // Set by an embedded part while it writes its content for a frame.
  bool Get_xQELEmbeddedRendering() const { return embeddedRendering_; }
  void Set_xQELEmbeddedRendering(bool v) { embeddedRendering_ = v; }
  // The page template that renders the answer (".sxt" or ".xsl" name).
  const std::string& Get_xQELHTMLTransformer() const { return template_; }
  void Set_xQELHTMLTransformer(std::string v) { template_ = std::move(v); }
  // The request's server object (request scope); may be null.
  TxQELServerObject* Get_xQELServerObject() const { return serverObject_; }
  void Set_xQELServerObject(TxQELServerObject* v) { serverObject_ = v; }
  // Copies session, language, country, profiles, runtime mode, date, server
  // object and application type from another connection.
  void CopyContextFrom(const TxQELApplicationConnection& other);

  // ---- reading units of the input -------------------------------------
  bool XML_Read_ApplicationUnitExists(std::string_view name) const;
  std::string XML_Read_ApplicationUnitWStr(std::string_view name, std::string_view def = {}) const;
  long long XML_Read_ApplicationUnitInt(std::string_view name, long long def = 0) const;
  bool XML_Read_ApplicationUnitBoolean(std::string_view name, bool def = false) const;
  double XML_Read_ApplicationUnitExtendedS(std::string_view name, double def = 0) const;
  double XML_Read_ApplicationUnitExtendedB(std::string_view name, double def = 0) const;
  std::vector<std::string> XML_Read_ApplicationUnitWStrL(std::string_view name) const;
  // Character data of a unit written with XML_Write_ApplicationData.
  std::string XML_Read_ApplicationText(std::string_view name) const;
  template <class T>
  T* XML_Read_ApplicationUnitObject(std::string_view name) const {
    return xqel::HandleGet<T>(XML_Read_ApplicationUnitWStr(name));
  }
  // All units of the application node as name/value pairs, in order.
  std::vector<std::pair<std::string, std::string>> XML_Read_ApplicationUnits() const;
  // XPath over the input; relative paths start at the application node.
  xqel::xml::Node XML_Read_ApplicationDOMNode(std::string_view xpath) const;
  std::vector<xqel::xml::Node> XML_Read_ApplicationDOMNodes(std::string_view xpath) const;
  std::string XML_Read_Text(std::string_view xpath) const;
  xqel::xml::Node InputApplicationNode() const;

  // ---- writing units of the output ------------------------------------
  void XML_Write_ApplicationUnitWStr(std::string_view name, std::string_view value);
  void XML_Write_ApplicationUnitInt(std::string_view name, long long value);
  void XML_Write_ApplicationUnitBoolean(std::string_view name, bool value);
  void XML_Write_ApplicationUnitExtendedS(std::string_view name, double value);
  void XML_Write_ApplicationUnitExtendedB(std::string_view name, double value);
  void XML_Write_ApplicationUnitWStrL(std::string_view name, const std::vector<std::string>& values);
  void XML_Write_ApplicationData(std::string_view name, std::string_view text);
  // Writes a handle for the object; it stays valid while this connection lives.
  template <class T>
  void XML_Write_ApplicationUnitObject(std::string_view name, T* object) {
    std::string h = xqel::HandleFor(object);
    if (!h.empty()) ownedHandles_.push_back(h);
    XML_Write_ApplicationUnitWStr(name, h);
  }
  // Nested elements below the application node (or the open tag).
  void XML_Write_ApplicationTagStart(std::string_view name, bool withAttributes = false);
  void XML_Write_ApplicationAttribute(std::string_view name, std::string_view value);
  void XML_Write_ApplicationTagStop();
  void XML_Write_TagStart(std::string_view name) { XML_Write_ApplicationTagStart(name); }
  void XML_Write_TagStop() { XML_Write_ApplicationTagStop(); }
  void XML_Write_Data(std::string_view text);
  // A line break in the answer text (no unit).
  void XML_Write_NewLine() { CurrentOutputNode().AppendText("\n"); }
  // Copies a node (from any document) below the open tag.
  void XML_Write_ApplicationXMLNode(const xqel::xml::Node& node);
  // Parses a fragment (safely) and appends its root, or its sequence of
  // elements, below the open tag.
  bool XML_Write_Raw(std::string_view xml);
  // Copies every unit of the input's application node into the output.
  void CopyInputUnitsToOutput();
  // Copies every unit of another connection's input into this output.
  void MergeUnitsFrom(const TxQELApplicationConnection& other);
  xqel::xml::Node OutputApplicationNode();
  xqel::xml::Node CurrentOutputNode();
  // Whether anything of the output has been started yet.
  bool HasOutput() const { return out_ != nullptr; }

  // ---- errors ---------------------------------------------------------------
  bool Get_ErrHas() const { return err_.Has(); }
  const TxQELError& Get_Err() const { return err_; }
  void Set_Err(int code, std::string_view text, int internalCode = 0, std::string_view internalText = {});
  void Set_Err(const TxQELError& e) { err_ = e; }
  void ClearErr() { err_.Clear(); }

  // ---- outgoing call --------------------------------------------------------
  // Sends the output as a request to the receiver; its answer becomes the
  // input. True when the answer holds no error.
  bool XML_Execute();
  // Takes an answer text of a call as the input (what XML_Execute does with
  // the receiver's answer). True when it holds no error.
  bool TakeAnswer(const std::string& answer);
  bool TakeAnswerDocument(xqel::xml::DocPtr answer);

 private:
  void EnsureOutput();
  // Writes the context and the error into the output document's header.
  void FinishOutput();
  xqel::xml::Node UnitNode(std::string_view name) const;
  xqel::xml::Node AddUnit(std::string_view name);

  xqel::xml::DocPtr in_;
  xqel::xml::DocPtr out_;
  std::vector<_xmlNode*> openTags_;
  std::vector<std::string> ownedHandles_;
  TxQELError err_;

  std::string sessionId_, language_, country_, profileIds_, runtimeMode_, dateTime_;
  std::string callLevel_ = "0";
  std::string receiver_, sender_, template_;
  std::string receiverUserId_, createdService_;
  TxQELApplicationConnection* outputConnection_ = nullptr;
  bool embeddedRendering_ = false;
  int action_ = 0;
  int applicationType_ = 0;
  int type_ = 0;
  TxQELServerObject* serverObject_ = nullptr;
  std::string serverObjectHandle_;
};

namespace xqel {
// A unit's value as a request carries it: its Value attribute, else its text.
std::string UnitValueOf(const xml::Node& unit);
// Runs a service by name through the installed dispatcher hook; the answer
// is the not-available document when no hook is installed.
void RunService(std::string_view name, const std::string& request, std::string& answer);
}
