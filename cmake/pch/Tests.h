// The test programs' precompiled headers: the common ones and GoogleTest.
#pragma once
#include "cmake/pch/Common.h"
#include <gtest/gtest.h>
