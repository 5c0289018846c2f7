#pragma once

// The Basics namespace: free utilities of the foundation. Each group has its own
// header; this one gathers them for callers that want the whole namespace.

#include "framework/core/BasicsFiles.h"
#include "framework/core/BasicsFormat.h"
#include "framework/core/BasicsMail.h"
#include "framework/core/BasicsSystem.h"
