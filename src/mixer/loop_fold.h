#pragma once
// The loop fold lives with the sample data now.
#include "module/loop_fold.h"
