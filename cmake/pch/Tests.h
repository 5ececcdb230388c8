// The test sources' shared headers: the toolkit's and the test framework's.
#pragma once

#include "Toolkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
