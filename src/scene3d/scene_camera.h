// The camera and the fog of a scene. The camera keeps eye, look-at point, roll and projection and
// sets the device's view and projection transforms; two command channels can move and turn it.
// The fog keeps the values that Apply sets on the device.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "scene3d/scene_elements.h"

class CSceneCamera {
public:
    CSceneCamera();
    CSceneCamera(const CSceneCamera&) = delete;
    CSceneCamera& operator=(const CSceneCamera&) = delete;

    void SetDevice(IDirect3DDevice9* d) { device = d; }
    void SetProjection(float fovDegrees, float aspectRatio, float nearPlane, float farPlane);
    void SetEye(float x, float y, float z);
    void SetAt(float x, float y, float z);
    HRESULT ApplyProjectionAndView();
    HRESULT ApplyView();
    // The look-at point from the current pitch and yaw: the eye plus (0, 0, 100) turned.
    void LookAtFromAngles();
    // Loads a program into camera channel 0 or 1. Nothing in the programs loads one yet: scene
    // files carry programs for objects and meshes only, and the scene's draw does not run the
    // camera's channels (the scene's clear empties them).
    bool SetProgram(DWORD channel, DWORD commandCount, const SceneCommand* commands);
    void ClearChannels();

    IDirect3DDevice9* device = nullptr;
    D3DXMATRIX view;
    D3DXMATRIX inverseView;
    D3DXMATRIX projection;
    float eye[3] = {};
    float at[3] = {};
    float offset[3] = {};
    float roll = 0;  // degrees
    float fov;       // radians
    float aspect;
    float nearPlane;
    float farPlane;
    float depth;
    float distance = 0;
    float direction[3] = {};  // unit vector from the look-at point towards the eye
    CCommandChannel channels[2];
    float defaultEye[3] = {};
    float defaultAngles[3] = {};  // pitch, yaw, roll in degrees
    float pitch = 0, yaw = 0, third = 0;
    DWORD reserved = 0;

private:
    void UpdateDirection();
};

class CSceneFog {
public:
    // on: the fog is enabled; vertex: vertex fog (else table fog). E_FAIL without a device.
    HRESULT Apply(bool on, bool vertex);
    void SetRange(float a, float b);

    IDirect3DDevice9* device = nullptr;
    DWORD vertexFog = 1;
    D3DCOLOR colour = 0xFFFFFFFFu;
    DWORD mode = D3DFOG_LINEAR;
    float start = 1000.0f;
    float end = 1200.0f;
    float density = 1.0f;
};
