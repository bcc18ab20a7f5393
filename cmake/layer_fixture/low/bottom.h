// A lower folder that includes one above it: the layers test must refuse it.
#pragma once

#include "high/top.h"
