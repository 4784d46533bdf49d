/*
 * Runs a frame service built from the tree page and a recording probe part, and checks the order
 * of the calls the parts get, where their output lands in the answer, and what is left when a part
 * throws. The probe appends a record to g_calls at the end of each call that it completes, and the
 * tests read the list after the request has returned. Two global flags make the probe throw while
 * it opens or renders. The fixture puts the probe and the frame under the service names that the
 * requests use and resets records and flags before each test.
 */
#include "pages/FrameProtocol.h"
#include "pages/Register.h"
#include "tests/catalog/SampleCatalog.h"

using xqel::test::SampleCatalog;
using namespace xqel::pages;

namespace {

// What the probe part saw, call by call.
struct ProbeCall {
  TPartCall kind;
  std::string treeService, compute;
  // The first two are not exclusive: a standalone call has both set, a rendering call neither.
  bool opening, closing, embedded, hasCaller;
};
// Global because the tests never hold the service object themselves. An Execute that is left by an
// exception adds nothing, since the push is its last step.
std::vector<ProbeCall> g_calls;
bool g_failRendering = false;
bool g_failOpening = false;

class ProbePartService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    // The two trailing false values are embedded and hasCaller, which are filled in further down.
    ProbeCall call{PartCallKind(c), {}, c.XML_Read_ApplicationUnitWStr("Compute"), IsOpeningCall(), IsClosingCall(),
                   false, false};
    switch (call.kind) {
      case TPartCall::Opening:
        // Throws before the partners are read, so a failed opening leaves partners_ at its
        // defaults and no record.
        if (g_failOpening) throw std::runtime_error("cannot open");
        ReadPartners(c, partners_);
        break;
      case TPartCall::Rendering:
        RenderEmbedded(c, [&] {
          // Read inside the callback, because the flag is wanted as it stands while the part
          // writes its content.
          call.embedded = c.Get_xQELEmbeddedRendering();
          if (g_failRendering) throw std::runtime_error("cannot render");
          // Writes a name that only the opening call has read, so the content shows whether both
          // calls reached the same instance.
          c.XML_Write_ApplicationUnitWStr("ProbeContent", partners_.TreeService);
        });
        break;
      default: break;
    }
    call.treeService = partners_.TreeService;
    call.hasCaller = partners_.CallerService != nullptr;
    g_calls.push_back(call);
  }

 private:
  // Has to outlive a single Execute: the opening call fills it, the rendering and closing calls
  // use it.
  TPartPartners partners_;
};

// A frame with the tree and the probe as its parts.
class TestFrameService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::vector<TFramePart> parts;
    // The order of the parts decides the order of their content: first the tree's, then the
    // probe's.
    parts.emplace_back(c, "QEL3WebTreeV1", "TreeService");
    parts.emplace_back(c, "QEL3WebListViewV1", "ListViewService");
    // DetailViewService is named here although the frame has no such part. The last argument hands
    // the node on as text, for example "CurrentNode=17".
    RunFrameParts(*this, c, parts, {"TreeService", "ListViewService", "DetailViewService"},
                  {"CurrentNode=" + c.XML_Read_ApplicationUnitWStr("CurrentNode")});
    // Written after the parts have run, so this unit comes last in the answer.
    c.XML_Write_ApplicationUnitWStr("FrameOwn", "last");
  }
};

void ProbeEntry(const std::string& in, std::string& out) { XML_Execute_System<ProbePartService>("QEL3WebListViewV1", in, out); }
void FrameEntry(const std::string& in, std::string& out) { XML_Execute_System<TestFrameService>("QEL3WebMainV1", in, out); }

class FrameProtocol : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterPagesServices();
    xqel::RegisterServiceEntry("QEL3WebListViewV1", &ProbeEntry);
    xqel::RegisterServiceEntry("QEL3WebMainV1", &FrameEntry);
    inst_.WriteFile("settings/QEL3WebTreeV1.xml", "<xQELSettings><TreeType>Normal</TreeType></xQELSettings>");
    // The cache outlives a test, so settings read earlier could otherwise hide the file just
    // written.
    xqel::SettingsCacheClear();
    g_calls.clear();
    g_failRendering = g_failOpening = false;
  }
  void TearDown() override {
    xqel::RegisterServiceEntry("QEL3WebListViewV1", nullptr);
    xqel::RegisterServiceEntry("QEL3WebMainV1", nullptr);
    SampleCatalog::TearDown();
  }
};

}  // namespace

