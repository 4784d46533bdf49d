/*
 * Checks how units, context fields and object references survive the trip from one connection to
 * another as XML text. Most tests fill a writer, serialise it, load the text into a second
 * connection and compare what the typed getters return there. Objects travel as handle texts that
 * resolve only while their registration lives, and the last test runs a call with the process-wide
 * procedure hook taken out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/ApplicationConnection.h"
#include "framework/Globals.h"
#include "framework/ServerObject.h"
#include "framework/Service.h"

namespace {

// Loads what a writer produced, as the receiving service would see it.
void RoundTrip(TxQELApplicationConnection& writer, TxQELApplicationConnection& reader) {
  // ASSERT_TRUE needs a void function and leaves only this one on failure: the calling test runs
  // on with a reader that was not loaded.
  ASSERT_TRUE(reader.LoadRequest(writer.XML_Write_AsWideString()));
}

}  // namespace

TEST(Connection, TypedUnitsRoundTrip) {
  TxQELApplicationConnection w;
  w.XML_Write_ApplicationUnitWStr("Text", "Grüße <&>");
  w.XML_Write_ApplicationUnitInt("Int", -42);
  w.XML_Write_ApplicationUnitBoolean("Yes", true);
  w.XML_Write_ApplicationUnitBoolean("No", false);
  w.XML_Write_ApplicationUnitExtendedS("Num", 0.1);
  w.XML_Write_ApplicationUnitExtendedB("Exact", M_PI);
  // The empty item and the one holding a semicolon would be lost or split if the list were simply
  // joined with ";".
  w.XML_Write_ApplicationUnitWStrL("List", {"a", "", "c;d"});
  w.XML_Write_ApplicationData("Data", "line1\nline2 <x/>");
  TxQELApplicationConnection r;
  RoundTrip(w, r);
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("Text"), "Grüße <&>");
  EXPECT_EQ(r.XML_Read_ApplicationUnitInt("Int"), -42);
  EXPECT_TRUE(r.XML_Read_ApplicationUnitBoolean("Yes"));
  // The default is true here, so false can only come from the stored unit.
  EXPECT_FALSE(r.XML_Read_ApplicationUnitBoolean("No", true));
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("Yes"), "-1");
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("No"), "0");
  // Compared bit for bit, so the number's text must carry enough digits to give back the same
  // double.
  EXPECT_EQ(r.XML_Read_ApplicationUnitExtendedS("Num"), 0.1);
  EXPECT_EQ(r.XML_Read_ApplicationUnitExtendedB("Exact"), M_PI);
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStrL("List"), (std::vector<std::string>{"a", "", "c;d"}));
  EXPECT_EQ(r.XML_Read_ApplicationText("Data"), "line1\nline2 <x/>");
}

TEST(Connection, MissingAndBadUnitsGiveDefaults) {
  TxQELApplicationConnection w;
  // Starts with digits on purpose: the integer read must refuse the whole text and give the
  // default 7, not 12.
  w.XML_Write_ApplicationUnitWStr("Int", "12abc");
  w.XML_Write_ApplicationUnitWStr("Num", "1,5e");
  TxQELApplicationConnection r;
  RoundTrip(w, r);
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("Absent", "def"), "def");
  EXPECT_EQ(r.XML_Read_ApplicationUnitInt("Int", 7), 7);
  EXPECT_EQ(r.XML_Read_ApplicationUnitInt("Absent", 3), 3);
  EXPECT_EQ(r.XML_Read_ApplicationUnitExtendedS("Num", 2), 2.0);
  EXPECT_TRUE(r.XML_Read_ApplicationUnitBoolean("Absent", true));
}

TEST(Connection, UnitNamesAreCaseSensitiveAndValidated) {
  TxQELApplicationConnection w;
  w.XML_Write_ApplicationUnitWStr("SessionID", "x");
  // The refused write must leave the writer usable, since its document is loaded and read right
  // after.
  EXPECT_THROW(w.XML_Write_ApplicationUnitWStr("1bad", "x"), std::invalid_argument);
  TxQELApplicationConnection r;
  RoundTrip(w, r);
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("sessionid"), "");
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("SessionID"), "x");
}

TEST(Connection, ContextTravelsInTheHeader) {
  TxQELApplicationConnection w;
  w.Set_xQELSessionID("S1");
  w.Set_xQELLanguage("DEDE");
  w.Set_xQELCountry("DE");
  w.Set_xQELProfileIDs("3;1");
  w.Set_xQELRuntimeModus("Offline");
  w.Set_xQELHTMLTransformer("Login/Login.xsl");
  TxQELApplicationConnection r;
  RoundTrip(w, r);
  EXPECT_EQ(r.Get_xQELSessionID(), "S1");
  EXPECT_EQ(r.Get_xQELLanguage(), "DEDE");
  EXPECT_EQ(r.Get_xQELCountry(), "DE");
  EXPECT_EQ(r.Get_xQELProfileIDs(), "3;1");
  EXPECT_EQ(r.Get_xQELRuntimeModus(), "Offline");
  TxQELApplicationConnection child(&r);
  EXPECT_EQ(child.Get_xQELSessionID(), "S1");
  EXPECT_EQ(child.Get_xQELCallLevel(), "1");
}

// The list outlives the inner block while both connections end with it, so the null after the
// block comes from the handle's end and not from the object's.
TEST(Connection, ObjectUnitsAreHandlesThatDieWithTheConnection) {
  std::vector<std::string> list{"a"};
  std::string handle;
  {
    TxQELApplicationConnection w;
    w.XML_Write_ApplicationUnitObject("ListRef", &list);
    TxQELApplicationConnection r;
    RoundTrip(w, r);
    auto* got = r.XML_Read_ApplicationUnitObject<std::vector<std::string>>("ListRef");
    ASSERT_EQ(got, &list);
    EXPECT_EQ(r.XML_Read_ApplicationUnitObject<std::string>("ListRef"), nullptr);  // wrong type
    handle = r.XML_Read_ApplicationUnitWStr("ListRef");
    // The handle's text must not be a printed address.
    EXPECT_EQ(handle.find("0x"), std::string::npos);
  }
  EXPECT_EQ(xqel::HandleGet<std::vector<std::string>>(handle), nullptr);
  // A forged text resolves to nothing.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", static_cast<void*>(&list));
  EXPECT_EQ(xqel::HandleGet<std::vector<std::string>>(buf), nullptr);
}

TEST(Connection, ServerObjectResolvesOnlyInProcess) {
  TxQELServerObject so;
  TxQELApplicationConnection w;
  w.Set_xQELServerObject(&so);
  TxQELApplicationConnection r;
  RoundTrip(w, r);
  EXPECT_EQ(r.Get_xQELServerObject(), &so);
  std::string doc = w.XML_Write_AsWideString();
  auto pos = doc.find(so.Handle());
  // If the handle were not in the document, pos would be npos and replace would throw, so the test
  // cannot pass on an unchanged text.
  doc.replace(pos, so.Handle().size(), "Hforgedhandle");
  TxQELApplicationConnection f;
  ASSERT_TRUE(f.LoadRequest(doc));
  EXPECT_EQ(f.Get_xQELServerObject(), nullptr);
}

TEST(Connection, TagWritersNest) {
  TxQELApplicationConnection w;
  w.XML_Write_ApplicationTagStart("Outer", true);
  // Has to follow the start tag directly, before a child element is written into Outer.
  w.XML_Write_ApplicationAttribute("a", "1");
  w.XML_Write_ApplicationUnitWStr("Inner", "v");
  w.XML_Write_ApplicationTagStop();
  w.XML_Write_ApplicationUnitWStr("After", "w");
  TxQELApplicationConnection r;
  RoundTrip(w, r);
  EXPECT_EQ(r.XML_Read_Text("Outer/@a"), "1");
  EXPECT_EQ(r.XML_Read_Text("Outer/Inner/@Value"), "v");
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("After"), "w");
  // The relative paths above start at the ApplicationParameter element; this absolute one reaches
  // the same node.
  EXPECT_EQ(r.XML_Read_Text("/xQEL:Document/xQEL:ApplicationParameter/Outer/Inner/@Value"), "v");
}

TEST(Connection, ExecuteWithoutHookAnswersNotAvailable) {
  // The hook is shared by the whole process, so it is put back at the end. The checks between are
  // EXPECTs, which do not return early and skip that.
  auto saved = xQELRunStandAlone_ProcedureWrapper.exchange(nullptr);
  TxQELApplicationConnection c;
  c.Set_xQELReceiver("Anything");
  EXPECT_FALSE(c.XML_Execute());
  EXPECT_EQ(c.Get_Err().Code, 14);
  xQELRunStandAlone_ProcedureWrapper.store(saved);
}
