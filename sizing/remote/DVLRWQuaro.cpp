// DVLRWQuaro: runs a motion calculation on the remote calculation service
// instead of the local engines. It never waits: without a finished result it
// answers the key of the pending calculation, which the page sends again.
#include <optional>

#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/remote/DimvaloQuaro.h"
#include "sizing/remote/QuaroFormat.h"
#include "sizing/remote/QuaroProxy.h"
#include "sizing/remote/QuaroSoap.h"
#include "sizing/remote/Remote.h"
#include "sizing/services/SizingCase.h"
#include "support/ProfileUserHelpers.h"

namespace {

using namespace xqel::sizing;

// Names the data module and the service, and is the sender given to the local simulation services.
constexpr char kName[] = "DVLRWQuaro";

class TDVLRWQuaroDataModule : public TxQELCustomDataModule {
 public:
  TDVLRWQuaroDataModule() : TxQELCustomDataModule(kName) {
    xQELAdministration.ApplicationName = kName;
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    // The file is left inactive at construction; Execute hands it to the proxy together with the
    // connection string.
    xQELFile_DB.Active = false;
  }
  // The result cache and the settings of its proxy.
  TxQELDataConnection xQELDataConnection1{"QuaroWrite"};
  TxQELFile xQELFile_DB{"DimvaloDB"};
};

// One input of the calculation, with the text that is sent when the case does not carry it.
struct TInputUnit {
  const char* name;
  const char* def;
};

// The calculation input list in its order; Time_In follows Friction_In.
constexpr TInputUnit kComponents[] = {
    {"CylPartNo", ""},     {"ValvePartNo", ""},   {"FlowValvePartNo", ""}, {"SilencerPartNo", ""},
    {"Tube1PartNo", ""},   {"Tube1FittingL", ""}, {"Tube1FittingR", ""},   {"Tube2PartNo", ""},
    {"Tube2FittingL", ""}, {"Tube2FittingR", ""}, {"AbsorberPartNo", ""},  {"FCValveSetting", "0"},
    {"Stroke_In", "0"},    {"Thrust_In", "0"},    {"Pressure_In", "60000"}, {"MassLoad_In", "10"},
    {"Friction_In", "0"}};
// These lines follow Time_In, so they cannot simply be joined to the component list above.
constexpr TInputUnit kMotion[] = {{"Angle", "0"},       {"Direction", "1"},      {"Bidirectional", "0"},
                                  {"TubeLength1", "1"}, {"TubeLength2", "1"},    {"Drueckend", "0"},
                                  {"QQRSetting", ""},   {"QQROptimation", "0"},  {"OPTMinOpen", "0"},
                                  {"AbsorberCount", "0"}};
constexpr const char* kGuideUnits[] = {"Mass_LX",   "Mass_LY",   "Mass_LZ",   "Force3_X",       "Force3_Y",   "Force3_Z",
                                       "Force3_LX", "Force3_LY", "Force3_LZ", "ImpactPosition", "RadialAngle"};
// RadialAngle stands in the guide list as well, but a case has one kind, so it is sent once at
// most.
constexpr const char* kRotaryUnits[] = {"JMassLoad_In", "JMassLoad_Ex", "Distance",     "CenterOnAxis",
                                        "MassAngle",    "StartAngle",   "EndAngle",     "RadialAngle",
                                        "ImpactRadius", "ImpactAngle",  "TheEndAngle"};

// Turns the case into one request text and ends in one of four ways: no request and a return to
// the local engine, a finished result, a pending key, or no response. Nothing in it loops or waits
// for the calculation; asking again is left to the page.
class TDVLRWQuaroService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TDVLRWQuaroDataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TDVLRWQuaroDataModule>();
    const TCaseReader r(c);
    // Comparisons with this text in Execute are exact, so the spelling of the kind decides which
    // lists and columns are used. A case without a kind counts as Double.
    const std::string kind = r.Text("WebCylinderType", "Double");