TEST_F(FrameProtocol, PartsWriteIntoTheFramesAnswerBetweenOpeningAndClosing) {
  TxQELApplicationConnection a;
  Call("QEL3WebMainV1", Request({{"CurrentNode", "17"}}, "ENGB"), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  // The tree's content, then the probe's, then the frame's own units.
  auto units = a.XML_Read_ApplicationUnits();
  ASSERT_GE(units.size(), 6u);
  EXPECT_EQ(units[0].first, "LastSearchStringList");
  EXPECT_EQ(a.XML_Read_Text("CurrentNode/@Name"), "Push-in fittings");
  EXPECT_EQ(units[units.size() - 2].first, "ProbeContent");
  EXPECT_EQ(units.back().first, "FrameOwn");
  EXPECT_EQ(xqel::OpenServiceInstanceCount(), 0u);

  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].kind, TPartCall::Opening);
  EXPECT_TRUE(g_calls[0].opening);
  EXPECT_FALSE(g_calls[0].closing);
  EXPECT_TRUE(g_calls[0].hasCaller);
  // Only the length is compared, because the name differs from request to request: 11 characters
  // of the key and 33 more make 44.
  EXPECT_EQ(g_calls[0].treeService.size(), std::string("TreeService").size() + 33);
  EXPECT_EQ(g_calls[1].kind, TPartCall::Rendering);
  EXPECT_EQ(g_calls[1].compute, "-1");
  EXPECT_TRUE(g_calls[1].embedded);
  EXPECT_FALSE(g_calls[1].opening || g_calls[1].closing);
  EXPECT_EQ(g_calls[2].kind, TPartCall::Closing);
  EXPECT_TRUE(g_calls[2].closing);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ProbeContent"), g_calls[0].treeService);

  // A second frame request opens fresh instances with a fresh opening id.
  TxQELApplicationConnection b;
  Call("QEL3WebMainV1", Request({{"CurrentNode", "2"}}, "ENGB"), b);
  // The list is not cleared between the requests, so the second one's calls stand at 3 to 5.
  ASSERT_EQ(g_calls.size(), 6u);
  EXPECT_NE(g_calls[3].treeService, g_calls[0].treeService);
  EXPECT_EQ(b.XML_Read_Text("CurrentNode/@Name"), "Round cylinders");
}

TEST_F(FrameProtocol, FailuresStillCloseEveryOpenedPart) {
  // A part that fails to render: its place holds a notice, the other parts
  // and the frame's own units are still there.
  g_failRendering = true;
  TxQELApplicationConnection a;
  Call("QEL3WebMainV1", Request({{"CurrentNode", "17"}}, "ENGB"), a);
  // A failed rendering stays the matter of its part and does not turn the whole answer into an
  // error.
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_Text("PartFailed/@Service"), "QEL3WebListViewV1");
  EXPECT_EQ(a.XML_Read_Text("CurrentNode/@Name"), "Push-in fittings");
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("ProbeContent"));
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("FrameOwn"), "last");
  EXPECT_EQ(g_calls.back().kind, TPartCall::Closing);
  EXPECT_EQ(xqel::OpenServiceInstanceCount(), 0u);

  // A part that fails to open: the parts opened before it are closed too.
  g_failRendering = false;
  g_failOpening = true;
  Call("QEL3WebMainV1", Request({{"CurrentNode", "17"}}), a);
  // Unlike a failed rendering, a failed opening is an error of the whole answer. The tree stands
  // before the probe in the list and was already open, so the count of zero below covers it.
  EXPECT_TRUE(a.Get_ErrHas());
  EXPECT_EQ(xqel::OpenServiceInstanceCount(), 0u);
}

TEST_F(FrameProtocol, APartWithoutProtocolUnitsIsAStandalonePage) {
  TxQELApplicationConnection a;
  Call("QEL3WebListViewV1", Request({}), a);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].kind, TPartCall::Standalone);
  EXPECT_TRUE(g_calls[0].opening && g_calls[0].closing);
  // A Compute that is no true Boolean is no rendering call.
  Call("QEL3WebListViewV1", Request({{"Compute", "True-ish"}}), a);
  EXPECT_EQ(g_calls[1].kind, TPartCall::Standalone);
  // An instance id nobody opened runs as an ordinary call and keeps nothing.
  TxQELApplicationConnection call;
  call.Set_xQELReceiver("QEL3WebListViewV1");
  call.Set_xQELReceiverUserID("ListViewServiceUnknown");
  call.Set_xQELAction(xqel::kActionClose);
  call.XML_Write_ApplicationUnitBoolean("EndingParameter", true);
  call.XML_Execute();
  EXPECT_EQ(g_calls.back().kind, TPartCall::Closing);
  EXPECT_EQ(xqel::OpenServiceInstanceCount(), 0u);
}
