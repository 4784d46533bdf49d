// Names the calculation client shares with the remote calculation service:
// the namespaces of the calculation document, of the message rows and of the
// two SOAP ports, and the paths below the service's base address.
#pragma once

namespace xqel::sizing::quaro {

// The calculation request and result documents (root SystemTool).
inline constexpr char kFormatNamespace[] = "http://simulation.orvex.example/OrvexCalcTool";
inline constexpr char kFormatPrefix[] = "OrvexCalcTool";
inline constexpr char kSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
// The row document of the message query.
inline constexpr char kMessageRowsNamespace[] = "http://simulation.orvex.example/db_quaro";
inline constexpr char kMessageRowsPrefix[] = "db_quaro";

// The calculation port and the message-query port.
inline constexpr char kCalculationPortNamespace[] = "http://simulation.orvex.example/ws_quaro.wsdl";
inline constexpr char kCalculationPortPath[] = "/ws_quaro/ws_quaro";
inline constexpr char kMessagePortNamespace[] = "http://simulation.orvex.example/quaro_db_qel.wsdl";
inline constexpr char kMessagePortPath[] = "/quaro_db_qel/quaro_db_qel";

}  // namespace xqel::sizing::quaro
