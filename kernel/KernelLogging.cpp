// The call log (a row-limited table), the trace relay, and the capture of
// request examples into the documentation database.
#include <set>

#include "framework/AdministrationOps.h"
#include "framework/DatabaseBusy.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "kernel/QEL3KernelV1.h"

// The request units are read first, then handed to two outputs in turn: the permanent debug trace,
// if enabled, and a row in L_LOGGING. The trace comes before the unlogable check, so it also shows
// calls that never get a row. Failures while writing the row end in a debug message, so the
// client's call goes on without a log entry.
void TQEL3KernelV1Service::CmdLogging(TxQELApplicationConnection& c) {
  const std::string dateTime = c.XML_Read_ApplicationUnitWStr("DateTime");
  const std::string sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
  const std::string receiver = c.XML_Read_ApplicationUnitWStr("Receiver");
  const std::string text = c.XML_Read_ApplicationUnitWStr("Text");
  const std::string sender = c.XML_Read_ApplicationUnitWStr("Sender");
  const std::string threadStart = c.XML_Read_ApplicationUnitWStr("DateTimeStartOfThread");
  const std::string remoteAddr = c.XML_Read_ApplicationUnitWStr("RemoteAddr");
  const std::string remoteHost = c.XML_Read_ApplicationUnitWStr("RemoteHost");
  const long long errCode = c.XML_Read_ApplicationUnitInt("ErrCode", 0);
  const long long errCodeInternal = c.XML_Read_ApplicationUnitInt("ErrCodeInternal", 0);
  const std::string errMessage = c.XML_Read_ApplicationUnitWStr("ErrMessageInternal");
  const std::string xmlInput = c.XML_Read_ApplicationText("XMLInput");
  requestSessionId_ = sessionId;

  if (xQELDebugString_PermanentEnabled()) {
    std::string line = "LOGGING: SessionID=" + sessionId + " RemoteAddr=" + remoteAddr + " Sender=" + sender +
                       " Receiver=" + receiver;
    // With an error code, a message or XML input, the trace shows the details as well. The first
    // input line shares the heading's line, and the later ones are indented by the heading's
    // length so that they stand below it. Flag 3 is tied to the error code alone: a message
    // without a code goes out with flag 0.
    if (errCode != 0 || !errMessage.empty() || !xmlInput.empty()) {
      int flag = errCode != 0 ? 3 : 0;
      line += " ErrCode=" + std::to_string(errCode) + " ErrMessageInternal=" + errMessage + " XMLInput=";
      // The call to front() below needs at least one element, also when XMLInput is empty and only
      // an error code led here.
      std::vector<std::string> lines = xqel::Split(xmlInput, "\n");
      xQELDebugString_Permanent(line + lines.front(), flag);
      for (std::size_t i = 1; i < lines.size(); ++i) xQELDebugString_Permanent(std::string(line.size(), ' ') + lines[i], flag);
    } else {
      xQELDebugString_Permanent(line, 0);
    }
  }

  TxQELServerObject* so = ServerObject();
  if (xQELServerObject_Unlogable(so)) return;
  // One signature found anywhere in the internal message is enough to mark the server object and
  // drop this row.
  for (const auto& signature : _Logging_UnlogableSignature()) {
    if (errMessage.find(signature) != std::string::npos) {
      xQELServerObject_SetUnlogable(so);
      return;
    }
  }

  try {
    // The log is the server's own books: another program holding the kernel
    // database holds no page up for it, the row is left out then.
    xqel::TxQELShortLockWait briefly(xqel::kBookkeepingLockWaitMs);
    std::string username, ignored;
    // A session whose credentials cannot be read still gets its row, with an empty user name.
    // Clearing removes whatever a failed lookup may have left in the variable.
    if (ReadCredentials(sessionId, true, ciUsername, username, ignored) != kProfileOk) username.clear();
    // Unlike the trace condition above, an internal error code alone also selects the long row
    // with the four error columns.
    const bool errorForm = errCode != 0 || errCodeInternal != 0 || !errMessage.empty() || !xmlInput.empty();
    // The order of these nine columns has to match the first nine parameters in write, since p1 to
    // p9 are bound by position. The error form appends four more as p10 to p13.
    const std::string shortColumns =
        "SESSIONID_, USERNAME_, RECEIVER_, TEXT_, SENDER_, DATETIME_, DATETIMESTARTOFTHREAD_, REMOTEADDR_, REMOTEHOST_";
    // Exceptions are caught inside the lambda, so a failed insert does not skip the commit at the
    // end of the block.
    auto write = [&](const std::string& rowText, bool withError) {
      try {
        xqel::Params p{sessionId, username, receiver, rowText, sender, dateTime, threadStart, remoteAddr, remoteHost};
        if (withError) {
          p.insert(p.end(), {errCode, errCodeInternal, JLeftChars(errMessage, 255), JNormalizeLF_to_CRLFW(xmlInput)});
          xQELExecuteSQL(DM().DS_L_LOGGING,
                         "INSERT INTO L_LOGGING (" + shortColumns +
                             ", ERRCODE_, ERRCODEINTERNAL_, ERRMESSAGEINTERNAL_, XMLINPUT_) VALUES "
                             "(:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9, :p10, :p11, :p12, :p13)",
                         p);
        } else {
          xQELExecuteSQL(DM().DS_L_LOGGING,
                         "INSERT INTO L_LOGGING (" + shortColumns +
                             ") VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7, :p8, :p9)",
                         p);
        }
      } catch (const std::exception& e) {
        // A failing log row never reaches the caller.
        xQELDS(std::string("QEL3KernelV1: log row not written: ") + e.what(), 3);
      }
    };
    const long long limit = xQELMaxNumberOfRecordsInLoggingTable();
    // Counting and writing are one transaction, so the limit holds with
    // concurrent writers.
    TxQELTransaction t(DM().xQELDataConnection);
    // A negative limit means unlimited. With 100, rows are written while the count is below 99,
    // the hundredth row is the notice, and after that nothing is added. With 1 only the notice is
    // written, and with 0 nothing at all.
    if (limit >= 0) {
      long long count = 0;
      try {
        auto& rows = DM().DS_L_LOGGING.Open("SELECT COUNT(ID_) AS IDCOUNT FROM L_LOGGING");
        count = rows.FieldByName("IDCOUNT").AsInteger();
      } catch (const std::exception&) {
        // Without a count the limit cannot be kept, so the row is left out and the transaction
        // ends without a commit.
        return;
      }
      if (count < limit - 1)
        write(text, errorForm);
      else if (count == limit - 1)
        write("Max number of records in logging table reached: " + std::to_string(limit), false);
    } else {
      write(text, errorForm);
    }
    t.Commit();
  } catch (const std::exception& e) {
    xQELDS("Exception in " + ServiceName() + " (while logging \"" + errMessage + "\"): " + e.what(), 3);
  }
}

