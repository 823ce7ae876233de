#pragma once
// Solid objects: the record of one object, its rotation about three axes and perspective
// projection, the face normals and their shading, the visibility test, and the passes that fill
// its front faces (the finale's flight and the morphing solid draw their frames with them).
//
// Model space is right-handed with y up; a face's corners run counter-clockwise seen from outside.
// Rotated coordinates have y downward (screen) and z toward the viewer.
#include "graphics/geometry.h"
#include "graphics/rasteriser.h"

#include <array>
#include <cstdint>
#include <span>

namespace graphics {

inline constexpr int kMaxVertices = 100;
inline constexpr int kMaxFaces = 100;
// A loop ends with this byte after its repeated first corner.
inline constexpr std::uint8_t kLoopEnd = 0xFF;
// Where nothing has been drawn yet: every face through these positions has zero area.
inline constexpr ScreenPoint kNotDrawn{-32768, -32768};

using ProjectedBuffer = std::array<ScreenPoint, kMaxVertices>;

struct VectorObject {
    std::span<const Vector3> vertices;
    ProjectedBuffer projectedPage0; // as last drawn on the page at A000h
    ProjectedBuffer projectedPage1; // as last drawn on the page at A4B0h
    // The face count, then each face's loop of vertex numbers: its corners, the first again, FFh.
    std::span<const std::uint8_t> faceData;
    // The count, then the faces in the order they are tested, refilled and filled.
    std::span<const std::uint8_t> faceOrder;
    // Position of each face's loop in faceData (the count byte is position 0).
    std::array<std::uint16_t, kMaxFaces> faceOffsets;
    // First of the 16 consecutive colours in which each face is shaded.
    std::span<const std::uint8_t> faceColours;
    std::uint16_t angleZ;
    std::uint16_t angleY;
    std::uint16_t angleX;
    std::array<std::int16_t, 3> angleSpeeds;    // added to angleZ, angleY, angleX once a frame
    std::array<Vector3, kMaxFaces> faceNormals; // model space, length about 256
    std::array<Vector3, kMaxFaces> rotatedNormals;
};

// The parts of an object that are its data.
struct ObjectModel {
    std::span<const Vector3> vertices;
    std::span<const std::uint8_t> faceData;
    std::span<const std::uint8_t> faceOrder;
    std::span<const std::uint8_t> faceColours;
    std::array<std::uint16_t, 3> startAngles; // z, y, x
    std::array<std::int16_t, 3> angleSpeeds;
};

// The record at its start: face offsets found along faceData, nothing drawn on either page, no
// normals yet.
VectorObject makeVectorObject(const ObjectModel& model);

// The projected buffer that belongs to the page at segment `drawSegment`.
ProjectedBuffer& projectedBuffer(VectorObject& object, std::uint16_t drawSegment);

// The loop of face `face`, as vertex numbers without the closing FFh.
std::span<const std::uint8_t> faceLoop(const VectorObject& object, int face);

// y negated, then turned about z, y and x by the object's angles in 1.7 fixed point.
Vector3 rotatePoint(const VectorObject& object, Vector3 v);

// Rotates every vertex and projects it, 400 units from the viewer at a focal length of 200, into
// the buffer of `drawSegment`. `objectY` is added after the rotation; `distance` is the depth offset.
void projectVertices(VectorObject& object, std::uint16_t drawSegment, std::int16_t objectY, std::int16_t distance);
void rotateNormals(VectorObject& object);
void computeFaceNormals(VectorObject& object);

// Newton's iteration from above; the result may be one more than the exact root.
std::uint32_t integerSqrt(std::uint32_t s);

bool isFrontFacing(const VectorObject& object, int face, const ProjectedBuffer& buffer);
// 0 to 15, by the z of the face's rotated normal. A face that points away yet is seen (in
// perspective, far above or below the centre) is bright near the middle of the screen.
std::uint8_t faceShade(const VectorObject& object, int face, std::int16_t objectY);

// Each angle grows by its speed and wraps to 10 bits.
void advanceAngles(VectorObject& object);
// Fills, in `faceOrder`, every face that is front-facing in `buffer`, each in `colourOf(face)`.
template <typename ColourOf>
void fillFrontFaces(const VectorObject& object, const ProjectedBuffer& buffer, ColourOf colourOf,
                    std::uint16_t drawSegment, Rasteriser& rasteriser) {
    std::array<ScreenPoint, 256> positions;
    for (std::size_t i = 1; i <= object.faceOrder[0]; ++i) {
        int face = object.faceOrder[i];
        if (!isFrontFacing(object, face, buffer)) continue;
        std::span<const std::uint8_t> loop = faceLoop(object, face);
        for (std::size_t k = 0; k < loop.size(); ++k) positions[k] = buffer[loop[k]];
        rasteriser.drawPolygon(std::span(positions).first(loop.size()), colourOf(face), drawSegment);
    }
}
// Fills every face that is front-facing in `buffer` in `colour`.
void erasePass(const VectorObject& object, const ProjectedBuffer& buffer, std::uint8_t colour,
               std::uint16_t drawSegment, Rasteriser& rasteriser);

} // namespace graphics