    TDVRWQuaro quaro(c);
    // A reference to the list inside quaro: whatever is pushed before BuildRequest becomes part of
    // the request, in the order of the pushes.
    std::vector<std::string>& input = quaro.InputList;
    input.push_back("WebCylinderType=" + kind);
    for (const TInputUnit& u : kComponents) input.push_back(std::string(u.name) + "=" + r.Text(u.name, u.def));
    // For linear drives this runs a complete local simulation first, because its positioning time
    // is an input of the remote calculation.
    input.push_back("Time_In=" + PositioningTime(c, r, kind));
    for (const TInputUnit& u : kMotion) input.push_back(std::string(u.name) + "=" + r.Text(u.name, u.def));
    if (kind == "Guide")
      for (const char* n : kGuideUnits) input.push_back(std::string(n) + "=" + r.Text(n, "0"));
    if (kind == "Rotary")
      for (const char* n : kRotaryUnits) input.push_back(std::string(n) + "=" + r.Text(n, "0"));

    // The drive decides the cushioning-pressure columns.
    TCylDat drive;
    if (kind == "Rotary")
      quaro.Loader().LoadRotaryDrive(r.Text("CylPartNo"), drive);
    else
      quaro.Loader().LoadCylinder(r.Text("CylPartNo"), drive, r.Number("Stroke_In", 0));
    // The columns start as names without values. ParseDynamicData gets them to fill, and
    // WriteAnswer uses the names as attributes. Time has to stay first, since the first column's
    // length sets the number of rows.
    std::vector<TQuaroColumn> columns;
    for (const char* n : {"Time", "Position", "Speed", "PressureIn", "PressureOut", "Acc"}) columns.push_back({n, {}});
    if (drive.CushionKind == 0 || drive.CushionKind == 3)
      for (const char* n : {"QQRPressureIn", "QQRPressureOut"}) columns.push_back({n, {}});
    // A guide adds seven load columns to the six common ones, which makes 13, or 15 with the two
    // cushioning columns.
    if (kind == "Guide")
      for (const char* n : {"Workload", "xForce", "yForce", "zForce", "xTorque", "yTorque", "zTorque"})
        columns.push_back({n, {}});

    // Without a throttle both stay empty, and their lines are still sent, with nothing after the
    // equals sign.
    std::string turnMax, cValue;
    const std::string throttle = r.Text("FlowValvePartNo");
    if (!throttle.empty()) {
      std::vector<std::string> out;
      // The wanted units come back in out as lines of name and value, from which LineValue picks
      // them; a unit that is not there gives an empty text.
      SendXMLTo_MultiResult("DVLGetTurns", nullptr, "",
                            {"FlowValvePartNo=" + throttle, "FCADJCValue=0",
                             "FCValveSetting=" + r.Text("FCValveSetting", "0")},
                            {"CylTurnMax", "FCValveSetting", "FCValveCValue"}, out);
      turnMax = LineValue(out, "CylTurnMax");
      cValue = LineValue(out, "FCValveCValue");
    }
    input.push_back("FlowControlCValue=" + cValue);
    input.push_back("CylTurnMax=" + turnMax);

    // All input lines have to be in the list by now, the two throttle values included.
    const std::string request = quaro.BuildRequest(QuaroStamp());
    // Without a request text nothing is queued. The answer then names only xDimvalo as the engine
    // and carries no SimulationResult.
    if (request.empty()) {
      c.XML_Write_ApplicationUnitWStr("xDimvaloEngine", "xDimvalo");
      return;
    }

    // The remote step: the cache answers, or the calculation is queued.
    TQuaroProxy proxy(dm.xQELFile_DB, false, dm.xQELDataConnection1.GetxQELConnectionString());
    // A key in the case belongs to a calculation asked for earlier. The proxy then gets the key
    // instead of the request text, never both, so the page can ask for the same calculation again.
    const std::string givenKey = r.Text("QuaroProxyGUID");
    if (!givenKey.empty())
      proxy.GUID = givenKey;
    else
      proxy.Input = request;
    // The preset matters when the worker cannot be reached: doRequest is then skipped, and the
    // text keeps the parse branch below from being taken.
    std::string resultText = "Invalid", key;
    const bool reachable = proxy.IsWorkerReachable();
    if (reachable) {
      proxy.doRequest();
      key = proxy.GUID;
      resultText = proxy.Output;
    }

