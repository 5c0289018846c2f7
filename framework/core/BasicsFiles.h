#pragma once

namespace Basics {
} // namespace Basics
