#pragma once

namespace Quarrion::EngineCore
{

// The kernel's factory of scene objects. Objects do not exist in the engine yet, so
// this factory is always empty: it can be created, report its (empty) content to the
// log and be destroyed, which is all the kernel asks of it.
class ObjectFactory
{
public:
    ObjectFactory();
    ~ObjectFactory();
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    // Writes the live objects to the log (category 0).
    void DumpContent();
};

} // namespace Quarrion::EngineCore
