#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class Object;
class ObjectModelFactory;
struct ResourceRef;

// An object model: a named, reusable object. Its default object stands for the model
// and the object factory copies it into every object made from the model; each such
// object keeps a counted link to the model, stored as the model's name in its record.
// The default object links back to the model without a reference. A model is stored
// as one model file (the model's folder part + "Models/" + base name + ".mdo" below the
// work path when read; "Models/" + the whole name + ".mdo" when written). Reference
// counted; the model factory lists it without a reference and it leaves that list,
// releasing its default object, when its count reaches zero. Main thread only.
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
    // The version written; newer versions are read with its layout.
    static constexpr uint8_t kFileVersion = 5;

    ObjectModel();

    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    bool IsReady() const { return iReady != 0; }
    void SetReady(bool ready) { iReady = ready ? 1 : 0; }
    uint8_t GetResourceHeaderKind() const { return eResourceHeaderKind; }
    uint32_t GetFirstWord() const { return iWord0; }
    uint32_t GetSecondWord() const { return iWord1; }
    void SetWords(uint32_t first, uint32_t second)
    {
        iWord0 = first;
        iWord1 = second;
    }

    // The kernel's model factory.
    ObjectModelFactory* GetFactory() const;

    Object* GetDefaultObject() const { return pDefaultObject; }
    // Makes the default object with the type bits (ID 0, linked back without a
    // reference); true when there is one afterwards.
    bool CreateDefaultObject(uint32_t type);
    void DestroyDefaultObject();
    // Copies source into the default object (not the model link), then puts it at the
    // origin, unrotated, not temporary and with ID 0. False when there is no default
    // object.
    bool UpdateDefaultObject(const Object& source);
    // Takes the ready flag, words, name and default object of source.
    bool Copy(const ObjectModel& source);
    bool CheckIntegrity(bool) { return true; }

    // What the default object references; false without one.
    bool SearchReferencedResources(uint32_t type, Array<ResourceRef>& references, bool onlyModified,
                                   bool flag) const;
    bool SearchReferencedObjectModels(uint32_t typeMask, Array<ObjectModel*>& models) const;

    // The two words and the default object's section; true when the default object was
    // written.
    bool Save(File& file);
    bool SaveDefaultObject(File& file);
    // Writes the whole model file to "Models/" + name + ".mdo" below the work path.
    bool SaveToDisk();

    // Reads a whole model file, the model's folder pushed as the kernel's pack name.
    bool Load(File& file);
    // The tag and fields 2 to 5; false with a warning for a bad tag.
    bool LoadHeader(File& file, FileHeader& header);
    // The body of a file of that version; false for version 0. Versions 1 and 2 are
    // written again in the current format once read.
    bool Load(File& file, uint8_t version);
    bool LoadDefaultObject(File& file);

protected:
    // Leaves the kernel's model factory and releases the default object.
    ~ObjectModel() override;

private:
    uint8_t iReady = 0;
    uint8_t eResourceHeaderKind;
    uint32_t iWord0 = 0;
    uint32_t iWord1 = 0;
    String sName;
    Object* pDefaultObject = nullptr;
};

} // namespace Quarrion::EngineCore
