// The messages of the online shop platform: the envelope VLQ_Service with its
// Request and IDENTIFICATION, and the three bindings addToVlqBasketV3,
// countVlqBasket and get_price_request. Each binding is a set of typed views
// over one DOM document; a view reaches a child element by creating it when
// it is missing (appended as the last child), so the written document holds
// its elements in the order in which the builder first touched them.
//
// Answers are not read through the bindings: the readers at the end take the
// first child element of a name below the answer's root element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct _xmlDoc;
struct _xmlNode;

namespace xqel::shop::vlq {

// A reference-counted handle onto one element of a message document; the
// document lives as long as any view of it.
class TNodeView {
 public:
  TNodeView() = default;
  TNodeView(std::shared_ptr<_xmlDoc> doc, _xmlNode* node) : doc_(std::move(doc)), node_(node) {}
  explicit operator bool() const { return node_ != nullptr; }
  _xmlNode* Node() const { return node_; }
  _xmlDoc* Document() const { return doc_.get(); }

  // The owner document with the declaration version "1.0" and no encoding
  // declaration, its bytes UTF-8: the body that is posted.
  std::string SaveToXML() const;

 protected:
  // The first child element with that tag; appended empty when there is none.
  _xmlNode* Reach(std::string_view tag) const;
  template <class View>
  View ChildView(std::string_view tag) const {
    View v;
    v.doc_ = doc_;
    v.node_ = Reach(tag);
    return v;
  }
  // Reading a text child that was never written creates it empty.
  std::string GetText(std::string_view tag) const;
  void SetText(std::string_view tag, std::string_view value) const;
  // A 32-bit signed integer child; reading text that is no such integer raises.
  std::int32_t GetInt(std::string_view tag) const;
  void SetInt(std::string_view tag, std::int32_t value) const;
  std::string GetAttr(std::string_view name) const;
  void SetAttr(std::string_view name, std::string_view value) const;

  // Items: the child elements named "item".
  std::size_t ItemCount() const;
  _xmlNode* ItemAt(std::size_t index) const;  // raises std::out_of_range
  _xmlNode* AddItem() const;
  _xmlNode* InsertItem(std::size_t index) const;
  void ClearItems() const;
  void DeleteItem(std::size_t index) const;
  void RemoveItem(_xmlNode* item) const;

  std::shared_ptr<_xmlDoc> doc_;
  _xmlNode* node_ = nullptr;

  template <class Item>
  friend class TItemListView;
  friend TNodeView NewDocumentRoot(bool failToEmpty);
};

// An element whose children named "item" are its items, each seen as Item.
template <class Item>
class TItemListView : public TNodeView {
 public:
  std::size_t Count() const { return ItemCount(); }
  Item Get(std::size_t index) const { return Wrap(ItemAt(index)); }
  Item Add() const { return Wrap(AddItem()); }
  Item Insert(std::size_t index) const { return Wrap(InsertItem(index)); }
  void Clear() const { ClearItems(); }
  void Delete(std::size_t index) const { DeleteItem(index); }
  void Remove(const Item& item) const { RemoveItem(item.Node()); }

