// The SOAP interface of the server's request execution, registered with its
// wire names only: no implementation and no dispatcher serve it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xqel {

struct TxQELInvokableInterface {
  std::string Name;
  std::string Guid;
  std::string NameSpace;
  std::string Operation;
  std::string SoapAction;
};

void RegisterInvokableInterface(const TxQELInvokableInterface& entry);
std::optional<TxQELInvokableInterface> FindInvokableInterface(std::string_view name);

// Registers IxQELSOAPServer (once).
void RegisterSoapServerInterface();

}  // namespace xqel
