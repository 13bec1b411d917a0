/*
 * Computes view and projection matrices from the stored camera values and passes them, and the fog
 * values, to the device. The setters only store; nothing reaches the device before
 * ApplyProjectionAndView, ApplyView or the fog's Apply.
 */
#include "scene3d/scene_camera.h"

#include <cmath>

namespace {

constexpr float kDegreesToRadians = 3.141592f / 180.0f;

}  // namespace

// The defaults are 45 degrees, 4:3 and planes at 1 and 500, hence a depth of 499.
CSceneCamera::CSceneCamera()
    : fov(0.7853982f), aspect(1.3333334f), nearPlane(1.0f), farPlane(500.0f), depth(499.0f) {
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&inverseView);
    D3DXMatrixIdentity(&projection);
}

void CSceneCamera::SetProjection(float fovDegrees, float aspectRatio, float nearValue,
                                 float farValue) {
    fov = fovDegrees * 3.141592f / 180.0f;
    aspect = aspectRatio;
    nearPlane = nearValue;
    farPlane = farValue;
    depth = farValue - nearValue;
}

// Has to follow any change of eye or at. Eye (0, 3, 4) and at (0, 0, 0) give distance 5 and
// direction (0, 0.6, 0.8); equal points give a zero direction instead of a division by zero.
void CSceneCamera::UpdateDirection() {
    const float d[3] = {eye[0] - at[0], eye[1] - at[1], eye[2] - at[2]};
    distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) direction[i] = distance == 0.0f ? 0.0f : d[i] / distance;
}

void CSceneCamera::SetEye(float x, float y, float z) {
    eye[0] = x;
    eye[1] = y;
    eye[2] = z;
    UpdateDirection();
}

void CSceneCamera::SetAt(float x, float y, float z) {
    at[0] = x;
    at[1] = y;
    at[2] = z;
    UpdateDirection();
}

HRESULT CSceneCamera::ApplyView() {
    // The offset is added to both points, so it shifts the camera without turning it.
    const D3DXVECTOR3 eyeAt(eye[0] + offset[0], eye[1] + offset[1], eye[2] + offset[2]);
    const D3DXVECTOR3 lookAt(at[0] + offset[0], at[1] + offset[1], at[2] + offset[2]);
    const float r = roll * kDegreesToRadians;
    // Roll 0 gives the up vector (0, 1, 0), roll 90 gives (1, 0, 0).
    const D3DXVECTOR3 up(std::sin(r), std::cos(r), 0.0f);
    D3DXMatrixLookAtLH(&view, &eyeAt, &lookAt, &up);
    // A view matrix without an inverse leaves the identity here.
    if (D3DXMatrixInverse(&inverseView, nullptr, &view) == nullptr)
        D3DXMatrixIdentity(&inverseView);
    if (device == nullptr) return S_OK;
    return device->SetTransform(D3DTS_VIEW, &view);
}

HRESULT CSceneCamera::ApplyProjectionAndView() {
    D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, nearPlane, farPlane);
    if (device != nullptr) {
        const HRESULT hr = device->SetTransform(D3DTS_PROJECTION, &projection);
        if (FAILED(hr)) return hr;
    }
    return ApplyView();
}

void CSceneCamera::LookAtFromAngles() {
    D3DXMATRIX turn;
    D3DXMatrixRotationYawPitchRoll(&turn, yaw * kDegreesToRadians, pitch * kDegreesToRadians, 0.0f);
    const D3DXVECTOR3 ahead(0.0f, 0.0f, 100.0f);
    D3DXVECTOR3 v;
    // Yaw 90 with pitch 0 turns the vector to (100, 0, 0).
    D3DXVec3TransformCoord(&v, &ahead, &turn);
    SetAt(eye[0] + v.x, eye[1] + v.y, eye[2] + v.z);
}

bool CSceneCamera::SetProgram(DWORD channel, DWORD commandCount, const SceneCommand* commands) {
    if (channel > 1) return false;
    if (!channels[channel].SetProgram(commandCount, commands)) return false;
    // Select comes after a successful SetProgram and ties the channel to this camera.
    channels[channel].Select(CameraCommandTable(), this);
    return true;
}

void CSceneCamera::ClearChannels() {
    for (CCommandChannel& ch : channels) ch.Clear();
}

// ---- CSceneFog ----

void CSceneFog::SetRange(float a, float b) {
    // Accepts the bounds in either order.
    start = a < b ? a : b;
    end = a < b ? b : a;
}

HRESULT CSceneFog::Apply(bool on, bool vertex) {
    if (device == nullptr) return E_FAIL;
    if (!on) {
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        // Resets the mode that the last enabling call used, vertex or table.
        device->SetRenderState(vertexFog != 0 ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE,
                               D3DFOG_NONE);
        return S_OK;
    }
    vertexFog = vertex ? 1 : 0;
    // SetRenderState takes a DWORD, so floats travel as their bits: 1.0f is 0x3F800000.
    auto bitsOf = [](float f) {
        DWORD v;
        static_assert(sizeof v == sizeof f);
        __builtin_memcpy(&v, &f, 4);
        return v;
    };
    device->SetRenderState(D3DRS_FOGCOLOR, colour);
    device->SetRenderState(D3DRS_FOGSTART, bitsOf(start));
    device->SetRenderState(D3DRS_FOGEND, bitsOf(end));
    device->SetRenderState(D3DRS_FOGDENSITY, bitsOf(density));
    device->SetRenderState(vertexFog != 0 ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE, mode);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    return S_OK;
}
