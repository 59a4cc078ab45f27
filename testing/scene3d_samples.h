// A small 3-D data set for the 3-D library tests and the sample 3-D game: a
// skinned figure with two bones and a walk motion, a stage whose floor is a
// 3 x 3 grid of cells with the middle cell left out, under a ground plate,
// and a back picture, packed as the data archive a game keeps in
// Data/3DData.red.
//
// Positions are in the engine's own space (the readers' output): the stage
// floor covers x 0..6 and stored z 0..6, which a script sees as z 0..-6; the
// hole is x 2..4, stored z 2..4.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/model3d/mot.h"
#include "formats/model3d/pol.h"

namespace testing_support {

// The side of a floor cell: wide enough that a path may cut a corner while
// keeping clear of the floor's edges.
constexpr float kSampleCell = 2.0f;
// The heights of the stage's floor and of its ground plate.
constexpr float kSampleFloorHeight = 0.25f;
constexpr float kSampleGroundHeight = 0.5f;

// "hero": a mesh "body" of two triangles skinned to the bones "root" (id 1)
// and "arm" (id 2, a child of root), with the texture "skin.tga".
model3d::parser::PolFile sample_figure_model();
// "walk": three frames of both bones, the arm swinging about z.
model3d::parser::CrMotion sample_walk_motion();
// "stage": the ground plate "ground" and the floor mesh "collision".
model3d::parser::PolFile sample_stage_model();
// The archive entries, by name, of hero\hero.POL, hero\skin.tga,
// hero\walk.MOT, stage\stage.POL, stage\ground.tga and back\sky.bmp (a
// 2 x 2 picture, stored as a TGA as the games' files often are).
std::vector<std::pair<std::string, std::vector<uint8_t>>> sample_3d_files();
// The same entries as an AAR archive.
std::vector<uint8_t> write_sample_3d_data();

}  // namespace testing_support