 private:
  Item Wrap(_xmlNode* n) const {
    Item v;
    v.doc_ = doc_;
    v.node_ = n;
    return v;
  }
};

// A new document holding only the root element VLQ_Service. failToEmpty
// turns a failure of the DOM into an empty view instead of an error.
TNodeView NewDocumentRoot(bool failToEmpty);

#define XQEL_VLQ_TEXT(Name)                                 \
  std::string Get_##Name() const { return GetText(#Name); } \
  void Set_##Name(std::string_view v) const { SetText(#Name, v); }

#define XQEL_VLQ_NODE(Type, Name) \
  Type Get_##Name() const { return ChildView<Type>(#Name); }

#define XQEL_VLQ_ROOT                                                         \
  class TXMLVLQ_ServiceType : public TNodeView {                              \
   public:                                                                    \
    std::string Get_timestamp() const { return GetAttr("timestamp"); }        \
    void Set_timestamp(std::string_view v) const { SetAttr("timestamp", v); } \
    XQEL_VLQ_NODE(TXMLRequestType, Request)                                   \
  };                                                                          \
  using IXMLVLQ_ServiceType = TXMLVLQ_ServiceType;

#define XQEL_VLQ_FUNCTION                                          \
  std::string Get_Function() const { return GetAttr("Function"); } \
  void Set_Function(std::string_view v) const { SetAttr("Function", v); }

// ---- add positions to the platform basket ---------------------------------
namespace addToVlqBasketV3 {

class TXMLIDENTIFICATIONType : public TNodeView {
 public:
  XQEL_VLQ_TEXT(VLQ_USER)
  XQEL_VLQ_TEXT(VLQ_PASSWORD)
  XQEL_VLQ_TEXT(LANGUAGE)
  XQEL_VLQ_TEXT(SESSIONID)
  XQEL_VLQ_TEXT(SESSION_DATE)
  XQEL_VLQ_TEXT(SESSION_TIME)
  XQEL_VLQ_TEXT(REQ_SYS_ID)
};

class TXMLBitemType : public TNodeView {
 public:
  XQEL_VLQ_TEXT(MATNR)
  XQEL_VLQ_TEXT(MENGE_D)
  XQEL_VLQ_TEXT(ITM_NUMBER)
  XQEL_VLQ_TEXT(ICODE1)
  XQEL_VLQ_TEXT(ICODE2)
  XQEL_VLQ_TEXT(MEINH)
  XQEL_VLQ_TEXT(MEINH_ISO)
  XQEL_VLQ_TEXT(PRICE)
  XQEL_VLQ_TEXT(CURRENCY)
  XQEL_VLQ_TEXT(CURRENCY_ISO)
  XQEL_VLQ_TEXT(PRICE_DISP)
  XQEL_VLQ_TEXT(KDMAT)
  XQEL_VLQ_TEXT(SHORT_TEXT)
  XQEL_VLQ_TEXT(CONFIGTYPE)
  XQEL_VLQ_TEXT(CONFIGTYPESAP)
  XQEL_VLQ_TEXT(CONFIG_DISP)
  XQEL_VLQ_TEXT(XQELCAD_DISP)
  XQEL_VLQ_TEXT(XQELDETAIL_DISP)
  XQEL_VLQ_TEXT(MESSAGE)
};
using TXMLBASKETPOSITIONType = TItemListView<TXMLBitemType>;

class TXMLCitemType : public TNodeView {
 public:
  XQEL_VLQ_TEXT(ITEM_NO)
  XQEL_VLQ_TEXT(ATNAM)
  XQEL_VLQ_TEXT(ATWRT)
};
using TXMLBASKET_CFGSType = TItemListView<TXMLCitemType>;

class TXMLEitemType : public TNodeView {
 public:
  XQEL_VLQ_TEXT(ACTION)
  XQEL_VLQ_TEXT(FUNCNAME)
  XQEL_VLQ_TEXT(FIELDNAME)
  XQEL_VLQ_TEXT(FIELDVALUE)
};
class TXMLEXTENSIONType : public TNodeView {
 public:
  XQEL_VLQ_NODE(TXMLEitemType, eitem)
};
class TXMLMitemType : public TNodeView {
 public:
  XQEL_VLQ_TEXT(MSGTYPE)
  XQEL_VLQ_TEXT(FIELDNAME)
  XQEL_VLQ_TEXT(FIELDVALUE)
  XQEL_VLQ_TEXT(MSGTEXT)
  XQEL_VLQ_TEXT(MSGLANGUAGE)
};
class TXMLMESSAGEType : public TNodeView {
 public:
  XQEL_VLQ_NODE(TXMLMitemType, item)
};

class TXMLRequestType : public TNodeView {
 public:
  XQEL_VLQ_FUNCTION
  XQEL_VLQ_NODE(TXMLIDENTIFICATIONType, IDENTIFICATION)
  XQEL_VLQ_TEXT(COUNT_ITEMS)
  XQEL_VLQ_NODE(TXMLBASKETPOSITIONType, BASKETPOSITION)
  XQEL_VLQ_NODE(TXMLBASKET_CFGSType, BASKET_CFGS)
  XQEL_VLQ_NODE(TXMLEXTENSIONType, EXTENSION)
  XQEL_VLQ_NODE(TXMLMESSAGEType, MESSAGE)
};
using IXMLRequestType = TXMLRequestType;

XQEL_VLQ_ROOT

// A failure of the DOM is raised.
TXMLVLQ_ServiceType NewVLQ_Service();

}  // namespace addToVlqBasketV3

// ---- count the positions of the platform basket ---------------------------
namespace countVlqBasket {

class TXMLIDENTIFICATIONType : public TNodeView {
 public:
  XQEL_VLQ_TEXT(VLQ_USER)
  XQEL_VLQ_TEXT(VLQ_PASSWORD)
  XQEL_VLQ_TEXT(LANGUAGE)
  XQEL_VLQ_TEXT(SESSIONID)
  XQEL_VLQ_TEXT(SESSION_DATE)
  XQEL_VLQ_TEXT(SESSION_TIME)
};

// One item type for the children of EXTENSION and MESSAGE.
class TXMLItemType : public TNodeView {
 public:
  XQEL_VLQ_TEXT(ACTION)
  XQEL_VLQ_TEXT(FUNCNAME)
  XQEL_VLQ_TEXT(FIELDNAME)
  XQEL_VLQ_TEXT(FIELDVALUE)
  XQEL_VLQ_TEXT(MSGTYPE)
  XQEL_VLQ_TEXT(MSGTEXT)
  XQEL_VLQ_TEXT(MSGLANGUAGE)
};
class TXMLEXTENSIONType : public TNodeView {
 public:
  XQEL_VLQ_NODE(TXMLItemType, item)
};
class TXMLMESSAGEType : public TNodeView {
 public:
  XQEL_VLQ_NODE(TXMLItemType, item)
};

class TXMLRequestType : public TNodeView {
 public:
  XQEL_VLQ_FUNCTION
  XQEL_VLQ_NODE(TXMLIDENTIFICATIONType, IDENTIFICATION)
  XQEL_VLQ_TEXT(COUNT_ITEMS)
  XQEL_VLQ_NODE(TXMLEXTENSIONType, EXTENSION)
  XQEL_VLQ_NODE(TXMLMESSAGEType, MESSAGE)
};
using IXMLRequestType = TXMLRequestType;

XQEL_VLQ_ROOT

TXMLVLQ_ServiceType NewVLQ_Service();

}  // namespace countVlqBasket

// ---- price of one material --------------------------------------------------
namespace get_price_request {

class TXMLIDENTIFICATIONType : public TNodeView {
 public:
  XQEL_VLQ_TEXT(REQ_SYS_ID)
  XQEL_VLQ_TEXT(VLQ_USER)
  XQEL_VLQ_TEXT(VLQ_PASSWORD)
  XQEL_VLQ_TEXT(LANGUAGE)
  XQEL_VLQ_TEXT(SESSIONID)
  XQEL_VLQ_TEXT(SESSION_DATE)
  XQEL_VLQ_TEXT(SESSION_TIME)
};

class TXMLItemType : public TNodeView {
 public:
  std::int32_t Get_MATERIAL() const { return GetInt("MATERIAL"); }
  void Set_MATERIAL(std::int32_t v) const { SetInt("MATERIAL", v); }
};
// A single element here, holding one item.
class TXMLBASKETPOSITIONType : public TNodeView {
 public:
  XQEL_VLQ_NODE(TXMLItemType, item)
};

class TXMLRequestType : public TNodeView {
 public:
  XQEL_VLQ_FUNCTION
  XQEL_VLQ_NODE(TXMLIDENTIFICATIONType, IDENTIFICATION)
  XQEL_VLQ_NODE(TXMLBASKETPOSITIONType, BASKETPOSITION)
};
using IXMLRequestType = TXMLRequestType;

XQEL_VLQ_ROOT

// A failure of the DOM gives an empty view: the caller then sends nothing.
TXMLVLQ_ServiceType NewVLQ_Service();

}  // namespace get_price_request

#undef XQEL_VLQ_TEXT
#undef XQEL_VLQ_NODE
#undef XQEL_VLQ_ROOT
#undef XQEL_VLQ_FUNCTION

// ---- reading answers ----------------------------------------------------------
// The first child element of parent with that name (parent null: none).
_xmlNode* FirstChild(_xmlNode* parent, std::string_view name);
// Its text content; empty when the element is null.
std::string NodeText(_xmlNode* node);
// Whether an answer is the platform's document: its root is VLQ_Service or
// holds one of the answer's elements (IDENTIFICATION, RETURN, COUNT_ITEMS,
// BASKETPOSITION). A web server's page (XHTML) is none.
bool IsPlatformAnswer(_xmlNode* root);
// Whether the answer is a SOAP fault (Envelope/Body/Fault, any prefix); its
// words (faultstring, else the fault's text) into words.
bool IsSoapFault(_xmlNode* root, std::string& words);

}  // namespace xqel::shop::vlq
