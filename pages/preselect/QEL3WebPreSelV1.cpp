/*
 * Serves the pre-selector page: it writes the start information, stores hint and history values in
 * the session, returns one script as a blob, and generates script files on disk. Execute picks the
 * branch; for scripts, TServiceSource fetches rows from the database service, CompilePreSelScript
 * turns them into text, and WriteFileAtomically puts the text in place. A TGeneration carries the
 * settings, log and outcome of one run through these steps, and its progress object is shared with
 * the progress window. Cancelling works by exception: each fetch first asks CheckCancel. A failed
 * or cancelled step sets runState to 0, which stops the loops that follow.
 */
#include "pages/preselect/QEL3WebPreSelV1.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Folders.h"
#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/Service.h"
#include "framework/ServerStop.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Threads.h"
#include "framework/Trace.h"
#include "pages/preselect/GenerateProgress.h"
#include "pages/preselect/PreSelCompiler.h"
#include "pages/preselect/PreSelPageLogic.h"
#include "platform/Atoms.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "support/CatalogClients.h"
#include "support/CatalogConst.h"
#include "support/CatalogSession.h"
#include "support/OutsideWaits.h"
#include "support/PriceMasks.h"
#include "support/ProfileUserHelpers.h"
#include "support/TextHelpers.h"

namespace xqel::preselect {

namespace fs = std::filesystem;

std::string ConfiguredOutputFolder() {
  TxQELFile s("QEL3WebPreSelV1");
  std::string f = Trim(s.ReadSimple("PreSel/JSOutputDirectory"));
  return f.empty() ? xQELGetApplicationsWWW_DataDir() + "/data/PreSel" : NormalizeSeparators(f);
}
// Without a setting of its own the page folder is the output folder, so the parameter file then
// lies beside the scripts.
std::string ConfiguredPageFolder() {
  TxQELFile s("QEL3WebPreSelV1");
  std::string f = Trim(s.ReadSimple("PreSel/PreSelHTMLDirectory"));
  return f.empty() ? ConfiguredOutputFolder() : NormalizeSeparators(f);
}
namespace {
// Guards gObserver, which may be set on one thread while a generation on another reads it.
std::mutex gObserverLock;
std::function<void(TGenerateProgress&)> gObserver;
}  // namespace

void SetGenerationObserver(std::function<void(TGenerateProgress&)> observer) {
  std::lock_guard lock(gObserverLock);
  gObserver = std::move(observer);
}

// Copies the observer under the lock and calls it after the lock is released. An observer may
// therefore take long or call SetGenerationObserver itself without a deadlock.
void NotifyGenerationObserver(TGenerateProgress& progress) {
  std::function<void(TGenerateProgress&)> observer;
  {
    std::lock_guard lock(gObserverLock);
    observer = gObserver;
  }
  if (observer) observer(progress);
}

std::string ConfiguredLogFolder() {
  TxQELFile s("QEL3WebPreSelV1");
  std::string f = Trim(s.ReadSimple("PreSel/LogDirectory"));
  return f.empty() ? xQELGetTraceDir() : NormalizeSeparators(f);
}

}  // namespace xqel::preselect

namespace {

using namespace xqel::preselect;
using xqel::Trim;
namespace fs = std::filesystem;

constexpr const char* kService = "QEL3WebPreSelV1";
constexpr const char* kRegistryKey = "\\Software\\Orvex\\xQEL\\Applications\\QEL3WebPreSelV1";
constexpr const char* kPageTexts =
    "~CAD_ValueRange;~Close;~Engineering;~FileOpen;~HIN_MAIN_SIZER;~PreSelHint;~PreSelHint_Edit1;~PreSelHint_Edit2;"
    "~PreSelHint_Edit3;~PreSelHint_Edit4;~PreSelHint_Edit5;~PreSelHint_EditUnit;~PreSelHint_Feature;"
    "~PreSelHint_FeatureSort;~PreSelHint_FeatureValue1;~PreSelHint_FeatureValue2;~PreSelHint_FeatureToggle;"
    "~PreSelStop;~Reset";

// The page options, built again whenever the settings change.
class TPreSelParameters : public TxQELGlobalClass {
 public:
  std::string Options(const TxQELFile& settings) {
    std::lock_guard lock(m_);
    // Read before the options are built: if the settings change meanwhile, the older number is
    // stored and the next call builds again.
    auto generation = xqel::SettingsGeneration();
    auto today = std::chrono::floor<std::chrono::days>(xqel::GetClock().Now());
    if (!valid_ || generation != generation_ || today != day_) {
      options_ = OptionCharacters(settings, xqel::GetClock().Now());
      generation_ = generation;
      day_ = today;
      valid_ = true;
    }
    return options_;
  }

 private:
  // Guards the fields below, since one object is kept under a name and requests on several threads
  // may ask it at once.
  std::mutex m_;
  bool valid_ = false;
  std::uint64_t generation_ = 0;
  std::chrono::sys_days day_{};
  std::string options_;
};

// Names a global value per thread. Parallel generations would otherwise clear or read each other's
// error text.
std::string ErrorValueName() { return "QEL3DBPreSelV1-Error" + std::to_string(xQELCurrentThreadId()); }

// Compares resolved paths, so "/data/x/../PreSel" equals "/data/PreSel". weakly_canonical accepts
// a folder that does not exist yet, and a path that cannot be resolved counts as different.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code e1, e2;
  auto pa = fs::weakly_canonical(fs::path(xqel::NormalizeSeparators(a)), e1);
  auto pb = fs::weakly_canonical(fs::path(xqel::NormalizeSeparators(b)), e2);
  return !e1 && !e2 && pa == pb;
}

