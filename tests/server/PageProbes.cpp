/*
 * Registers small services under real service names, so that page requests get predictable
 * answers, failures and byte streams. Entry turns a service class into a plain function of the
 * form the registry takes, and hands over a factory that makes a new service object. The counters
 * behind ProbeStats are shared by the whole process; the start page probe updates them and
 * RegisterPageProbes sets them to zero before it registers the entries.
 */
#include "tests/server/PageProbes.h"

#include <thread>

#include "framework/ApplicationConnection.h"
#include "framework/DatabaseBusy.h"
#include "framework/MemoryStream.h"
#include "framework/RequestWrapper.h"
#include "framework/ServerObject.h"
#include "framework/Service.h"

namespace xqel::test {

namespace {

class StartPageProbe : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    auto& stats = ProbeStats();
    int now = ++stats.Running;
    // Raises the maximum without a lock. A failed exchange loads the current maximum into seen, so
    // the loop tries again only while now is still larger. With now 2 and seen 1 it stores 2; if
    // another thread has stored 3 meanwhile, seen becomes 3 and the loop ends.
    int seen = stats.MaxRunning.load();
    while (now > seen && !stats.MaxRunning.compare_exchange_weak(seen, now)) {
    }
    ++stats.Calls;
    // Give a second request the chance to overlap if the front end let it.
    std::this_thread::yield();
    // Read before the first write, so that the In_ copies show what the request carried and not
    // this probe's own values. The prefix keeps a request unit called Session apart from the
    // Session written here.
    auto units = c.XML_Read_ApplicationUnits();
    c.XML_Write_ApplicationUnitWStr("Session", Get_xQELSessionID());
    c.XML_Write_ApplicationUnitWStr("Language", Get_xQELLanguage());
    c.XML_Write_ApplicationUnitWStr("Country", Get_xQELCountry());
    c.XML_Write_ApplicationUnitWStr("Profiles", Get_xQELProfileIDs());
    TxQELServerObject* so = Get_xQELServerObject();
    c.XML_Write_ApplicationUnitWStr("StartServer", so ? so->Get_StartServer() : std::string("none"));
    c.XML_Write_ApplicationUnitWStr("Host", xQELServerVariable("HTTP_HOST"));
    c.XML_Write_ApplicationUnitWStr("RemoteUser", xQELServerVariable("HTTP_REMOTE_USER"));
    c.XML_Write_ApplicationUnitWStr("ObjResolved",
                                    c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Obj") ? "1" : "0");
    for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr("In_" + n, v);
    c.Set_xQELHTMLTransformer("Probe/probe.sxt");
    --stats.Running;
  }
};

// Fails with the error code of its unit Code; with Changed=1 it has first
// carried out what its request asked for, with Redirect it answers that
// address, and with Held=1 its database was held by another program.
class FailingProbe : public TxQELService {
 public:
  // The order matters: the change is noted and the redirect set before anything is thrown, so the
  // front end meets them together with the failure. Held=1 takes precedence over Code, and without
  // a Code the error is 500.
  void Execute(TxQELApplicationConnection& c) override {
    if (c.XML_Read_ApplicationUnitWStr("Changed") == "1") xqel::NoteRunChangeStored();
    const std::string to = c.XML_Read_ApplicationUnitWStr("Redirect");
    if (TJASPMTSObject* w = xQELServerObject_Wrapper(Get_xQELServerObject()); w && !to.empty()) w->Redirect(to);
    if (c.XML_Read_ApplicationUnitWStr("Held") == "1") throw xqel::DatabaseBusyError("/nowhere/QEL3Run.sqlite");
    throw ExQELError(static_cast<int>(c.XML_Read_ApplicationUnitInt("Code", 500)), "Probe failure");
  }
};

class PDFProbe : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection&) override {
    TJASPMTSObject* w = xQELServerObject_Wrapper(Get_xQELServerObject());
    if (!w) throw ExQELError(500, "no wrapper");
    w->BinaryWrite("application/pdf", "%PDF-1.4 probe");
  }
};

class BlobProbe : public TxQELService {
 public:
  // The bytes go into the stream object that the caller named in the unit Stream; the answer
  // itself carries just the type and the file name. BlobInfo "abc" yields the nine bytes
  // "GIF89aabc".
  void Execute(TxQELApplicationConnection& c) override {
    auto* stream = c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Stream");
    if (!stream) throw ExQELError(500, "no stream");
    std::string bytes = "GIF89a" + c.XML_Read_ApplicationUnitWStr("BlobInfo");
    stream->Write(bytes.data(), bytes.size());
    c.XML_Write_ApplicationUnitWStr("Mime", "image/gif");
    const std::string name = c.XML_Read_ApplicationUnitWStr("FileName");
    c.XML_Write_ApplicationUnitWStr("AsFileAttachment", name.empty() ? "photo.gif" : name);
  }
};

template <class S>
void Entry(const std::string& request, std::string& answer, const char* name) {
  XML_Execute_System(false, name, [] { return std::unique_ptr<TxQELService>(new S()); }, nullptr, request, answer);
}

void StartPage(const std::string& in, std::string& out) { Entry<StartPageProbe>(in, out, "QEL3WebStartPageV1"); }
void Info(const std::string& in, std::string& out) { Entry<FailingProbe>(in, out, "QEL3WebInfoV1"); }
void PDF(const std::string& in, std::string& out) { Entry<PDFProbe>(in, out, "QEL3WebPDFPrintV1"); }
void Photo(const std::string& in, std::string& out) { Entry<BlobProbe>(in, out, "QEL3WebPhotoViewV1"); }

}  // namespace

PageProbeStats& ProbeStats() {
  // A local static is built on first use, and C++ makes that safe when several request threads
  // arrive at once.
  static PageProbeStats stats;
  return stats;
}

void RegisterPageProbes() {
  ProbeStats().Running = 0;
  ProbeStats().MaxRunning = 0;
  ProbeStats().Calls = 0;
  RegisterServiceEntry("QEL3WebStartPageV1", &StartPage);
  RegisterServiceEntry("QEL3WebInfoV1", &Info);
  RegisterServiceEntry("QEL3WebPDFPrintV1", &PDF);
  RegisterServiceEntry("QEL3WebPhotoViewV1", &Photo);
}

// The registry outlives a single test, so the entries are replaced by null. This list has to name
// the same services as RegisterPageProbes.
void UnregisterPageProbes() {
  for (const char* n : {"QEL3WebStartPageV1", "QEL3WebInfoV1", "QEL3WebPDFPrintV1", "QEL3WebPhotoViewV1"})
    RegisterServiceEntry(n, nullptr);
}

}  // namespace xqel::test
