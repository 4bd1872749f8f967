#pragma once

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

// A skeleton (resource type 11): its joints keyed by the CRC-32 of their names, keys
// ascending, each with its rest pose relative to its parent.
//
// This is the least form of the class until meshes and skeletons are built: joints are
// added in code; skeleton files are not read (Load answers false with a warning) nor
// written.
class GFXSkeleton : public Resource
{
public:
    struct Joint
    {
        Vector3 vTranslation;
        Quaternion qRotation;
        uint32_t iParentKey = 0;
        String sName;
    };

    GFXSkeleton()
        : Resource(kTypeSkeleton)
    {
    }

    // Adds a joint under the CRC-32 of its name; false when the key is taken.
    bool AddJoint(const String& name, const Vector3& translation, const Quaternion& rotation, uint32_t parentKey);
    uint32_t GetJointCount() const { return hJoints.GetCount(); }
    // No check: index below GetJointCount, in key order.
    uint32_t GetJointKeyAt(uint32_t index) const { return *hJoints.GetKeyAt(index); }
    const Joint& GetJointAt(uint32_t index) const { return *hJoints.GetAt(index); }

    bool Load() override;
    bool Reload() override { return Load(); }
    bool Save() override { return false; }

protected:
    ~GFXSkeleton() override = default;

private:
    IntegerHashTable<Joint, kMemoryCategoryMeshes> hJoints;
};

} // namespace Quarrion::EngineCore
