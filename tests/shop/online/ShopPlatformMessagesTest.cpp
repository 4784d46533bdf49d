// The messages of the online shop platform: the element order that the
// access-creates rule gives, items, typed values and the written form.
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/Xml.h"
#include "shop/online/ShopPlatformMessages.h"

namespace xqel::test {
namespace {

namespace vlq = xqel::shop::vlq;

// Builds shop requests through the typed wrappers in vlq, writes them with SaveToXML and compares
// the text. A getter creates its child when it is absent and later calls reach the same element,
// so the order of calls in a test is the element order it expects. Body cuts the declaration off
// by skipping three characters from "?>", the mark and the line break after it, and returns text
// without a declaration whole. The last test goes the other way and reads parsed answers with
// FirstChild and NodeText.
std::string Body(const std::string& xml) {
  auto at = xml.find("?>");
  return at == std::string::npos ? xml : xml.substr(at + 3);
}

TEST(ShopPlatformMessages, NewDocumentHoldsOnlyTheRootAndADeclarationWithoutEncoding) {
  auto root = vlq::addToVlqBasketV3::NewVLQ_Service();
  std::string xml = root.SaveToXML();
  // With a start position of 0, rfind can match only at the very beginning, so this is a "starts
  // with" check.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?>\n", 0), 0u) << xml;
  EXPECT_EQ(Body(xml), "<VLQ_Service/>\n");
}

TEST(ShopPlatformMessages, ElementsStandInTheOrderTheyWereFirstTouched) {
  auto root = vlq::addToVlqBasketV3::NewVLQ_Service();
  auto request = root.Get_Request();
  request.Set_Function("addToVlqBasket");
  request.Get_IDENTIFICATION().Set_VLQ_USER("u1");
  EXPECT_EQ(Body(root.SaveToXML()),
            "<VLQ_Service><Request Function=\"addToVlqBasket\"><IDENTIFICATION><VLQ_USER>u1</VLQ_USER>"
            "</IDENTIFICATION></Request></VLQ_Service>\n");
  // COUNT_ITEMS is declared before BASKETPOSITION but written after it.
  auto item = request.Get_BASKETPOSITION().Add();
  item.Set_MATNR("1");
  request.Set_COUNT_ITEMS("1");
  // Writing a text twice keeps one element with the last value.
  item.Set_MATNR("000000000000000123");
  EXPECT_EQ(Body(root.SaveToXML()),
            "<VLQ_Service><Request Function=\"addToVlqBasket\"><IDENTIFICATION><VLQ_USER>u1</VLQ_USER>"
            "</IDENTIFICATION><BASKETPOSITION><item><MATNR>000000000000000123</MATNR></item></BASKETPOSITION>"
            "<COUNT_ITEMS>1</COUNT_ITEMS></Request></VLQ_Service>\n");
}

TEST(ShopPlatformMessages, ItemsAreCountedFromZeroAndAnIndexBeyondThemIsAnError) {
  auto root = vlq::addToVlqBasketV3::NewVLQ_Service();
  auto list = root.Get_Request().Get_BASKETPOSITION();
  for (const char* n : {"100", "200", "300"}) list.Add().Set_ITM_NUMBER(n);
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Get(1).Get_ITM_NUMBER(), "200");
  // Three items have the indexes 0 to 2, so an index equal to Count() is already out of range.
  EXPECT_THROW(list.Get(3), std::out_of_range);
  list.Insert(0).Set_ITM_NUMBER("50");
  EXPECT_EQ(list.Get(0).Get_ITM_NUMBER(), "50");
  // Removes the "50" just inserted, so "100" moves back from index 1 to 0.
  list.Delete(0);
  EXPECT_EQ(list.Get(0).Get_ITM_NUMBER(), "100");
  // A text child that is read before it is written is created empty.
  auto cfg = root.Get_Request().Get_BASKET_CFGS().Add();
  cfg.Set_ITEM_NO("100");
  // This read has an effect: it puts the empty ATNAM between ITEM_NO and ATWRT that the expected
  // text below contains.
  EXPECT_EQ(cfg.Get_ATNAM(), "");
  cfg.Set_ATWRT("12,5");
  EXPECT_NE(root.SaveToXML().find("<item><ITEM_NO>100</ITEM_NO><ATNAM/><ATWRT>12,5</ATWRT></item>"),
            std::string::npos);
}

TEST(ShopPlatformMessages, ValuesAreTextNeverMarkupAndTheBytesAreUtf8) {
  auto root = vlq::addToVlqBasketV3::NewVLQ_Service();
  auto item = root.Get_Request().Get_BASKETPOSITION().Add();
  item.Set_SHORT_TEXT("Zylinder <Ø 8> & \"Dämpfung\"");
  std::string xml = root.SaveToXML();
  // Quotation marks need no escaping in element text, and the umlauts stay as bytes instead of
  // becoming character references.
  EXPECT_NE(xml.find("<SHORT_TEXT>Zylinder &lt;Ø 8&gt; &amp; \"Dämpfung\"</SHORT_TEXT>"), std::string::npos) << xml;
  EXPECT_EQ(item.Get_SHORT_TEXT(), "Zylinder <Ø 8> & \"Dämpfung\"");
}

TEST(ShopPlatformMessages, MaterialIsAThirtyTwoBitIntegerWrittenInDecimal) {
  auto root = vlq::get_price_request::NewVLQ_Service();
  ASSERT_TRUE(root);
  auto item = root.Get_Request().Get_BASKETPOSITION().Get_item();
  item.Set_MATERIAL(1530101);
  EXPECT_EQ(item.Get_MATERIAL(), 1530101);
  EXPECT_NE(root.SaveToXML().find("<MATERIAL>1530101</MATERIAL>"), std::string::npos);
  // The smallest 32-bit value is written as a subtraction because 2147483648 alone does not fit an
  // int.
  item.Set_MATERIAL(-2147483647 - 1);
  EXPECT_EQ(item.Get_MATERIAL(), -2147483647 - 1);
}

TEST(ShopPlatformMessages, CountRequestHoldsTheContextUserAndLanguageOnly) {
  auto root = vlq::countVlqBasket::NewVLQ_Service();
  auto identification = root.Get_Request().Get_IDENTIFICATION();
  identification.Set_SESSIONID("ctx");
  identification.Set_VLQ_USER("max");
  identification.Set_LANGUAGE("E");
  // The second Get_Request() must reach the Request that already holds IDENTIFICATION; a new one
  // would show up as a second element in the text below.
  root.Get_Request().Set_Function("CountVlqBasket");
  EXPECT_EQ(Body(root.SaveToXML()),
            "<VLQ_Service><Request Function=\"CountVlqBasket\"><IDENTIFICATION><SESSIONID>ctx</SESSIONID>"
            "<VLQ_USER>max</VLQ_USER><LANGUAGE>E</LANGUAGE></IDENTIFICATION></Request></VLQ_Service>\n");
}

TEST(ShopPlatformMessages, AnswersAreReadByFirstChildWhateverTheRootIsCalled) {
  for (const char* rootName : {"VLQ_Service", "Answer", "x:any"}) {
    std::string name = rootName;
    // A prefixed name is namespace-well-formed only with its prefix declared, so "x:any" gets an
    // xmlns:x and the plain names get nothing.
    std::string xml = "<" + name + (name.find(':') != std::string::npos ? " xmlns:x=\"urn:x\"" : "") +
                      "><COUNT_ITEMS>3</COUNT_ITEMS><COUNT_ITEMS>4</COUNT_ITEMS></" + name + ">";
    auto doc = xqel::xml::Parse(xml);
    ASSERT_TRUE(doc) << xml;
    // Of the two COUNT_ITEMS the first one counts, hence 3 and not 4. The nodes belong to doc,
    // which has to outlive their use.
    EXPECT_EQ(vlq::NodeText(vlq::FirstChild(xqel::xml::Root(doc.get()).raw(), "COUNT_ITEMS")), "3");
    EXPECT_EQ(vlq::FirstChild(xqel::xml::Root(doc.get()).raw(), "RETURN"), nullptr);
  }
}

}  // namespace
}  // namespace xqel::test
