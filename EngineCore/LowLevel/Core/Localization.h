#pragma once

namespace Quarrion::EngineCore
{

// The localization tables. None are loaded yet: the tables exist from the kernel's
// start-up to its take-down and hold no language.
class Localization
{
public:
    Localization();
    ~Localization();
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;
};

} // namespace Quarrion::EngineCore
