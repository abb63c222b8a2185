/*
 * Draws one subset of an XMesh from its own vertex and index memory, after setting the device's
 * vertex format to the mesh's own.
 */
#include "platform/mesh/Mesh.h"

namespace plat {

gfx::Result XMesh::DrawSubset(gfx::Device* device, uint32_t attribId) const {
    if (!device) return gfx::kInvalidCall;
    const Subset* s = FindSubset(attribId);
    if (!s || s->faceCount == 0) return gfx::kOk;
    const gfx::Result r = device->SetFVF(m_Layout.fvf);
    if (gfx::Failed(r)) return r;
    // Each face holds three indices, so the subset starts at index faceStart * 3.
    return device->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, m_NumVertices, s->faceCount,
                                          &m_Indices[static_cast<size_t>(s->faceStart) * 3], gfx::IndexFormat::U32,
                                          m_Vertices.data(), m_Layout.stride);
}

}  // namespace plat
