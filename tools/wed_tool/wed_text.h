// The readable description of a scene file that wed_tool turns into a ".wed": one statement a
// line, '#' starts a comment. Numbers may be decimal or 0x-hexadecimal; names are single words
// ("-" for none).
//
//   version V                        the "VERA" value (none: "version none")
//   texture NAME                     a texture name, in picture order
//   material NAME FLAGS TEX1 TEX2 [R G B A]
//   mesh NAME                        starts a mesh (vertices XYZ | DIFFUSE | TEX2)
//     vertex X Y Z COLOUR U0 V0 U1 V1
//     quad MATERIAL A B C D          two triangles A B C and A C D in a subset of MATERIAL
//     box MATERIAL CX CY CZ SX SY SZ COLOUR          a box of 12 triangles
//     grid MATERIAL CX CY CZ W D NX NZ COLOUR [REPEAT]  a floor of NX x NZ cells (2 triangles each)
//     subset MATERIAL                starts a subset; "tri A B C" adds a triangle to it
//     program CHANNEL                the current subset's texture channel (0 or 1)
//   object NAME PRIORITY FLAGS PX PY PZ RX RY RZ SX SY SZ
//     program CHANNEL                the object's channel (0 to 2)
//   command INDEX MS ARG0 X Y Z W    a command of the last program
//   projection FOV NEAR FAR FOGON FOGCOLOUR FOGSTART FOGEND
//   point NAME X Y Z
//   camera NAME
//
// Quads, boxes and grids of one material share one subset per mesh.
#pragma once

#include <string>

#include "formats/wed_writer.h"

namespace kqtools {

// False with *error ("line N: ...") for a statement it does not understand.
bool ParseWedText(const std::string& text, WedScene* scene, std::string* error);

}  // namespace kqtools
