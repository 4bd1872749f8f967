#pragma once

#include "EngineCore/LowLevel/Core/Log.h"

namespace Quarrion::ClientCore
{

// The log categories the player client speaks in, beside the engine's own.
constexpr int kLogCategoryLoading = 102;
constexpr int kLogCategorySystemReport = 110;
constexpr int kLogCategoryApplication = 113;
constexpr int kLogCategoryGraphics = 114;
constexpr int kLogCategoryNetworkConfiguration = 115;

using EngineCore::kLogCategoryLoadSave;
using EngineCore::kLogCategoryNetwork;
using EngineCore::kLogCategoryNone;

} // namespace Quarrion::ClientCore
