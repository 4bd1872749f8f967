#pragma once

namespace Quarrion::EngineCore
{

class Object;
class Renderer;

// The renderer's hardware occlusion queries. Queries are not issued yet: the manager
// keeps the switch that allows them (on at construction), takes no query or occluder,
// and reports no object hidden.
class RendererOcclusionManager
{
public:
    RendererOcclusionManager() = default;
    RendererOcclusionManager(const RendererOcclusionManager&) = delete;
    RendererOcclusionManager& operator=(const RendererOcclusionManager&) = delete;

    void SetRenderer(Renderer* renderer) { pRenderer = renderer; }
    Renderer* GetRenderer() const { return pRenderer; }

    bool IsEnabled() const { return bEnabled; }
    void SetEnabled(bool enabled);

    // Reads the results of the last frame's queries; none were issued.
    void CollectResults() {}
    // Queue a query for the object's box, or an occluder drawn before the queries;
    // nothing is queued yet, so both answer false.
    bool AddQuery(Object* /*object*/) { return false; }
    bool AddOccluder(Object* /*object*/) { return false; }
    // Draws the queued queries; none are queued.
    bool SubmitQueries() { return false; }
    // Frames the object's query has found it hidden in a row: 0, no query runs.
    unsigned GetHiddenCount(const Object* /*object*/) const { return 0; }

private:
    Renderer* pRenderer = nullptr;
    bool bEnabled = true;
};

} // namespace Quarrion::EngineCore