    std::vector<std::string> results;
    TQuaroMessages messages;
    // Only the first seven characters are compared, so a longer text that starts with Invalid is
    // no result either, and neither is an empty one.
    if (!resultText.empty() && resultText.compare(0, 7, "Invalid") != 0) {
      // The parse calls below are given only what they are to fill, so the document has to be set
      // before them.
      quaro.ResultDocument = resultText;
      std::string count;
      QEL3ProfileUtils::GetSessionVarValues(this, "SimulationCount", "", "@;@;", count);
      // Joins the session id and the session's simulation counter: id S1 with count 4 gives S1_4.
      results.push_back("CalcId=" + Get_xQELSessionID() + "_" + count);
      results.push_back("QuaroProxyGUID=" + key);
      quaro.ParseResults(results);
      quaro.ParseDynamicData(columns);
      quaro.ParseMessages(messages);
    } else if (reachable) {
      // The worker is there but has no finished result. The key goes back to the page, which
      // returns it in QuaroProxyGUID to ask again.
      results.push_back("QuaroOutputXML=Invalid");
      results.push_back("QuaroProxyGUID=" + key);
    } else {
      // NoResponse lets the page tell an unreachable worker from a calculation that is still
      // pending.
      results.push_back("QuaroOutputXML=NoResponse");
      results.push_back("QuaroProxyGUID=''");
    }

