// Request-scope helpers: the kernel's once-per-request steps (the session
// cookie "xQELSessionID" and the offline notes to the browser), saved service
// states, repost tokens, and pieces of an answer kept for writing again.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class TxQELService;
class TxQELApplicationConnection;

namespace QEL3Utils {

// Sets or deletes the session cookie and, offline, tells the browser where
// the CAD part library lives. Only the kernel service may call it.
void CalledOnceWithinARequest1(TxQELService* kernelService, const std::string& sessionId,
                               unsigned char sessionOutcome);
// Offline, tells the browser which information PDF to show. Kernel only.
void CalledOnceWithinARequest2(TxQELService* kernelService, const std::string& pdfFileName);
// Makes the kernel repeat its second once-per-request step on the next request.
bool ClearAdditionalSessionInfo(TxQELService* service);

// Saves the request as the session variable stateName ("ServiceState" + a
// unique text); empty without a service.
void SaveServiceState(TxQELService* service, TxQELApplicationConnection& connection, std::string& stateName);
// Switches to the saved profiles, language and country and runs the saved
// caller service again into the request's answer; true when it ran.
bool RestoreServiceState(TxQELService* service, TxQELApplicationConnection& connection, const std::string& stateName,
                         bool force);

// Held over a read, change and write of a session's variables (its repost
// tokens, its kept post results): two requests of one session must not both
// number or consume the same token, nor one write over the other's list.
std::mutex& SessionValuesLock(TxQELService* service);

// A form token recognises a form that is sent a second time.
int NewRepostToken(TxQELService* service);
// Spends the token: true when it was issued and not spent before (0: no
// token, always true). A token that cannot be written as spent throws (a
// DatabaseBusyError or DiskFullError) before the form's change begins.
bool ConsumeRepostToken(TxQELService* service, int token);
// Makes a spent token usable again, for a form whose change failed and kept
// nothing; kept in the process while the session cannot take it.
void GiveBackRepostToken(TxQELService* service, int token);

// Positions in an answer: byte offsets into the answer text (UTF-16) as it
// has been written so far; the text since a position is what was written
// after it, which XML_Write_Raw writes again when it holds whole elements.
std::int64_t GetOutputPosition(TxQELApplicationConnection* connection);
void GetOutputTextSince(TxQELApplicationConnection* connection, std::string& text, std::int64_t startPosition);

// What the browser channel offers these steps; connected by the browser
// channel. Without it the browser window counts as absent.
struct TBrowserNotifications {
  std::function<bool()> BrowserWindowExists;
  // WM_xQELBrowserCall with wParam and a long global atom of text.
  std::function<void(int wParam, const std::string& text)> PostBrowserCall;
  // WM_xQELBrowserSetInfoXXPDFFileName with a long global atom of the name.
  std::function<void(const std::string& fileName)> PostSetInfoPDFFileName;
};
void SetBrowserNotifications(TBrowserNotifications notifications);

}  // namespace QEL3Utils
