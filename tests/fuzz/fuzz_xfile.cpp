// .x files in any encoding (text, binary, compressed text or binary: the
// header says which): the reader, both mesh loaders, skinning, and the
// model manager's walk of a fighter part with its references.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Model.h"
#include "ModelMgr.h"
#include "platform/mesh/Mesh.h"
#include "platform/os/Os.h"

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

const std::string& ScratchFile() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/krv_fuzz_xfile_XXXXXX";
        return std::string(mkdtemp(tmpl)) + "/part.x";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::XFile file;
    if (file.Parse(data, size)) {
        for (const plat::XObject* o : file.TopLevel()) Walk(file, *o, 0);
        plat::LoadedMesh flat;
        plat::LoadMeshFromXFile(file, &flat);
    }

    if (!plat::OsIsStarted()) plat::OsStartup(plat::OsBackendKind::Headless);
    FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CModel model;
    if (CModelMgr::GetInstance()->LoadSkinnedPart(&model, ScratchFile().c_str())) model.UpdateSkinning();
    return 0;
}
