// .x files in any encoding (text, binary, compressed text or binary: the
// header says which): the reader, both mesh loaders, skinning, and the
// model manager's walk of a fighter part with its references.
#include <cstdint>

#include "platform/mesh/Mesh.h"
#include "render/Model.h"
#include "render/ModelMgr.h"
#include "tests/fuzz/FuzzScratch.h"

namespace {

void Walk(const plat::XFile& file, const plat::XObject& o, int depth) {
    if (depth > plat::XFile::kMaxDepth) return;
    if (o.Type() == plat::XTemplate::Mesh) {
        plat::LoadedMesh lm;
        if (plat::LoadSkinMeshFromObject(file, o, &lm) && lm.skin) {
            std::vector<plat::Mat4> bones(lm.skin->GetNumBones(), plat::MatTranslation(1, 2, 3));
            auto out = lm.mesh->Clone();
            lm.skin->UpdateSkinnedMesh(bones.data(), lm.mesh->Vertices(), out->MutableVertices());
        }
    }
    for (const plat::XChild& c : o.Children())
        if (c.object) Walk(file, *c.object, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::XFile file;
    if (file.Parse(data, size)) {
        for (const plat::XObject* o : file.TopLevel()) Walk(file, *o, 0);
        plat::LoadedMesh flat;
        plat::LoadMeshFromXFile(file, &flat);
    }

    const char* path = WriteScratch("part.x", data, size);
    if (!path) return 0;
    CModel model;
    if (CModelMgr::GetInstance()->LoadSkinnedPart(&model, path)) model.UpdateSkinning();
    return 0;
}
