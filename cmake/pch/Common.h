// The headers nearly every unit of the libraries and the tests reads, compiled
// once per set of compile flags (see xqel_pch_owner in the top CMakeLists.txt)
// instead of once per unit. Only headers that change rarely
// belong here: a change rebuilds every unit.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
