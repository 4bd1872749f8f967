#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class ObjectModelFactory;
struct ResourceRef;

// An object model: the template from which objects are created, stored as one model
// file (Models/<name>.mdo). Reference counted; the model factory lists it without a
// reference and it leaves that list when it is destroyed.
//
// The model's default object comes with the scene subsystem, which does not exist in
// the engine yet: of a model file the header and the model's two words are read, the
// default object's section is passed over, and a model references nothing.
class ObjectModel : public RefCounter
{
public:
    // Fields 2 to 5 of the model file, after its tag.
    struct FileHeader
    {
        uint32_t iReserved = 0;
        uint8_t iVersion = 0;
        uint8_t iReserved2 = 0;
        uint16_t iReserved3 = 0;
    };
    static constexpr uint8_t kFileVersion = 5;

    ObjectModel();

    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    bool IsReady() const { return iReady != 0; }
    void SetReady(bool ready) { iReady = ready ? 1 : 0; }
    uint8_t GetResourceHeaderKind() const { return eResourceHeaderKind; }
    uint32_t GetFirstWord() const { return iWord0; }
    uint32_t GetSecondWord() const { return iWord1; }

    // The kernel's model factory.
    ObjectModelFactory* GetFactory() const;

    // Reads a whole model file, the model's folder pushed as the kernel's pack name.
    bool Load(File& file);
    // The tag and fields 2 to 5; false with a warning for a bad tag.
    bool LoadHeader(File& file, FileHeader& header);
    // The body of a file of that version; false for version 0.
    bool Load(File& file, uint8_t version);

    // What the default object references: nothing without one.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const;
    bool SearchReferencedObjectModels(uint32_t objectTypes, Array<ObjectModel*>& models) const;

protected:
    // Leaves the kernel's model factory.
    ~ObjectModel() override;

private:
    uint8_t iReady = 0;
    uint8_t eResourceHeaderKind;
    uint32_t iWord0 = 0;
    uint32_t iWord1 = 0;
    String sName;
};

} // namespace Quarrion::EngineCore