// Writes a file whole: to a temporary name first, then renamed into place,
// so a reader never sees half a script and a failure leaves the old one.
void WriteFileAtomically(const std::string& path, const std::string& content) {
  // The temporary file lies in the target's own folder, so the rename stays within one file
  // system. The thread number keeps two writers of the same script from sharing one temporary
  // file.
  std::string tmp = path + ".tmp" + std::to_string(xQELCurrentThreadId());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closed before the check, because a full disk may show up only when the buffered rest is
    // written.
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("Cannot write file " + path);
    }
  }
  std::error_code ec;
  // The scripts are files of the installation that every page loads, not the
  // user's own: readable as the build's are, whatever the server's umask.
  fs::permissions(tmp,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace, ec);
  // Replaces an existing file in one step. The call sets ec anew, so a permission change that
  // failed does not fail the write.
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("Cannot write file " + path);
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read file " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Derives from runtime_error so that the ordinary handlers catch it as well. They tell a cancel
// from a failure by progress->Cancelled(), not by this type.
struct TCanceled : std::runtime_error {
  TCanceled() : std::runtime_error("Canceled by user") {}
};

// One generation: what the request asked for and how far it got.
struct TGeneration {
  // The settings are filled in by Generate before any work starts; the worker thread then uses the
  // same object by reference.
  std::string requestedOperation;
  std::string language, subset, psid;
  std::string outputFolder, logFile, binDir, pathPS, pathNormal, featureValueTable = "X_FEATUREVALUES";
  std::string pageDir, pathTRB, pathTRG, bxhUrl;
  bool shortenFloats = true, showProgress = false, trace = false;
  // Counts the lines logged; the first one also writes the paths of the run into the log file.
  int logCount = 0;
  // loggingOff makes Log do nothing at all, while silent merely keeps message windows away.
  bool loggingOff = false, silent = false;
  // 1 while all is well, 0 after a failure or a cancel. It is never set back to 1 and is reported
  // in the end as GenerateFlag.
  std::atomic<int> runState{1};
  // Shared ownership, because the progress window's timer still reads it for a moment after the
  // request and its TGeneration are gone.
  std::shared_ptr<TGenerateProgress> progress = std::make_shared<TGenerateProgress>();
  // Steps and maximum are counted just when this is set; without a progress thread the reported
  // progress gets neither.
  bool withThread = false;
  std::vector<std::string> messages;  // every log line, for the answer
  std::mutex messagesLock;
};

class TQEL3WebPreSelV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebPreSelV1DataModule() : TxQELCustomDataModule(kService) {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebPreSelV1\\xQEL.sxt";
  }
};

class TQEL3WebPreSelV1Service;

// The compiler's rows, read from QEL3DBPreSelV1 in-process on this thread.
class TServiceSource : public TPreSelSource {
 public:
  // The service and the connection are held by reference and must outlive the source. g may be
  // null, as for the start information: the database paths are then sent empty and there is no
  // cancel check.
  TServiceSource(TQEL3WebPreSelV1Service& s, TGeneration* g, TxQELApplicationConnection& c, bool generateAll,
                 std::string language, std::string subset, std::string psid)
      : s_(s), g_(g), c_(c), all_(generateAll), language_(std::move(language)), subset_(std::move(subset)),
        psid_(std::move(psid)) {}

  void Fill(const std::string& operation, const std::string& nodeIdList, TxQELCustomDataSet& rows) override;
  std::string NodeStyle(const std::string& nodeId) override;
  // Set by the caller before Fill and sent with GetAvailablePreSelectorsForNode alone.
  std::string NodeId;

 private:
  TQEL3WebPreSelV1Service& s_;
  TGeneration* g_;
  TxQELApplicationConnection& c_;
  bool all_;
  std::string language_, subset_, psid_;
};

