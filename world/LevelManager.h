// Owner of the level a battle is fought in: reads a level text file into
// objects, materials and triangles, hands it to the renderer to build from,
// keeps it while it is drawn, and reads the item list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/Singleton.h"
#include "world/LevelRecords.h"

class CLevelManager : public TSingleton<CLevelManager> {
    friend class TSingleton<CLevelManager>;

public:
    static constexpr const char* kSourceFile = "LevelManager.cpp";
    static const SourcePoint kRegisteredAt;
    // The log of every problem met in a level or item file.
    static constexpr const char* kLogFile = "KRV_Level.log";

    virtual ~CLevelManager();

    // Reads one level file, adds its triangles to the running total and has
    // the renderer build from it. A level still loaded is unloaded first.
    void LoadLevel(const char* path);
    // Adds every object's polygon count to m_nTotalPolygons.
    void CountPolygons();
    // Frees objects and materials; counts and flags back to 0. Items stay.
    void UnloadLevel();
    void Shutdown();

    // "Visuals\items.qz": FreeItems, then the records the file holds.
    void LoadItems();
    void LoadItems(const char* path);
    void FreeItems();

    // Read access for the renderer, the collision code and the tests.
    const LevelItem* GetItems() const { return m_pItems; }
    int32_t GetItemCount() const { return m_nItems; }
    const LevelObject* GetObjects() const { return m_pObjects; }
    int32_t GetObjectCount() const { return m_nObjects; }
    const LevelMaterial* GetMaterials() const { return m_pMaterials; }
    int32_t GetMaterialCount() const { return m_nMaterials; }
    int32_t GetTotalPolygons() const { return m_nTotalPolygons; }
    bool HasVertNorms() const { return m_bVertNorms; }
    bool HasVertColors() const { return m_bVertColors; }
    bool HasTexCoords() const { return m_bTexCoords; }
    bool HasIndexCounters() const { return m_bIndexCounters; }
    bool HasMaterials() const { return m_bMaterials; }

    // Reads a level text without building from it (the renderer is not
    // called); the text is tokenized in place. For LoadLevel and the fuzzer.
    void ReadLevelText(char* text, const char* name);
    // Reads an item list from memory as LoadItems reads the file.
    void ReadItemText(const char* text, size_t length, const char* name);

protected:
    CLevelManager() = default;

private:
    LevelItem* m_pItems = nullptr;
    int32_t m_nItems = 0;
    LevelObject* m_pObjects = nullptr;
    int32_t m_nObjects = 0;
    LevelMaterial* m_pMaterials = nullptr;
    int32_t m_nMaterials = 0;
    int32_t m_nTotalPolygons = 0;
    bool m_bVertNorms = false;
    bool m_bVertColors = false;
    bool m_bTexCoords = false;
    bool m_bIndexCounters = false;
    bool m_bMaterials = false;
};