    std::vector<std::string> texts, statuses;
    if (!messages.List.empty()) {
      // The query and the lookup must get the same column name, since the lookup finds the text in
      // the rows by it.
      const std::string column = QuaroLanguageColumn(Get_xQELLanguage());
      TDVRWQuaro::LookupMessageTexts(QueryMessages(messages, column), column, messages, texts, statuses);
    }
    WriteAnswer(c, results, columns, messages, texts, statuses);
  }

 private:
  // Linear drives are calculated for the positioning time of the local
  // engine; rotary drives for the wanted time.
  std::string PositioningTime(const TxQELApplicationConnection& c, const TCaseReader& r, const std::string& kind) {
    const std::string upper = xqel::AsciiUpper(kind);
    if (upper == "ROTARY") return r.Text("Time_In", "1.0");
    // Any other kind gives an empty time, so the input list still has its Time_In line, without a
    // value.
    if (upper != "DOUBLE" && upper != "GUIDE" && upper != "SINGLE") return {};
    // This choice is exact about capitals, unlike the check above: a kind written double passes
    // that check, finds no service here and gives an empty time.
    const char* service = kind == "Double" || kind == "Guide" ? "DVLDSimulation" : kind == "Single" ? "DVLSSimulation"
                                                                                                   : nullptr;
    if (!service) return {};
    TxQELApplicationConnection answer(&c);
    answer.Set_xQELSender(kName);
    answer.Set_xQELReceiver(service);
    answer.Set_xQELAction(xqel::kActionOpenAndClose);
    // Copies the case child by child but leaves out NeedDynaResult, which is written as FALSE
    // below; otherwise the request could carry it twice with different values.
    if (xqel::xml::Node app = c.InputApplicationNode())
      for (const xqel::xml::Node& child : app.Children())
        if (child.Name() != "NeedDynaResult") answer.XML_Write_ApplicationXMLNode(child);
    answer.XML_Write_ApplicationUnitWStr("NeedDynaResult", "FALSE");
    answer.XML_Execute();
    xqel::xml::Node time = answer.XML_Read_ApplicationDOMNode("SimulationResult/TotalPosTime");
    // Only the total time of the simulation is used. A result without it gives an empty text, not
    // a zero.
    return time ? time.Attr(xqel::kUnitValue) : std::string();
  }

  // The equals sign must follow the name directly, so CylTurn does not match the line
  // CylTurnMax=5, while CylTurnMax gives 5. The size test keeps the index within the line, and the
  // first match wins.
  static std::string LineValue(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& l : lines)
      if (l.size() > name.size() && l.compare(0, name.size(), name) == 0 && l[name.size()] == '=')
        return l.substr(name.size() + 1);
    return {};
  }

  // The message table's rows of the result's messages. The message service
  // takes one statement text, so the numbers stand in it: only all-digit
  // numbers are taken, so that a result cannot change what the statement
  // does; the language column is one of a fixed list.
  std::string QueryMessages(const TQuaroMessages& messages, const std::string& column) {
    std::string query = "SELECT WEB,MELDNR,ERR_STATUS," + column + ",";
    // L1 is always among the columns, as a second text beside the chosen language; the test avoids
    // selecting it twice.
    if (column != "L1") query += "L1,";
    // REPLACE is a word of the SQL language, so the column name needs its backquotes.
    query += "`REPLACE` FROM quaro_qel.melddat WHERE (";
    bool any = false;
    for (const std::string& entry : messages.List) {
      // An entry holds the number before its first equals sign; an entry without one is taken
      // whole.
      const std::string number = entry.substr(0, entry.find('='));
      if (number.empty() || !DimvaloFunc::IsDigitsOnly(number)) continue;
      query += "MELDNR = '" + number + "' OR ";
      any = true;
    }
    // Without a usable number the condition would be empty and the statement malformed, so no call
    // is made.
    if (!any) return {};
    // Drops the last three characters, the OR and its blank, so that the last comparison is
    // followed by the closing bracket.
    query.resize(query.size() - 3);
    query += ")";
    const TSoapParts parts{{"input_parameter", query}};

    const TxQELFile& settings = GetSettingsFile();
    TSoapTimeouts timeouts;
    timeouts.ConnectMs = static_cast<long>(settings.ReadSimpleInteger("HTTPConnectTimeout", 0));
    timeouts.ReadMs = static_cast<long>(settings.ReadSimpleInteger("HTTPReadTimeout", 0));
    const std::string url = settings.ReadSimple("QuaroServerURL");
    try {
      // An unset address stays empty instead of turning into a bare port path.
      return QuaroSoapCall(url.empty() ? url : url + quaro::kMessagePortPath, quaro::kMessagePortNamespace,
                           "db_Query", parts, timeouts);
    } catch (const std::exception& e) {
      // A failed query must not cost the user the calculation: it is traced with its statement,
      // and the empty text lets Execute go on to write the result with the message numbers.
      xQELDS("Error calling myquaroDB.db_Query(" + query + "): " + e.what(), 3);
      return {};
    }
  }

  static void WriteAnswer(TxQELApplicationConnection& c, const std::vector<std::string>& results,
                          const std::vector<TQuaroColumn>& columns, const TQuaroMessages& messages,
                          const std::vector<std::string>& texts, const std::vector<std::string>& statuses) {
    c.XML_Write_ApplicationUnitWStr("xDimvaloEngine", "RemoteQuaro");
    c.XML_Write_ApplicationTagStart("SimulationResult", true);
    for (const std::string& line : results) {
      // Splits at the first equals sign only, so a value may contain more of them: A=b=c gives the
      // unit A with b=c. A line without one becomes a unit with an empty value.
      const std::size_t eq = line.find('=');
      c.XML_Write_ApplicationUnitWStr(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
    }
    // The first column decides the number of rows; a shorter column is filled up with empty
    // attributes, and values beyond that number are not written.
    const std::size_t rows = columns.empty() ? 0 : columns[0].Values.size();
    if (rows > 0) {
      c.XML_Write_ApplicationUnitInt("DynamicCount", static_cast<long long>(rows));
      for (std::size_t i = 0; i < rows; ++i) {
        c.XML_Write_ApplicationTagStart("Dynamic", true);
        for (const TQuaroColumn& col : columns)
          c.XML_Write_ApplicationAttribute(col.Name, i < col.Values.size() ? col.Values[i] : std::string());
        c.XML_Write_ApplicationTagStop();
      }
    }
    c.XML_Write_ApplicationTagStop();
    // SimulationResult is already closed here, so leaving early keeps the answer well formed, just
    // without a FeedbackMessage element.
    if (messages.List.empty()) return;
    c.XML_Write_ApplicationTagStart("FeedbackMessage", true);
    // Texts and statuses belong to the messages by index. Either list may be shorter or empty, as
    // after a failed query; the message then keeps its number and gets empty attributes.
    for (std::size_t i = 0; i < messages.List.size(); ++i) {
      const std::string& entry = messages.List[i];
      c.XML_Write_ApplicationTagStart("Message", true);
      c.XML_Write_ApplicationAttribute("ID", entry.substr(0, entry.find('=')));
      c.XML_Write_ApplicationAttribute("Status", i < statuses.size() ? statuses[i] : std::string());
      c.XML_Write_ApplicationAttribute("Value", i < texts.size() ? texts[i] : std::string());
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

// Stands outside the unnamed namespace, so that other sources can link to it.
void DVLRWQuaro_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLRWQuaroService>(kName, request, answer);
}
