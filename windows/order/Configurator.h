// The configurator window's rules without a window: the page's address, the
// result the page sends back, the window's place, and which addresses the
// window may show.
#pragma once

#include <optional>
#include <string>

#include "windows/grid/WindowHelpers.h"
#include "windows/order/OrderWindows.h"

namespace xqel::windows {

// The configurator page for one part; handle names the window the page
// answers to.
std::string ConfiguratorPageUrl(const TConfiguratorRequest& r, const std::string& handle);
// The page's answer: part number, ID1 and ID2 separated by the framework's
// impossible string; the IDs arrive with XML character entities.
std::optional<TConfiguratorResult> ParseConfiguratorResult(const std::string& text);
// Turns XML character entities (named and numeric) back into characters.
std::string XmlEntitiesToText(const std::string& text);
// "scheme://host:port" of an http or https address; empty for anything else.
std::string UrlOrigin(const std::string& url);

// The window's place in the screen's work area: the stored rectangle when it
// has a non-zero corner, kept where it fits and else moved and shrunk into
// the area (a rectangle stored on a larger screen); otherwise the design size
// (the area's size - 200 where it does not fit) centred.
TWindowRect PlaceConfiguratorWindow(int width, int height, const TWindowRect& area, const TWindowRect& stored);
// The registry key of the stored rectangle of a caller.
std::string ConfiguratorRegistryKey(const std::string& callerKey);
// The page script that sets the configurator frame's height.
std::string ConfiguratorHeightScript(int panelHeight);

}  // namespace xqel::windows