// Two type names select the start and end calls. Other values, an empty one included, are relayed
// as a plain trace line, and only that call uses the indent.
void TQEL3KernelV1Service::CmdKernelTrace(TxQELApplicationConnection& c) {
  std::string type = c.XML_Read_ApplicationUnitWStr("KernelTraceType");
  std::string service = c.XML_Read_ApplicationUnitWStr("KernelTraceServiceName");
  std::string text = c.XML_Read_ApplicationText("KernelTraceString");
  std::string filter = c.XML_Read_ApplicationUnitWStr("KernelTracefilter");
  long long level = c.XML_Read_ApplicationUnitInt("KernelTracexQELCalls", 0);
  int indent = static_cast<int>(c.XML_Read_ApplicationUnitInt("KernelIndentFlag", 0));
  if (type == "TracexQELCalls_Start")
    xQELAdministration_TracexQELCalls_Start(text, service, filter, level);
  else if (type == "TracexQELCalls_End")
    xQELAdministration_TracexQELCalls_End(text, service, filter, level, 0);
  else
    xQELAdministration_Trace(text, service, filter, indent, level);
}

// Stores one input and output pair per distinct input of a service. The name is found by reading
// the names already taken, then the row is inserted in the same transaction.
void TQEL3KernelV1Service::CmdKernelExamplegeneration(TxQELApplicationConnection& c) {
  const std::string service = c.XML_Read_ApplicationUnitWStr("KernelExamplegenerationApplicationName");
  // Line ends are made CRLF before the comparison below, because the stored samples were converted
  // the same way. Without this, an input with bare LF would look new on each capture.
  const std::string input = JNormalizeLF_to_CRLFW(c.XML_Read_ApplicationText("KernelExamplegenerationXMLInput"));
  const std::string output = JNormalizeLF_to_CRLFW(c.XML_Read_ApplicationText("KernelExamplegenerationXMLOutput"));
  const std::string dateTime = c.XML_Read_ApplicationUnitWStr("KernelExamplegenerationDateTime");
  const bool mainCall = c.XML_Read_ApplicationUnitBoolean("KernelExamplegenerationViaMainCall", false);
  auto& ds = DM().DS_D_XMLBEHAVIOUR;
  // Numbering and inserting are one transaction, so two captures of one
  // service never take the same number.
  TxQELTransaction t(DM().xQELDataConnectionDocAndTest);
  try {
    auto& known = ds.Open("SELECT SAMPLENAME_, INPUTSAMPLE_ FROM D_XMLBEHAVIOUR WHERE APPNAME_=:p1", {service});
    // Only the input decides whether a pair is known. The same input with a different output is
    // not stored again, and the first output stays.
    for (known.First(); !known.Eof(); known.Next())
      if (known.FieldByName("INPUTSAMPLE_").AsString() == input) return;
  } catch (const xqel::SqlError&) {
    // Counts as a new pair.
  }
  std::string name = "Sample 1";
  try {
    std::set<std::string> names;
    auto& rows = ds.Open("SELECT SAMPLENAME_ FROM D_XMLBEHAVIOUR WHERE APPNAME_=:p1", {service});
    for (rows.First(); !rows.Eof(); rows.Next()) names.insert(rows.FieldByName("SAMPLENAME_").AsString());
    // With n distinct names in use, n+1 candidates are enough to find a free one: first n+1, then
    // 1 to n. For example, with "Sample 1" and "Sample 3" present, n is 2, "Sample 3" and "Sample
    // 1" are taken, and "Sample 2" is used.
    std::size_t n = names.size();
    name = "Sample " + std::to_string(n + 1);
    for (std::size_t i = 1; names.count(name) && i <= n; ++i) name = "Sample " + std::to_string(i);
  } catch (const xqel::SqlError&) {
    name = "Sample 1";
  }
  std::string description =
      "Generated by xQELFramework " + dateTime + " " + (mainCall ? "(Maincall)" : "(Sended)");
  xQELExecuteSQL(ds,
                 "INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_, DESCRIPTION_, INPUTSAMPLE_, OUTPUTSAMPLE_, "
                 "REMARK_, EXPECTEDRESULT_) VALUES (:p1, :p2, :p3, :p4, :p5, '', '')",
                 {service, name, description, input, output});
  t.Commit();
}