class TQEL3WebPreSelV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebPreSelV1DataModule>();
  }

  // BlobInfo is looked at first, so a blob request never reaches the operations. An empty
  // operation means the page itself; an unknown one is traced and answered with error 400.
  void Execute(TxQELApplicationConnection& c) override {
    std::string blob = c.XML_Read_ApplicationUnitWStr("BlobInfo");
    if (!blob.empty()) return ServeBlob(c, blob);
    std::string op = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    if (op == "PreSelHintDeActivate") {
      QEL3ProfileUtils::SetSessionVarValues(this, "PreSelHintDeActivated", "1", "@;@;");
    } else if (op == "PreSelStoreHistory") {
      std::string history = c.XML_Read_ApplicationUnitWStr("PreSelHistory");
      // A history of another form is dropped without an error, and the session keeps the value it
      // had.
      if (HistoryAcceptable(history)) QEL3ProfileUtils::SetSessionVarValues(this, "PreSelHistory", history, "@;@;");
    } else if (op == "GenerateSomeJS" || op == "GenerateAllJS") {
      Generate(c, op);
    } else if (op.empty()) {
      if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebPreSelV1\\xQEL.sxt");
      // The template is set even when the pre-selector is switched off; the page then just gets no
      // start information.
      if (DataModule().xQELFile.ReadSimple("PreSel/PreSelActivated") == "1") StartInformation(c);
    } else {
      xQELDS(std::string(kService) + ": Invalid 'WantedOperation' \"" + op + "\"", 3);
      throw ExQELError(400, "Invalid 'WantedOperation'");
    }
  }

  // The log of a generation: counted lines with a time stamp, into the
  // configured log file, the trace and the answer.
  void Log(TGeneration& g, const std::string& text, bool isError) {
    // Checked first so that a log file that failed once is not tried again by later lines.
    if (g.loggingOff) return;
    ++g.logCount;
    auto now = xqel::GetClock().Now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The milliseconds within the current second: the remainder of the time since the epoch, as
    // std::tm has no field for them.
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d.%03d: ", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    xQELDS(std::string(kService) + ": " + text, isError ? 3 : 0);
    {
      std::lock_guard lock(g.messagesLock);
      g.messages.push_back(text);
    }
    if (!g.logFile.empty()) {
      std::string lines;
      if (g.logCount == 1) {
        if (!g.binDir.empty()) lines += stamp + std::string("Path to xQEL-Binaries: ") + g.binDir + "\r\n";
        if (!g.outputFolder.empty()) lines += stamp + std::string("Path to Outputdirectory: ") + g.outputFolder + "\r\n";
        if (!g.pathPS.empty()) lines += stamp + std::string("Path to MDB-PS: ") + g.pathPS + "\r\n";
        if (!g.pathNormal.empty()) lines += stamp + std::string("Path to MDB-Normal: ") + g.pathNormal + "\r\n";
      }
      lines += stamp + text + "\r\n";
      // Opened in append mode and closed again for each entry, so the lines written so far are in
      // the file whatever happens to the run later.
      std::ofstream out(g.logFile, std::ios::binary | std::ios::app);
      out << lines;
      out.close();
      if (!out) {
        std::string m = "Logging not possible for file '" + g.logFile + "'";
        // Set before the throw: the handlers that catch this error call Log themselves and would
        // otherwise throw a second time out of their catch blocks.
        g.loggingOff = true;
        if (!g.silent && !xqel::platform::UserInterfaceGuardArmed()) JUserExtMessage(m, "Message from xQEL: QEL3WebPreSelV1");
        throw std::runtime_error(m);
      }
    } else if (isError && !g.silent && !xqel::platform::UserInterfaceGuardArmed()) {
      // Once a stop has begun no message window opens (one would end the
      // program before this page is answered): the line is in the trace and
      // in the answer's log.
      JUserExtMessage(stamp + text, "Message from xQEL: QEL3WebPreSelV1");
    }
  }

  // Called from Fill before each fetch, so a cancel takes effect at the next database read and not
  // in the middle of one. It leaves by exception, which unwinds the compiler as well.
  void CheckCancel(TGeneration* g) {
    if (!g) return;
    // A stop of the server cancels a generation as its Cancel button would,
    // so that its page answers within the stop's bound.
    if (xqel::xQELServerStopping()) g->progress->Cancel();
    if (g->progress->Cancelled()) throw TCanceled();
  }

 private:
  // ---- start information --------------------------------------------------
  void StartInformation(TxQELApplicationConnection& c) {
    bool embedded = c.Get_xQELEmbeddedRendering();
    c.Set_xQELEmbeddedRendering(true);
    // Puts the former rendering mode back on each way out, also when a fetch below throws.
    struct Restore {
      TxQELApplicationConnection& c;
      bool v;
      ~Restore() { c.Set_xQELEmbeddedRendering(v); }
    } restore{c, embedded};

    auto params = std::static_pointer_cast<TPreSelParameters>(
        xqel::ObjectsGetOrCreate("PreSelParameters", [] { return std::make_shared<TPreSelParameters>(); }));
    std::string options = params->Options(DataModule().xQELFile);
    std::string session = xqel::catalog::SessionVarValues(*this, "PreSelHintDeActivated@;@;PreSelHistory", "@;@;", "@;@;");
    auto sessionItems = xqel::Split(session, "@;@;");
    std::string hintOff = sessionItems.size() > 0 ? sessionItems[0] : std::string();
    std::string history = sessionItems.size() > 1 ? sessionItems[1] : std::string();
    std::string seps = xqel::catalog::ProfileValues(*this, "sysThousandSeparator;sysDecimalSeparator", ".;,", ";");
    auto sepItems = xqel::Split(seps, ";");
    // The profile may give fewer than two items; the resize makes both indexes below valid, with
    // empty texts for what is missing.
    sepItems.resize(2);
    const TNumberMarks marks = ReadableNumberMarks(sepItems[0], sepItems[1], c.Get_xQELLanguage());
    const std::string ts = marks.Thousand, ds = marks.Decimal;
    c.XML_Write_ApplicationUnitBoolean("PreSelActivated", true);
    // The page reads this by position too: after the 16 option characters comes "1" while the hint
    // has not been switched off in this session, else "0", and then the thousand and decimal
    // marks.
    c.XML_Write_ApplicationUnitWStr("PreSelOptions", options + (hintOff.empty() ? "1" : "0") + ts + ds);
    std::string subset = xqel::catalog::PartNoSubsetID(*this);
    c.XML_Write_ApplicationUnitWStr("PreSelSubsetID", subset);
    // Checked again on the way out, so a session value that did not come through
    // PreSelStoreHistory is held to the same form.
    if (!history.empty() && HistoryAcceptable(history)) c.XML_Write_ApplicationUnitWStr("PreSelHistory", history);
    // The page's own address may name a pre-selector to open.
    for (const char* name : {"PreSelID", "PreSelPS"}) {
      std::string v = KeepIfDigits(Trim(c.XML_Read_ApplicationUnitWStr(name)));
      if (!v.empty()) c.XML_Write_ApplicationUnitWStr(name, v);
    }

    std::string node = KeepIfDigits(Trim(c.XML_Read_ApplicationUnitWStr("NodeId")));
    // Node 0 is treated like no node at all.
    if (node == "0") node.clear();
    // Without a TGeneration, language is the one setting this source needs here; subset and
    // pre-selector stay empty because the query goes by node.
    TServiceSource source(*this, nullptr, c, false, c.Get_xQELLanguage(), "", "");
    source.NodeId = node;
    TxQELCustomDataSet rows;
    source.Fill("GetAvailablePreSelectorsForNode", "", rows);

    TActionContext cx;
    cx.online = !xQELRuntimeModus_Offline();
    TxQELFile applications("QEL3Applications");
    cx.supportPortalPattern = applications.ReadSimple("SupportPortalPreSelURL");
    cx.binDir = xQELGetApplicationsBinDir();
    cx.language = c.Get_xQELLanguage();
    std::vector<TCallMapping> mappings;
    bool mappingsRead = false;

    auto base = c.CurrentOutputNode().AppendChild("xQELDataset");
    base.SetAttr("Name", "PreSel_StartInfo");
    auto rowdata = base.AppendChild("DATAPACKET").AppendChild("ROWDATA");
    const auto& names = QEL3Const_FieldNameTable();
    // Translates a column name to its element name without regard to case; a column that is not in
    // the table keeps its own name.
    auto element = [&](const std::string& column) {
      for (const auto& [col, elem] : names)
        if (xqel::IEquals(col, column)) return elem;
      return column;
    };
    for (rows.First(); !rows.Eof(); rows.Next()) {
      auto row = rowdata.AppendChild("ROW");
      for (const auto& f : rows.FieldNames()) {
        // These two columns are only input for the action worked out below and are not passed on
        // to the page.
        if (xqel::IEquals(f, "GROUP_") || xqel::IEquals(f, "CALL_")) continue;
        row.SetAttr(element(f), rows.FieldByName(f).AsString());
      }
      int group = static_cast<int>(rows.FieldByName("GROUP_").AsInteger(0));
      std::string action;
      if (group >= 1 && group <= 3) {
        // Mappings and locale are read once, at the first menu entry, so a page without such rows
        // does not read them. The locale has to be set before StartRowAction, which puts it into
        // the support portal address.
        if (!mappingsRead) {
          mappings = ReadCallMappings(applications, cx.online);
          cx.locale = xqel::catalog::ProfileValue(*this, "cmsLocale");
          mappingsRead = true;
        }
        action = StartRowAction(group, rows.FieldByName("CALL_").AsString(), mappings, cx);
        // A menu entry has no script of its own: without an action here it
        // cannot act, and the page must not offer it as a pre-selector.
        row.SetAttr("MenuEntry", "1");
      }
      // Written for each row; it is empty for a pre-selector and for a menu entry without an
      // action.
      row.SetAttr("Action", action);
    }
    xqel::catalog::WritePageTexts(*this, c, kPageTexts, "PROGRAM");
    xqel::catalog::WritePageTexts(*this, c, "~CBCur2", "PROFILER");
    xqel::catalog::WritePageTexts(*this, c, "~max;~min", "VACUUM");
    // The note of a menu entry that cannot act here.
    xqel::catalog::WritePageTexts(*this, c, "~PreSelEntryUnavailable", "PROGRAM");
  }

  // ---- a script as a blob ---------------------------------------------------
  void ServeBlob(TxQELApplicationConnection& c, const std::string& blob) {
    auto* stream = c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Stream");
    std::string psid = KeepIfDigits(Trim(JGetNthItemW(Trim(blob), 1, " ")));
    // Set before the checks, so an answer without a script still carries the type.
    c.XML_Write_ApplicationUnitWStr("Mime", "text/javascript");
    if (!stream || psid.empty()) return;
    // Logging is off here, so no log file is written and no window opens. A generation object is
    // passed all the same, because with null CheckCancel would not notice a stop of the server.
    TGeneration g;
    g.loggingOff = true;
    g.silent = true;
    g.requestedOperation = "BlobInfo";
    TServiceSource source(*this, &g, c, false, c.Get_xQELLanguage(), xqel::catalog::PartNoSubsetID(*this), psid);
    try {
      TCompileOptions o;
      o.psid = psid;
      // Compiled completely before the first byte goes to the stream, so a reader gets a whole
      // script or none.
      std::string script = CompilePreSelScript(source, o);
      stream->Write(script.data(), script.size());
    } catch (const std::exception& e) {
      // The stream keeps what was written: nothing.
      xQELDS(std::string(kService) + ": " + e.what(), 3);
    }
  }

  // ---- generation -----------------------------------------------------------
  void Generate(TxQELApplicationConnection& c, const std::string& op) {
    TGeneration g;
    g.requestedOperation = op;
    // Stays in the registry while the run goes on; the end of this method replaces it with 1 for
    // success or 0 for failure or cancel.
    xqel::platform::Registry(xqel::platform::RegistryHive::CurrentUser).WriteString(kRegistryKey, "GenerateFlag", "-2");
    JGlobalAddAtom("xQELConsole_ClearChacheDisabled");

    std::string logName = Trim(c.XML_Read_ApplicationUnitWStr("PathToLogfile"));
    g.binDir = c.XML_Read_ApplicationUnitWStr("PathToxQELBinaries");
    g.pathPS = c.XML_Read_ApplicationUnitWStr("PathToQEL3RUN_2K_PS");
    g.pathNormal = c.XML_Read_ApplicationUnitWStr("PathToQEL3RUN_2K_Normal");
    if (!Trim(g.pathNormal).empty()) UserCache_InsertOrUpdate("MDBExternal", g.pathNormal);
    g.featureValueTable = c.XML_Read_ApplicationUnitWStr("NameOfX_FEATUREVALUES", "X_FEATUREVALUES");
    g.shortenFloats = c.XML_Read_ApplicationUnitWStr("ShortenFloats", "1") != "0";
    g.showProgress = xqel::StrToIntDef(Trim(c.XML_Read_ApplicationUnitWStr("ShowProgress", "0")), 0) == 1;
    // Each value but "0" switches this on, an empty one included. A run then writes two scripts
    // per pre-selector, the plain one and the "T" variant.
    g.trace = c.XML_Read_ApplicationUnitWStr("TraceExecution") != "0";
    std::string outputAsked = c.XML_Read_ApplicationUnitWStr("JSOutputDirectory");
    g.language = c.XML_Read_ApplicationUnitWStr("PreSelLanguage");
    std::string pageAsked;
    // Subset, pre-selector and page folder belong to the single generation alone. For
    // GenerateAllJS pageDir stays empty and no parameter file is written.
    if (op == "GenerateSomeJS") {
      g.subset = c.XML_Read_ApplicationUnitWStr("PreSelSubsetID");
      g.psid = KeepIfDigits(c.XML_Read_ApplicationUnitWStr("PreSelPSID"));
      pageAsked = c.XML_Read_ApplicationUnitWStr("PreSel_HTML-Dir");
      if (!Trim(pageAsked).empty()) {
        g.pathTRB = c.XML_Read_ApplicationUnitWStr("PathToTRB");
        g.pathTRG = c.XML_Read_ApplicationUnitWStr("PathToTRG");
        g.bxhUrl = xQELURLDecode(c.XML_Read_ApplicationUnitWStr("BxhURL"));
      }
    }

    try {
      // Folders are the configured ones; a request may only repeat them.
      g.outputFolder = ConfiguredOutputFolder();
      // The folder from the request is compared and never used as a path itself; a blank one is
      // accepted and means the configured folder.
      if (!Trim(outputAsked).empty() && !SamePath(outputAsked, g.outputFolder))
        throw std::runtime_error("JSOutputDirectory is not the configured output folder: \"" + outputAsked + "\"");
      fs::create_directories(g.outputFolder);
      if (!logName.empty()) {
        // Just the last part of the name is kept: "a/b/run.log" becomes "run.log" in the
        // configured log folder.
        std::string file = fs::path(xqel::NormalizeSeparators(logName)).filename().string();
        if (file.empty() || file == "." || file == "..") throw std::runtime_error("Invalid PathToLogfile");
        fs::create_directories(ConfiguredLogFolder());
        g.logFile = ConfiguredLogFolder() + "/" + file;
      }
      if (!Trim(pageAsked).empty()) {
        g.pageDir = ConfiguredPageFolder();
        if (!SamePath(pageAsked, g.pageDir)) throw std::runtime_error("Invalid PreSel_HTML-Dir: \"" + pageAsked + "\"");
        fs::create_directories(g.pageDir);
        // Emptied before the run, so that after a failure the page does not find the parameters of
        // an earlier generation. WriteParameterFile fills it again once the scripts are written.
        WriteFileAtomically(g.pageDir + "/PreSelParameter.js", "");
      }
    } catch (const std::exception& e) {
      // Skips the run below but not the report: flag, progress and messages still go into the
      // answer.
      g.runState = 0;
      g.messages.push_back(e.what());
      xQELDS(std::string(kService) + ": " + e.what(), 3);
    }

    if (g.runState == 1) {
      if (g.showProgress) {
        g.withThread = true;
        // Returns false where no window can be shown. The work then still runs on the thread, but
        // Run leaves out its closing pause.
        bool window = ShowProgressWindow(g.progress, "Preparation of preselection in progress");
        // The worker does all the work; this request only waits for it, and
        // so the worker waits for locks within the request's bounds.
        const auto deadline = xqel::outside::BudgetDeadline();
        // g and c are captured by reference; that holds because join comes before either of them
        // ends.
        std::thread worker([this, &g, &c, op, window, deadline] {
          xqel::TxQELLockWaitRun lockWaits(deadline);
          Run(g, c, op, window);
          // Has to run on the worker itself, before it ends, as the call concerns the current
          // thread's database connections.
          xQELADODisconnectThread();
          // The window's timer looks for this and closes the window; it comes last so that the
          // window stays until the work is over.
          g.progress->Finish();
        });
        worker.join();
      } else {
        Run(g, c, op, false);
        g.progress->Finish();
      }
    }
    std::string flag = std::to_string(g.runState.load());
    xqel::platform::Registry(xqel::platform::RegistryHive::CurrentUser).WriteString(kRegistryKey, "GenerateFlag", flag);
    c.XML_Write_ApplicationUnitWStr("GenerateFlag", flag);
    c.XML_Write_ApplicationUnitWStr("GenerateProgress",
                                    std::to_string(g.progress->Position()) + "/" + std::to_string(g.progress->Maximum()));
    c.XML_Write_ApplicationUnitWStrL("GenerateLog", g.messages);
  }

  void Run(TGeneration& g, TxQELApplicationConnection& c, const std::string& op, bool window) {
    // Keeps standard exceptions from leaving this method. On the worker thread an escaping one
    // would end the whole program.
    try {
      if (op == "GenerateSomeJS") {
        GenerateSome(g, c);
      } else {
        GenerateAll(g, c);
      }
    } catch (const std::exception& e) {
      // Failures of the log itself end here.
      g.runState = 0;
      xQELDS(std::string(kService) + ": " + e.what(), 3);
    }
    // Keeps the full bar in sight for a moment before the window closes.
    if (window && g.runState == 1 && !g.progress->Cancelled())
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }

  // Both database files must be named and exist as regular files before any compiling starts. The
  // first one that fails is reported by throwing.
  void CheckPaths(TGeneration& g) {
    auto check = [](const std::string& path, const char* key) {
      if (Trim(path).empty()) throw std::runtime_error(std::string("\"") + key + "\" is empty.");
      std::string file = xqel::NormalizeSeparators(Trim(path));
      std::error_code ec;
      if (!fs::is_regular_file(fs::path(file), ec))
        throw std::runtime_error(std::string(key) + "=\"" + path + "\". File does not exist.");
    };
    check(g.pathPS, "PathToQEL3RUN_2K_PS");
    check(g.pathNormal, "PathToQEL3RUN_2K_Normal");
  }

  // Compiles one script into the output folder; false after a failure.
  bool CompileInto(TGeneration& g, TxQELApplicationConnection& c, const std::string& heading,
                   const std::string& language, const std::string& subset, const std::string& psid, bool trace,
                   const std::string& file, bool generateAll) {
    // Logged outside the try block, so a log file that cannot be written throws to the caller here
    // and is not reported as a failed compilation.
    Log(g, "GenerateSomeJS for " + heading + " SubsetID=" + subset + " PSID=" + psid +
               " TraceInfo=" + (trace ? "True" : "False") + " started.",
        false);
    // Failures end here: the caller sees false and runState 0, not an exception.
    try {
      TServiceSource source(*this, &g, c, generateAll, language, subset, psid);
      TCompileOptions o;
      o.psid = psid;
      o.trace = trace;
      o.shortenFloats = g.shortenFloats;
      std::string script = CompilePreSelScript(source, o);
      WriteFileAtomically(g.outputFolder + "/" + file, script);
      if (g.withThread) g.progress->Step();
      // Comes after the file is in place, so an observer can already read the script. An exception
      // from it counts as a failure of this compilation.
      NotifyGenerationObserver(*g.progress);
      Log(g, "GenerateSomeJS ended", false);
      return true;
    } catch (const std::exception& e) {
      // Asked of the progress object because a cancel arrives here like other exceptions. A cancel
      // also sets runState to 0; the difference lies in the wording of the log.
      bool cancelled = g.progress->Cancelled();
      g.runState = 0;
      Log(g, cancelled ? std::string(" *** ") + e.what() + " ***" : std::string(" *** Error in GenerateSomeJS: ") + e.what() + " ***",
          true);
      Log(g, cancelled ? "GenerateSomeJS ended: ok." : "GenerateSomeJS ended *** with error ***", !cancelled);
      return false;
    }
  }

  // Checks the paths, compiles the plain script and, with tracing, the "T" variant, and writes the
  // parameter file last. The language is fixed here, so the texts go into the script directly and
  // no neutral file is needed.
  void GenerateSome(TGeneration& g, TxQELApplicationConnection& c) {
    if (g.withThread) g.progress->SetMaximum(g.trace ? 2 : 1);
    try {
      CheckPaths(g);
    } catch (const std::exception& e) {
      g.runState = 0;
      Log(g, std::string(" *** Error in GenerateSomeJS: ") + e.what() + " ***", true);
      return;
    }
    // Variant 0 is the plain script and variant 1 the traced one. For language en, subset 3 and
    // pre-selector 120 the files are PreSel_en_3_120.js and PreSel_en_3_120T.js.
    for (int variant = 0; variant < (g.trace ? 2 : 1) && g.runState == 1; ++variant) {
      std::string suffix = variant ? "T" : "";
      CompileInto(g, c, "Language=" + g.language, g.language, g.subset, g.psid, variant == 1,
                  "PreSel_" + g.language + "_" + g.subset + "_" + g.psid + suffix + ".js", false);
    }
    // Written only after all scripts succeeded, so the page is not pointed at a script that was
    // not made.
    if (g.runState == 1 && !g.pageDir.empty()) WriteParameterFile(g, c);
  }

  // Fetches the caption and writes the values as JavaScript assignments. A failure here sets
  // runState to 0 although the scripts are already in place.
  void WriteParameterFile(TGeneration& g, TxQELApplicationConnection& c) {
    std::string caption;
    try {
      TServiceSource source(*this, &g, c, false, g.language, g.subset, g.psid);
      TxQELCustomDataSet rows;
      source.Fill("GetPSID_Text", "", rows);
      rows.First();
      // A pre-selector without a text row gets an empty caption, which is not an error.
      if (!rows.Eof()) caption = rows.FieldByName("TXT").AsString();
      auto slashes = [](const std::string& s) { return JsEscape(JStringReplaceW(s, "\\", "/")); };
      std::string t = "var PreSelSubSetID,PreSelID,Caption,JSDir,TraceFlag,PathToTRB,PathToTRG,BxhURL;\r\n";
      t += "PreSelSubSetID = '" + JsEscape(g.subset) + "';\r\n";
      t += "PreSelID = '" + JsEscape(g.psid) + "';\r\n";
      t += "Caption = '" + JsEscape(caption) + "';\r\n";
      t += "JSDir = '" + slashes(g.outputFolder) + "';\r\n";
      t += g.trace ? "TraceFlag = 'T';\r\n" : "TraceFlag = '';\r\n";
      // The optional paths are left out when blank; their variables are declared in the first line
      // and then stay undefined.
      if (!Trim(g.pathTRB).empty()) t += "PathToTRB = '" + slashes(g.pathTRB) + "';\r\n";
      if (!Trim(g.pathTRG).empty()) t += "PathToTRG = '" + slashes(g.pathTRG) + "';\r\n";
      if (!Trim(g.bxhUrl).empty()) t += "BxhURL = '" + slashes(g.bxhUrl) + "';\r\n";
      WriteFileAtomically(g.pageDir + "/PreSelParameter.js", t);
    } catch (const std::exception& e) {
      g.runState = 0;
      Log(g, " *** Error in GenerateSomeJS: Invalid PreSel_HTML-Dir: \"" + g.pageDir + "\" ***", true);
    }
  }

  // Returns one field of each row, trimmed and in row order; duplicates and blanks are kept.
  std::vector<std::string> Column(TServiceSource& source, const char* op, const char* field) {
    TxQELCustomDataSet rows;
    source.Fill(op, "", rows);
    std::vector<std::string> out;
    for (rows.First(); !rows.Eof(); rows.Next()) out.push_back(Trim(rows.FieldByName(field).AsString()));
    return out;
  }

  // Works in two stages to save compilations: each script is compiled once without language, then
  // each language is filled into copies of it as plain text. With 4 languages, 10 scripts mean 10
  // compilations and 40 fillings.
  void GenerateAll(TGeneration& g, TxQELApplicationConnection& c) {
    std::vector<std::string> neutralFiles;
    bool cancelled = false;
    try {
      Log(g, "GenerateAllJS started.", false);
      CheckPaths(g);
      TServiceSource lists(*this, &g, c, true, "", "", "");
      std::vector<std::string> languages;
      // A request may name languages, as in "de;en"; a blank value means the languages the
      // database lists. Blank items between semicolons are skipped.
      if (!Trim(g.language).empty()) {
        for (const auto& l : xqel::Split(g.language, ";"))
          if (!Trim(l).empty()) languages.push_back(KeepNameChars(Trim(l)));
      } else {
        languages = Column(lists, "GenerateAllJS_AllLanguages", "LNGID_");
      }
      std::vector<std::string> subsets, psids;
      // The round trip through a number gives each id one spelling for the file names: "007"
      // becomes "7".
      for (const auto& s : Column(lists, "GenerateAllJS_AllSubsetIDs", "SUBSETID_"))
        subsets.push_back(std::to_string(xqel::StrToIntDef(s, 0)));
      for (const auto& p : Column(lists, "GenerateAllJS_AllPSIDs", "ID_"))
        psids.push_back(std::to_string(xqel::StrToIntDef(p, 0)));
      int variants = g.trace ? 2 : 1;
      if (g.withThread)
        g.progress->SetMaximum(static_cast<int>(languages.size() + subsets.size() * psids.size() * variants));

      for (const auto& s : subsets)
        for (const auto& p : psids) {
          // Leaves the inner loop only; the outer one goes on, but each further pass breaks here
          // at once.
          if (g.runState != 1) break;
          CheckCancel(&g);
          for (int v = 0; v < variants && g.runState == 1; ++v) {
            std::string file = "PreSel_NOLANG_" + s + "_" + p + (v ? "T" : "") + ".js";
            // Noted before the compilation, so the removal at the end covers a file whose step
            // failed after writing it.
            neutralFiles.push_back(file);
            CompileInto(g, c, "all languages", "", s, p, v == 1, file, true);
          }
        }
      for (const auto& l : languages) {
        if (g.runState != 1) break;
        TServiceSource texts(*this, &g, c, true, l, "", "");
        TxQELCustomDataSet rows;
        texts.Fill("GetX_PRODUCTSTRINGS", "", rows);
        // emplace keeps the first text when a key occurs twice.
        std::map<std::string, std::string> byKey;
        for (rows.First(); !rows.Eof(); rows.Next())
          byKey.emplace(rows.FieldByName("XYNO").AsString(), rows.FieldByName("TXT").AsString());
        for (const auto& s : subsets)
          for (const auto& p : psids)
            for (int v = 0; v < variants && g.runState == 1; ++v) {
              CheckCancel(&g);
              std::string suffix = v ? "T" : "";
              Log(g, "GenerateSomeJS for Language=" + l + " SubsetID=" + s + " PSID=" + p +
                         " TraceInfo=" + (v ? "True" : "False") + " started.",
                  false);
              // The neutral file exists at this point, because one failed compilation would have
              // set runState to 0 and kept this loop from running.
              std::string neutral = ReadWholeFile(g.outputFolder + "/PreSel_NOLANG_" + s + "_" + p + suffix + ".js");
              WriteFileAtomically(g.outputFolder + "/PreSel_" + l + "_" + s + "_" + p + suffix + ".js",
                                  FillLanguageTexts(neutral, byKey));
              Log(g, "GenerateSomeJS ended", false);
            }
        // Counted once per language, after all its files, to match the maximum set above.
        if (g.withThread) g.progress->Step();
      }
    } catch (const std::exception& e) {
      cancelled = g.progress->Cancelled();
      g.runState = 0;
      Log(g, cancelled ? std::string(" *** ") + e.what() + " ***" : std::string(" *** Error in GenerateAllJS: ") + e.what() + " ***",
          true);
    }
    // The neutral scripts are only an intermediate stage and are removed after success, failure
    // and cancel alike. The error code is ignored, since a noted file may never have been written.
    for (const auto& f : neutralFiles) {
      std::error_code ec;
      fs::remove(g.outputFolder + "/" + f, ec);
    }
    // Asked again because a cancel during a compilation is caught in CompileInto and does not
    // reach the handler above.
    cancelled = cancelled || g.progress->Cancelled();
    if (g.runState == 1)
      Log(g, "GenerateAllJS ended", false);
    else if (cancelled)
      Log(g, "GenerateAllJS ended: ok.", false);
    else
      Log(g, "GenerateAllJS ended *** with error ***", true);
  }
};

