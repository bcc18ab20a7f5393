// The folder above.
#pragma once

#include "low/bottom.h"
