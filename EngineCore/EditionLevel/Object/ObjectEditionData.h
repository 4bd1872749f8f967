#pragma once

#include "EngineCore/LowLevel/Core/String.h"

#include <cstdint>

namespace Quarrion::EngineCore
{

class File;
class ObjectShapeEditionData;

// An object's editor data, made only when the kernel runs in editing mode: the tool
// constraints (which axes the editor's tools may move, turn or scale), the object's
// editor layer, its selection flags, its editor name ("Unknown" by default, which the
// object's log messages use) and its shape settings. The flags, the name and the
// shape settings are saved in the object record's edition section; the constraints
// and the layer are not.
class ObjectEditionData
{
public:
    enum Flags : uint32_t
    {
        kFlagSelected = 0x1,
        kFlagSelectedWithGroup = 0x2,
        // Read by the scale tool: the object scales only uniformly.
        kFlagUniformScaleOnly = 0x200,
    };

    // Tool constraint bits: a set bit allows that axis.
    enum ToolConstraint : uint16_t
    {
        kToolConstraintTranslateX = 0x1,
        kToolConstraintTranslateY = 0x2,
        kToolConstraintTranslateZ = 0x4,
        kToolConstraintRotateX = 0x8,
        kToolConstraintRotateY = 0x10,
        kToolConstraintRotateZ = 0x20,
        kToolConstraintScaleX = 0x40,
        kToolConstraintScaleY = 0x80,
        kToolConstraintScaleZ = 0x100,
        kToolConstraintAll = 0x1FF,
    };

    static constexpr uint16_t kNoLayer = 0xFFFF;

    // No constraints, no layer, flags 0, the name "Unknown", empty shape settings.
    ObjectEditionData();
    ~ObjectEditionData();
    ObjectEditionData(const ObjectEditionData&) = delete;
    ObjectEditionData& operator=(const ObjectEditionData&) = delete;

    // Version 3: u32 flags, the name, the shape block. True.
    bool Save(File& file) const;
    // Any version: the flags, the name from version 2, the shape block from version 3.
    // False when the file ran out.
    bool Load(File& file);
    // Takes the other's constraints, flags, layer, name and shape settings, then
    // clears the selection bits (0x7): a copy is never selected. True.
    bool Copy(const ObjectEditionData& other);

    uint16_t GetToolConstraints() const { return iToolConstraints; }
    void SetToolConstraints(uint16_t constraints) { iToolConstraints = constraints; }
    uint16_t GetLayer() const { return iLayer; }
    void SetLayer(uint16_t layer) { iLayer = layer; }
    uint32_t GetFlags() const { return iFlags; }
    void SetFlags(uint32_t flags) { iFlags = flags; }
    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    // Null only when it could not be made.
    ObjectShapeEditionData* GetShapeEditionData() const { return pShapeEditionData; }

private:
    uint16_t iToolConstraints = 0;
    uint16_t iLayer = kNoLayer;
    uint32_t iFlags = 0;
    String sName;
    ObjectShapeEditionData* pShapeEditionData = nullptr;
};

} // namespace Quarrion::EngineCore
