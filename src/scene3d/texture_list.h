// The texture list of a scene: one entry per texture name of the scene, whose picture is loaded
// from the scene's GAF4 image set (the scene's name with "0000.4ag") into a system-memory texture,
// at once or as a job of the worker thread, then uploaded into a video texture and handed to the
// materials through the texture-name table.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

class CSTexture;
class CVTexture;
class SceneTextureTable;

constexpr DWORD SCENE_NO_PICTURE = 0xFFFFFFFFu;
constexpr DWORD SCENE_NO_JOB = 0xFFFFFFFFu;

struct SceneTexture {
    DWORD picture = SCENE_NO_PICTURE;
    char name[128] = {};
    DWORD job = SCENE_NO_JOB;
    HANDLE file = INVALID_HANDLE_VALUE;
    CSTexture* system = nullptr;  // owned
    CVTexture* video = nullptr;   // owned by the graphics object's registry
    bool reported = false;        // a cancelled or failed job was reported
};

class CVanteloTextureList {
public:
    CVanteloTextureList() = default;
    ~CVanteloTextureList();
    CVanteloTextureList(const CVanteloTextureList&) = delete;
    CVanteloTextureList& operator=(const CVanteloTextureList&) = delete;

    HRESULT Startup(DWORD count);
    HRESULT SetTextureParam(DWORD index, DWORD picture, const char* name);
    HRESULT CreateFromTable(SceneTextureTable* table);
    // Loads count pictures (0: all) synchronously; archivePath null: imagePath is a plain file.
    HRESULT LoadTexture(const char* archivePath, const char* imagePath, DWORD count);
    HRESULT LoadTextureAS(const char* archivePath, const char* imagePath);
    bool IsLoadingFinished(HRESULT* error);
    HRESULT UpdateTexture(DWORD index);
    HRESULT UpdateAll();
    void BindTextures();
    void ReleaseTemporarily();
    void Clear();

    DWORD GetCount() const { return static_cast<DWORD>(entries_.size()); }
    const SceneTexture& GetEntry(DWORD i) const { return entries_[i]; }
    bool IsLoaded(DWORD i) const;

private:
    DWORD FindFirstToLoad() const;
    HRESULT LoadTextureCommon(HANDLE file, const char* memberName, DWORD start, DWORD count);
    HRESULT LoadTextureASCommon(DWORD index, HANDLE file, const char* memberName);
    void CloseEntryFile(SceneTexture& entry);

    SceneTextureTable* table_ = nullptr;
    bool started_ = false;
    std::vector<SceneTexture> entries_;
};
