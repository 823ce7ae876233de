#include "graphics/object.h"

#include "graphics/display.h"
#include "graphics/tables.h"

namespace graphics {

namespace {

int faceCount(const VectorObject& object) { return object.faceData.empty() ? 0 : object.faceData[0]; }

} // namespace

VectorObject makeVectorObject(const ObjectModel& model) {
    VectorObject o{};
    o.vertices = model.vertices;
    o.projectedPage0.fill(kNotDrawn);
    o.projectedPage1.fill(kNotDrawn);
    o.faceData = model.faceData;
    o.faceOrder = model.faceOrder;
    o.faceColours = model.faceColours;
    std::size_t pos = 1;
    for (int face = 0; face < faceCount(o); ++face) {
        o.faceOffsets[std::size_t(face)] = std::uint16_t(pos);
        while (pos < o.faceData.size() && o.faceData[pos] != kLoopEnd) ++pos;
        ++pos;
    }
    o.angleZ = model.startAngles[0];
    o.angleY = model.startAngles[1];
    o.angleX = model.startAngles[2];
    o.angleSpeeds = model.angleSpeeds;
    return o;
}

ProjectedBuffer& projectedBuffer(VectorObject& object, std::uint16_t drawSegment) {
    return drawSegment == graphics::kPage0 ? object.projectedPage0 : object.projectedPage1;
}

std::span<const std::uint8_t> faceLoop(const VectorObject& object, int face) {
    std::size_t first = object.faceOffsets[std::size_t(face)];
    std::size_t end = first;
    while (end < object.faceData.size() && object.faceData[end] != kLoopEnd) ++end;
    return object.faceData.subspan(first, end - first);
}

Vector3 rotatePoint(const VectorObject& object, Vector3 v) {
    return rotate({v.x, std::int16_t(-v.y), v.z}, sinesOf(sineTable, object.angleZ, object.angleY, object.angleX));
}

void projectVertices(VectorObject& object, std::uint16_t drawSegment, std::int16_t objectY, std::int16_t distance) {
    ProjectedBuffer& buffer = projectedBuffer(object, drawSegment);
    const Sines sines = sinesOf(sineTable, object.angleZ, object.angleY, object.angleX);
    for (std::size_t i = 0; i < object.vertices.size() && i < buffer.size(); ++i) {
        const Vector3 v = object.vertices[i];
        const Vector3 r = rotate({v.x, std::int16_t(-v.y), v.z}, sines);
        std::int32_t y = std::int16_t(r.y + objectY);
        std::int32_t d = std::int16_t(-(r.z + distance));
        // A vertex in the viewer's plane is outside the model's limits; keep the division defined.
        if (d == 0) d = 1;
        const std::int32_t q = perspective(d);
        buffer[i] = {std::int16_t(projected(r.x, q)), std::int16_t(projected(y, q))};
    }
}

void rotateNormals(VectorObject& object) {
    for (int face = 0; face < faceCount(object); ++face)
        object.rotatedNormals[std::size_t(face)] = rotatePoint(object, object.faceNormals[std::size_t(face)]);
}

void computeFaceNormals(VectorObject& object) {
    for (int face = 0; face < faceCount(object); ++face) {
        std::span<const std::uint8_t> loop = faceLoop(object, face);
        const Vector3& a = object.vertices[loop[0]];
        const Vector3& b = object.vertices[loop[1]];
        const Vector3& c = object.vertices[loop[2]];
        std::int32_t e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
        std::int32_t e2x = c.x - a.x, e2y = c.y - a.y, e2z = c.z - a.z;
        std::int32_t nx = e1y * e2z - e1z * e2y;
        std::int32_t ny = e1z * e2x - e1x * e2z;
        std::int32_t nz = e1x * e2y - e1y * e2x;
        auto outOfRange = [](std::int32_t v) { return v >= 32768 || v <= -32768; };
        while (outOfRange(nx) || outOfRange(ny) || outOfRange(nz)) {
            nx >>= 1;
            ny >>= 1;
            nz >>= 1;
        }
        std::uint32_t s = std::uint32_t(nx * nx) + std::uint32_t(ny * ny) + std::uint32_t(nz * nz);
        std::uint32_t length = integerSqrt(s);
        if (length != 0) {
            std::int32_t l = std::int32_t(length);
            nx = nx * 256 / l;
            ny = ny * 256 / l;
            nz = nz * 256 / l;
        }
        object.faceNormals[std::size_t(face)] = {std::int16_t(nx), std::int16_t(ny), std::int16_t(nz)};
    }
}

std::uint32_t integerSqrt(std::uint32_t s) {
    if (s == 0) return 0;
    int h = 31;
    while (!(s >> h & 1)) --h;
    std::int64_t x = s >> (h / 2);
    for (;;) {
        std::int64_t next = x - (x * x - std::int64_t(s)) / (2 * x);
        if (next == x) return std::uint32_t(x);
        x = next;
    }
}

bool isFrontFacing(const VectorObject& object, int face, const ProjectedBuffer& buffer) {
    std::span<const std::uint8_t> loop = faceLoop(object, face);
    if (loop.size() < 3) return false;
    ScreenPoint p0 = buffer[loop[0]];
    ScreenPoint p1 = buffer[loop[1]];
    ScreenPoint p2 = buffer[loop[loop.size() - 2]];
    std::int32_t ax = std::int16_t(p2.x - p0.x), ay = std::int16_t(p2.y - p0.y);
    std::int32_t bx = std::int16_t(p1.x - p0.x), by = std::int16_t(p1.y - p0.y);
    std::int32_t area = std::int32_t(std::uint32_t(ax * by) - std::uint32_t(bx * ay));
    return area > 0;
}

std::uint8_t faceShade(const VectorObject& object, int face, std::int16_t objectY) {
    std::int16_t s = std::int16_t(object.rotatedNormals[std::size_t(face)].z >> 4);
    if (s > 15) return 15;
    if (s >= 0) return std::uint8_t(s);
    return (objectY >= -125 && objectY <= 125) ? 15 : 0;
}

void advanceAngles(VectorObject& object) {
    object.angleZ = std::uint16_t(advanceAngle(object.angleZ, object.angleSpeeds[0]));
    object.angleY = std::uint16_t(advanceAngle(object.angleY, object.angleSpeeds[1]));
    object.angleX = std::uint16_t(advanceAngle(object.angleX, object.angleSpeeds[2]));
}

void erasePass(const VectorObject& object, const ProjectedBuffer& buffer, std::uint8_t colour,
               std::uint16_t drawSegment, Rasteriser& rasteriser) {
    fillFrontFaces(
        object, buffer, [colour](int) { return colour; }, drawSegment, rasteriser);
}

} // namespace graphics