// Runs one operation of the database service and hands back its rows. The parameters are written
// by a callback while Open sends the request, and an error is then looked for in two places. rows
// is assigned last, so a failed fetch leaves the caller's set as it was.
void TServiceSource::Fill(const std::string& operation, const std::string& nodeIdList, TxQELCustomDataSet& rows) {
  s_.CheckCancel(g_);
  TxQELDataSet ds;
  ds.xQELDBService = "QEL3DBPreSelV1";
  ds.MasterConnection = &c_;
  // Captures by reference, which holds because the data set and its callback end with this method.
  ds.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("WantedOperation", operation);
    call.XML_Write_ApplicationUnitWStr("PathToQEL3RUN_2K_PS", g_ ? g_->pathPS : std::string());
    call.XML_Write_ApplicationUnitWStr("PathToQEL3RUN_2K_Normal", g_ ? g_->pathNormal : std::string());
    call.XML_Write_ApplicationUnitBoolean("GenerateAllJS", all_);
    auto unit = [&](const char* name, const std::string& value) { call.XML_Write_ApplicationUnitWStr(name, value); };
    // Each operation gets just the parameters listed for it. One that is not named here, such as
    // the lists for GenerateAllJS, is sent with the common values above alone.
    if (operation == "GetAvailablePreSelectorsForNode") {
      unit("NodeId", NodeId);
    } else if (operation == "GetPSID_Text" || operation == "GetKnowledge1" || operation == "GetKnowledge2") {
      unit("PreSelPSID", psid_);
    } else if (operation == "GetFeatureNameValuesForPreSelID" || operation == "GetFeatureTextForPreSelID") {
      if (operation == "GetFeatureNameValuesForPreSelID")
        unit("NameOfX_FEATUREVALUES", g_ ? g_->featureValueTable : std::string("X_FEATUREVALUES"));
      unit("NodeId", "");
      unit("PreSelLanguage", language_);
      unit("PreSelSubsetID", subset_);
      unit("PreSelPSID", psid_);
    } else if (operation == "GetFeatureInfo") {
      unit("PreSelSubsetID", subset_);
    } else if (operation == "GetPartNoTreeNode" || operation == "GetPartNoTreeNodeTrace") {
      unit("PreSelSubsetID", subset_);
      unit("PreSelPSID", psid_);
    } else if (operation == "GetNodeInfo" || operation == "GetNodeInfo1") {
      unit("NodeIdList", nodeIdList);
      unit("PreSelLanguage", language_);
    } else if (operation == "GetNodeSegInfo") {
      unit("NodeIdList", nodeIdList);
      unit("PreSelSubsetID", subset_);
    } else if (operation == "GetX_PRODUCTSTRINGS") {
      unit("PreSelLanguage", language_);
    }
  };
  // Cleared first, because the value outlives the call: an error left by an earlier fetch on this
  // thread would fail this one too.
  xQELGlobalVariablesServices_Set(ErrorValueName(), "");
  ds.Open();
  std::string error = xQELGlobalVariablesServices_Get(ErrorValueName());
  // The service's own text goes before the data set's general one.
  if (error.empty() && !ds.LastError.empty()) error = ds.LastError;
  if (!error.empty()) throw std::runtime_error(error);
  rows.Assign(ds);
}

std::string TServiceSource::NodeStyle(const std::string& nodeId) {
  std::string style, hasBxh;
  QEL3DatCamosV1_GetNodeStyle(&s_, &c_, nodeId, style, hasBxh);
  return style;
}

}  // namespace

void QEL3WebPreSelV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebPreSelV1Service>(kService, request, answer);
}

// Binds the service name to its entry function; the service cannot be reached by that name through
// this registration until this has run.
void RegisterPreSelectPages() { xqel::RegisterServiceEntry(kService, &QEL3WebPreSelV1_XML_Execute); }
