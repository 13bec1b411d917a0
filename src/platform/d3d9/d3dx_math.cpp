/*
 * Provides matrix and vector arithmetic for row vectors: a point multiplies a matrix from the
 * left, translation sits in the fourth row, and in a product the left matrix acts first. The view
 * and projection builders are left-handed, with depth running from 0 to 1. D3DXMatrixMultiply is
 * the shared core of the product operator and the combined rotation, and the array transforms
 * apply their single-vector versions element by element. D3DXGetFVFVertexSize stands apart and
 * works out vertex sizes from format flags.
 */
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3dx9.h"

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
                       float m24, float m31, float m32, float m33, float m34, float m41, float m42,
                       float m43, float m44)
    : D3DMATRIX{} {
    _11 = m11, _12 = m12, _13 = m13, _14 = m14;
    _21 = m21, _22 = m22, _23 = m23, _24 = m24;
    _31 = m31, _32 = m32, _33 = m33, _34 = m34;
    _41 = m41, _42 = m42, _43 = m43, _44 = m44;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, this, &other);
    return out;
}

// Exact comparison without tolerance: 0 equals -0, and a matrix holding a NaN is not even equal to
// itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != other.m[r][c]) return false;
    return true;
}

namespace {

D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3DXVECTOR3 Normalize(const D3DXVECTOR3& v) {
    float len = std::sqrt(Dot(v, v));
    // A zero vector comes back unchanged rather than as NaN.
    if (len == 0.0f) return v;
    return {v.x / len, v.y / len, v.z / len};
}

}  // namespace

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// Puts the camera axes into the columns, which inverts the camera's rotation, and moves the eye to
// the origin through the fourth row. From eye (0, 0, -5) towards the origin with up +y, the axes
// are the world axes and _43 is 5, so the origin lands 5 units ahead. The eye must differ from the
// target and up must not be parallel to the view direction, or a cross product collapses to zero.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    D3DXVECTOR3 z = Normalize(Sub(*at, *eye));
    D3DXVECTOR3 x = Normalize(Cross(*up, z));
    // z and x are perpendicular unit vectors, so their cross product already has unit length.
    D3DXVECTOR3 y = Cross(z, x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot(x, *eye),
                      -Dot(y, *eye), -Dot(z, *eye), 1);
    return out;
}

// The angle is the full vertical one in radians. The 1 in the fourth column copies view depth into
// w, and dividing by it maps zNear to 0 and zFar to 1. For 1 and 101, q is 1.01: depth 1 gives
// 1.01 - 1.01 = 0, and depth 101 gives 101 / 101 = 1.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                       float zFar) {
    float yScale = 1.0f / std::tan(fovY / 2.0f);
    float xScale = yScale / aspect;
    float q = zFar / (zFar - zNear);
    *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -zNear * q, 0);
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

// Width and height are measured on the near plane: a point at x = width / 2 and depth zNear gets x
// = zNear and w = zNear, which is the edge at 1.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float width, float height, float zNear,
                                    float zFar) {
    float q = zFar / (zFar - zNear);
    *out = D3DXMATRIX(2.0f * zNear / width, 0, 0, 0, 0, 2.0f * zNear / height, 0, 0, 0, 0, q, 1, 0,
                      0, zNear * zFar / (zNear - zFar), 0);
    return out;
}

// A positive angle turns +y towards +z; the Y version turns +z towards +x, and the Z version +x
// towards +y.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

// Builds roll, then pitch, then yaw, each about the fixed axes. Changing the multiplication order
// gives a different orientation.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    D3DXMatrixMultiply(out, &z, &x);
    // out is input and output here, which works because D3DXMatrixMultiply finishes its product in
    // a local matrix.
    D3DXMatrixMultiply(out, out, &y);
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    // Built aside so that out may be m; in place, half the elements would be overwritten before
    // they are read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] +
                        a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

// Divides the matrix of cofactors by the determinant. A singular matrix returns null and leaves
// out untouched, but the determinant is still reported when asked for.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* mat) {
    // Cofactor expansion in double; the result is rounded to float once.
    double m[16], inv[16];
    // Flattens by rows, so index 6 is row 1, column 2. The copy also lets out be the same matrix
    // as mat.
    for (int i = 0; i < 16; ++i) m[i] = mat->m[i / 4][i % 4];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row times the first column of the unscaled inverse, reusing cofactors computed
    // above.
    double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (determinant) *determinant = static_cast<float>(det);
    // Only an exact zero counts as singular; a nearly singular matrix goes on and can yield very
    // large elements.
    if (det == 0.0) return nullptr;
    for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = static_cast<float>(inv[i] / det);
    return out;
}

// Adds up the bytes of the parts named by the flags, or returns 0 for an unknown position type.
// Position, normal and one two-float texture set give 12 + 12 + 8 = 32. The sizes must match the
// offsets in DescribeMeshVertex, because XMesh uses this value as its stride.
UINT D3DXGetFVFVertexSize(DWORD fvf) {
    UINT size;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ:
            size = 12;
            break;
        case D3DFVF_XYZRHW:
            size = 16;
            break;
        case 0x4002:
            size = 16;
            break;  // XYZW
        case 0x006:
        case 0x008:
        case 0x00A:
        case 0x00C:
        case 0x00E:  // XYZB1..XYZB5
            // Each step of 2 above 4 adds one blend weight: 0x00A gives (10 - 4) / 2 = 3 weights,
            // so 12 + 12 = 24 bytes.
            size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - 4) / 2);
            break;
        default:
            return 0;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    UINT count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (UINT i = 0; i < count && i < 8; ++i) {
        DWORD code = (fvf >> (16 + 2 * i)) & 3;  // 0: two floats, 1: three, 2: four, 3: one
        size += code == 0 ? 8 : code == 1 ? 12 : code == 2 ? 16 : 4;
    }
    return size;
}

// Treats the input as (x, y, 0, 1) and keeps the resulting w without dividing by it.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    *out =
        D3DXVECTOR4(v->x * m->_11 + v->y * m->_21 + m->_41, v->x * m->_12 + v->y * m->_22 + m->_42,
                    v->x * m->_13 + v->y * m->_23 + m->_43, v->x * m->_14 + v->y * m->_24 + m->_44);
    return out;
}

// Strides are in bytes. Working in place needs equal strides of at least 16 bytes, since every
// result is wider than its input and would otherwise run into the next one.
D3DXVECTOR4* D3DXVec2TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR2* in,
                                    UINT inStride, const D3DXMATRIX* m, UINT count) {
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    const auto* i = reinterpret_cast<const std::uint8_t*>(in);
    for (UINT k = 0; k < count; ++k) {
        D3DXVECTOR2 v;
        D3DXVECTOR4 r;
        // Copying through locals allows elements that are not aligned for float access.
        std::memcpy(&v, i + static_cast<std::size_t>(k) * inStride, sizeof(v));
        D3DXVec2Transform(&r, &v, m);
        std::memcpy(o + static_cast<std::size_t>(k) * outStride, &r, sizeof(r));
    }
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    *out = Normalize(*v);
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
    float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
    float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
    float w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
    // Avoids a division by zero; such a point keeps its undivided coordinates.
    if (w == 0.0f) w = 1.0f;
    *out = D3DXVECTOR3(x / w, y / w, z / w);
    return out;
}

// Only 12 bytes per element are read and written, so with wider strides other data between the
// positions is preserved.
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* in,
                                         UINT inStride, const D3DXMATRIX* m, UINT count) {
    auto* o = reinterpret_cast<std::uint8_t*>(out);
    const auto* i = reinterpret_cast<const std::uint8_t*>(in);
    for (UINT k = 0; k < count; ++k) {
        D3DXVECTOR3 v, r;
        std::memcpy(&v, i + static_cast<std::size_t>(k) * inStride, sizeof(D3DVECTOR));
        D3DXVec3TransformCoord(&r, &v, m);
        std::memcpy(o + static_cast<std::size_t>(k) * outStride, &r, sizeof(D3DVECTOR));
    }
    return out;
}
